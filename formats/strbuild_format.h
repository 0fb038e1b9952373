// clang-format off
// The structure-build record line, shared by both packages' processors:
//
//    "name" "Depot"        "stats" "     1    20   300     4     0     0     5    60     7     8     9    10"
//
// clang-format on
// Widths and keywords live here, for the reader and the writer alike. The table mapping (where the
// stats columns begin) is the packages' only difference.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/data_set.h"
#include "platform/string_list.h"

namespace vorn::strbuild {

inline constexpr std::string_view kNameOpening = "   \"name\" \"";
inline constexpr std::string_view kStatsOpening = "\"stats\" \"";
inline constexpr size_t kNamePad = 25;  // the stats opening starts in column 26
inline constexpr size_t kValueWidth = 6;
inline constexpr int kStats = 12;
// Tokens besides the name's words: name, stats and the twelve values.
inline constexpr int kOtherTokens = 2 + kStats;

struct Mapping {
  int first_stat;  // field-definition position of the first stats column
};

// Appends the name opening, Name padded to `name_pad`, the stats opening and `stats` values from
// `first_stat` on: the part that structure-build and technology lines share.
void AppendNameAndStats(TDataSet* table, std::string& value, std::string& line, size_t name_pad,
                        int first_stat, int stats);

// The body line of the table's current record; reads through the accessors into `value`.
void FormatRecord(TDataSet* table, const Mapping& m, std::string& value, std::string& line);

// Splits a body line into tokens; a line that is empty or begins with a brace gives none.
void Tokenize(std::string_view line, TStringList& tokens);

// Writes Name and the twelve stats of one record's tokens (the caller edits, posts and numbers).
void StoreTokens(TDataSet* table, const Mapping& m, const TStringList& tokens);

}  // namespace vorn::strbuild
