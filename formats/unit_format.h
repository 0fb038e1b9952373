// Unit record lines stand in groups: "{7" opens group 7, "}" closes it. A record line is about
// 400 characters; here its middle is cut out:
//
//   {7
//   "name" "Sample Rover"           "2" "abbrev" "SR"            "stats" "Wheel     3    2 ...
//   ...    0      1    1   0    0"    "art" "srover"
//   }
//
// The keywords, pads and target columns live here, for the reader and the writer alike. The
// packages differ only in the table mapping and in the counters they keep, so everything here takes
// the mapping and the module variables it touches as arguments.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/drivers.h"
#include "formats/unit_columns.h"
#include "platform/db/data_set.h"
#include "platform/string_list.h"

namespace vorn::unit {

inline constexpr std::string_view kNameKeyword = "name";
inline constexpr std::string_view kAbbrevKeyword = "abbrev";
inline constexpr std::string_view kStatsKeyword = "stats";
inline constexpr std::string_view kArtKeyword = "art";

inline constexpr std::string_view kNameOpening = "\"name\" \"";
inline constexpr std::string_view kAbbrevOpening = "\" \"abbrev\" \"";
inline constexpr std::string_view kStatsOpening = "\"stats\" \"";
inline constexpr std::string_view kArtOpening = "\"    \"art\" \"";
inline constexpr size_t kNamePad = 32;    // the Pext quote starts in column 33
inline constexpr size_t kAbbrevPad = 61;  // the stats part starts in column 62

// The stats part: the MoveT text, the 55 values, the art value.
inline constexpr int kStatsTokens = 57;

// Where a package's table keeps what the line holds. Name columns are found by name, the stats
// part by position.
struct Mapping {
  std::string_view group_column;  // the group number: "Type", or "Group" in the second package
  int first_stat;                 // field-definition position of MoveT; Flic follows the values
  int ByPosition() const { return first_stat + 1 + static_cast<int>(kByPositionOnly); }
};

// The lists one record line's words go into.
struct TokenLists {
  TStringList& NameMemo;    // the long name's words, then the Pext number
  TStringList& AbbrevMemo;  // the abbreviation's words
  TStringList& ProcMemo;    // MoveT, the 55 values, the art value
};

enum class LineKind : std::uint8_t { kGroup, kSkipped, kRecord };

// A line beginning with "{" opens a group; an empty line and a line "}" are passed over; every
// other line is a record line.
LineKind KindOf(std::string_view line);

// The group number of a group line: its second character, with the third when there is one that
// is not a blank, kept in eight bits. Raises EConvertError when that is not a number.
std::uint8_t GroupNumber(std::string_view line);

// "{" and the group number.
std::string GroupLine(std::uint8_t group);

// Splits a record line into the three lists (appending); a line beginning with "}" gives nothing.
void Tokenize(std::string_view line, const TokenLists& lists);

// One body line of an import. A group line goes to on_group(number); a record line clears the
// lists and is tokenized, and store() runs when its stats part holds a token. Returns whether it
// was a record line, after which the driver starts a new record.
template <class OnGroup, class Store>
bool ImportLine(std::string_view line, const TokenLists& lists, OnGroup on_group, Store store) {
  switch (KindOf(line)) {
    case LineKind::kGroup:
      on_group(GroupNumber(line));
      return false;
    case LineKind::kSkipped:
      return false;
    case LineKind::kRecord:
      break;
  }
  lists.ProcMemo.Clear();
  lists.NameMemo.Clear();
  lists.AbbrevMemo.Clear();
  Tokenize(line, lists);
  if (lists.ProcMemo.Count() > 0) store();
  return true;
}

// Writes the group, the name columns and the stats part of one record line into the record being
// inserted (the caller edits, numbers and posts).
void StoreTokens(TDataSet* table, const Mapping& m, std::uint8_t group, const TokenLists& lists);

// The low eight bits of the current record's group number; reads through the accessors into
// `value`.
std::uint8_t ReadGroup(TDataSet* table, const Mapping& m, std::string& value);

// The record line of the table's current record; sets TAGr to its group.
void FormatRecord(TDataSet* table, const Mapping& m, std::string& value, std::uint8_t& TAGr,
                  std::string& line);

// The export: the group line of the first record, then each record's line, closing the group and
// opening the next one wherever the record's group (TAGr, set by format_record) differs from the
// current one (AGNr); a final "}". Records are taken in table order, never sorted or merged.
template <class Format>
void ExportGroups(TDataSet* table, const Mapping& m, TStringList& data_text, std::string& value,
                  std::uint8_t& AGNr, const std::uint8_t& TAGr, Format format_record) {
  std::string line;
  core::ExportFrame(
      table, data_text,
      [&] {
        AGNr = ReadGroup(table, m, value);
        data_text.Add(GroupLine(AGNr));
      },
      [&] {
        format_record(line);
        if (TAGr != AGNr) {
          AGNr = TAGr;
          data_text.Add("}");
          data_text.Add(GroupLine(AGNr));
        }
        data_text.Add(line);
      },
      [&] { data_text.Add("}"); });
}

}  // namespace vorn::unit
