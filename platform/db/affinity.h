// Column type affinity: what SQLite makes of a value stored into a column of a declared type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

enum class TAffinity { kInteger, kText, kBlob, kReal, kNumeric };

// SQLite's rules, in their order: a declared type holding INT has INTEGER affinity; else one
// holding CHAR, CLOB or TEXT has TEXT; else one holding BLOB, or no type at all, has BLOB (values
// are stored as given); else one holding REAL, FLOA or DOUB has REAL; anything else NUMERIC.
// Letter case does not matter. Every part of the database layer that converts a stored value by
// its column's type goes through this function.
TAffinity AffinityOf(std::string_view declared_type);

// A text read as SQLite reads a number when it stores text into a column of INTEGER, NUMERIC or
// REAL affinity: surrounding blanks are allowed; a well-formed integer that fits 64 bits is an
// integer; any other well-formed decimal literal (a point, an exponent) is a real, which INTEGER
// and NUMERIC affinity keep as an integer when its value is one ("3.0e+5" is 300000). kNone: the
// text stays text (hexadecimal literals, trailing words, the empty text).
struct TNumber {
  enum Kind { kNone, kInteger, kReal } kind = kNone;
  std::int64_t integer = 0;
  double real = 0;
};
TNumber NumberOfText(std::string_view text, TAffinity affinity);

// A real as SQLite prints it: up to 15 significant digits, always with a decimal point ("5.0",
// "1.0e+20", "1.5e-07"), "Inf" and "-Inf" for infinities.
void RealToText(double real, std::string& out);

}  // namespace vorn
