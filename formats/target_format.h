// The target record line: a quoted name, filled to 16 columns, and nine integers, each after one
// blank, between one pair of double quotes.
//
// "Hollin"        "  1 0 25 3 100 0 7 12 4 "
//
// The name and value columns are reached by their positions in the table; ID by its name.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/data_set.h"
#include "platform/string_list.h"

namespace vorn::target {

inline constexpr std::string_view kValuesOpening = "\" ";
inline constexpr std::string_view kClose = " \"";
inline constexpr size_t kNameFill = 16;  // the values opening starts in column 17
inline constexpr int kValues = 9;
inline constexpr int kNamePosition = 1;
inline constexpr int kFirstValue = 2;

// The body line of the table's current record; reads through the accessors into `value`.
void FormatRecord(TDataSet* table, std::string& value, std::string& line);

// Splits a body line into tokens; blanks and double quotes delimit.
void Tokenize(std::string_view line, TStringList& tokens);

// Writes the name (every token before the last nine) and the nine values (the caller edits,
// numbers and posts).
void StoreTokens(TDataSet* table, const TStringList& tokens);

}  // namespace vorn::target
