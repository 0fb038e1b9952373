// The damage record line: twelve integers between one pair of double quotes.
//
// "     10     5     0   120    -3     7    25     0     0     1   999     2 "
//
// Every column is reached by its position in the table; none is spelled.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/data_set.h"
#include "platform/string_list.h"

namespace vorn::damage {

inline constexpr std::string_view kOpening = "\" ";
inline constexpr std::string_view kClose = " \"";
inline constexpr size_t kValueWidth = 6;
inline constexpr int kValues = 12;
inline constexpr int kNumberPosition = 0;  // the record number column
inline constexpr int kFirstValue = 1;

// The body line of the table's current record; reads through the accessor into `value`.
void FormatRecord(TDataSet* table, std::string& value, std::string& line);

// Splits a body line into tokens; blanks and double quotes delimit.
void Tokenize(std::string_view line, TStringList& tokens);

// Writes the record number and the first twelve tokens; later tokens are ignored (the caller
// edits, posts and numbers).
void StoreTokens(TDataSet* table, std::int32_t number, const TStringList& tokens);

}  // namespace vorn::damage
