// The STCRC record line: a quoted name, filled to 19 columns, and five integers between one pair
// of double quotes.
//
// "Brell Gate "      "        0     0    12    -1   250  "
//
// The name and value columns are reached by their positions in the table; ID by its name.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/data_set.h"
#include "platform/string_list.h"

namespace vorn::stcrc {

inline constexpr std::string_view kValuesOpening = "\"   ";
inline constexpr std::string_view kClose = "  \"";
inline constexpr size_t kNameFill = 19;  // the values opening starts in column 20
inline constexpr size_t kValueWidth = 6;
inline constexpr int kValues = 5;
inline constexpr int kNamePosition = 1;
inline constexpr int kFirstValue = 2;

// The body line of the table's current record; reads through the accessors into `value`.
void FormatRecord(TDataSet* table, std::string& value, std::string& line);

// Splits a body line into tokens; blanks and double quotes delimit.
void Tokenize(std::string_view line, TStringList& tokens);

// Writes the name (every token before the last five) and the five values (the caller edits,
// numbers and posts).
void StoreTokens(TDataSet* table, const TStringList& tokens);

}  // namespace vorn::stcrc
