/*
 * Applies SQLite's column typing rules outside the database. A declared type is first reduced to
 * an affinity, which then decides whether a text counts as a number and whether it is held as
 * integer or real. Reals are turned back into text in SQLite's style.
 */
#include "platform/db/affinity.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vorn {

namespace {
bool Contains(const std::string& upper, const char* part) {
  return upper.find(part) != std::string::npos;
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

TAffinity AffinityOf(std::string_view declared_type) {
  std::string t(declared_type);
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The order of the tests decides when several match: "FLOATING POINT" contains INT and so is
  // integer, not real.
  if (Contains(t, "INT")) return TAffinity::kInteger;
  if (Contains(t, "CHAR") || Contains(t, "CLOB") || Contains(t, "TEXT")) return TAffinity::kText;
  if (t.empty() || Contains(t, "BLOB")) return TAffinity::kBlob;
  if (Contains(t, "REAL") || Contains(t, "FLOA") || Contains(t, "DOUB")) return TAffinity::kReal;
  // Whatever matches nothing lands here, for example DECIMAL(10,2).
  return TAffinity::kNumeric;
}

TNumber NumberOfText(std::string_view text, TAffinity affinity) {
  TNumber n;
  // An n returned untouched means the text is no number for this column.
  if (affinity == TAffinity::kText || affinity == TAffinity::kBlob) return n;
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  const std::string_view s = text.substr(b, e - b);
  // The grammar: [sign] digits [. digits] [e [sign] digits], with a digit before or after the point.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "+" fail.
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  bool pure = true;
  if (i < s.size() && s[i] == '.') {
    pure = false;
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return n;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    pure = false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp_digits;
    // An exponent mark needs digits: "1e" and "1e+" are not numbers.
    if (exp_digits == 0) return n;
  }
  // Anything left over, as in "12abc", rejects the whole text; no numeric prefix is taken.
  if (i != s.size()) return n;
  if (pure) {
    // from_chars accepts a leading minus but no plus, so the plus is cut off.
    const std::string_view unsigned_part = s[0] == '+' ? s.substr(1) : s;
    std::int64_t v = 0;
    const auto res =
        std::from_chars(unsigned_part.data(), unsigned_part.data() + unsigned_part.size(), v);
    // A whole number too large for 64 bits fails here and goes on to strtod: 9223372036854775808
    // ends as a real.
    if (res.ec == std::errc() && res.ptr == unsigned_part.data() + unsigned_part.size()) {
      if (affinity == TAffinity::kReal) {
        n.kind = TNumber::kReal;
        n.real = static_cast<double>(v);
      } else {
        n.kind = TNumber::kInteger;
        n.integer = v;
      }
      return n;
    }
  }
  // strtod needs a terminated string, which a view into the text does not give.
  const std::string copy(s);
  const double r = std::strtod(copy.c_str(), nullptr);
  n.kind = TNumber::kReal;
  n.real = r;
  // INTEGER and NUMERIC keep an integral value as an integer, short of the 64-bit limits.
  if (affinity != TAffinity::kReal && std::trunc(r) == r && r > -9223372036854775808.0 &&
      r < 9223372036854775808.0) {
    // The bounds just checked keep this cast defined. "3e2" becomes the integer 300, while "1.5"
    // stays real.
    const auto ix = static_cast<std::int64_t>(r);
    if (ix > INT64_MIN && ix < INT64_MAX) {
      n.kind = TNumber::kInteger;
      n.integer = ix;
    }
  }
  return n;
}

void RealToText(double real, std::string& out) {
  if (std::isinf(real)) {
    out = real < 0 ? "-Inf" : "Inf";
    return;
  }
  // Negative zero compares equal to 0, so this replaces it with the positive one.
  if (real == 0) real = 0;  // no "-0.0"
  char buf[40];
  const int len = std::snprintf(buf, sizeof buf, "%.15g", real);
  out.assign(buf, static_cast<size_t>(len));
  const size_t exp = out.find('e');
  const std::string_view mantissa = std::string_view(out).substr(0, exp);
  // A mantissa without a point gets one, so the text still reads as a real: "3" becomes "3.0" and
  // "1e+20" becomes "1.0e+20". The test for n leaves "nan" alone.
  if (mantissa.find('.') == std::string_view::npos && mantissa.find('n') == std::string_view::npos)
    out.insert(exp == std::string::npos ? out.size() : exp, ".0");
}

}  // namespace vorn
