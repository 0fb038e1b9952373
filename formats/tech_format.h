// clang-format off
// The technology record line, shared by both packages' processors:
//
//    "name" "Smelting"                     "stats" "     1     0     0    25     3   100     2"  "extra" "faster ore"
//
// clang-format on
// The structure-build line with a wider name, seven values and a free text after the keyword
// extra. The table mapping (where the stats columns begin) is the packages' only difference; the
// module's `value` and `Extra` are passed in, since each package keeps its own.
#pragma once

#include <string>
#include <string_view>

#include "formats/strbuild_format.h"
#include "platform/db/data_set.h"
#include "platform/string_list.h"

namespace vorn::tech {

// Its first quote closes the stats.
inline constexpr std::string_view kExtraOpening = "\"  \"extra\" \"";
inline constexpr std::string_view kExtraKeyword = "extra";
inline constexpr size_t kNamePad = 41;  // the stats opening starts in column 42
inline constexpr int kStats = 7;
// Tokens besides the name's words: name, stats and the seven values.
inline constexpr int kOtherTokens = 2 + kStats;

struct Mapping {
  int first_stat;  // field-definition position of the first stats column
};

// The body line of the table's current record; reads through the accessors into `value`.
void FormatRecord(TDataSet* table, const Mapping& m, std::string& value, std::string& line);

// Splits a body line into tokens and appends its free text to `extra`; a line that is empty or
// begins with a brace gives neither.
void Tokenize(std::string_view line, TStringList& tokens, std::string& extra);

// Writes Name, the seven stats and Extra of one record (the caller edits, posts and numbers).
void StoreTokens(TDataSet* table, const Mapping& m, const TStringList& tokens,
                 const std::string& extra);

}  // namespace vorn::tech
