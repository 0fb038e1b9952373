// What the host knows of the unit format (see formats/kind_facts.h): numbered groups of record
// lines, the body ending with group 91; a line's stats part reached by position, and read by name
// on export.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "formats/kind_facts.h"
#include "formats/unit_columns.h"
#include "formats/unit_format.h"

namespace vorn::unit {

inline constexpr std::string_view kNumbered[] = {"ID", "tLvl"};
inline constexpr std::string_view kRequired[] = {"SName", "MoveT", "Flic"};
inline constexpr std::string_view kWords[] = {"LName", "SName"};
inline constexpr std::string_view kIdentity[] = {"Type", "LName", "SName"};
// The second package numbers nothing; Nr is the table's own row number, which neither the import
// nor the export touches.
inline constexpr std::string_view kGroupNumbered[] = {"Nr"};
inline constexpr std::string_view kGroupIdentity[] = {"Group", "LName", "SName"};

// MoveT, the stats and Flic from `first` on: the export reads them by their names, so they must
// bear them, all but the column after AirA, which both sides reach by position alone.
template <size_t First>
constexpr std::array<int, kStatsTokens - 1> NamedStats() {
  std::array<int, kStatsTokens - 1> out{};
  size_t i = 0;
  for (int p = First; p < static_cast<int>(First) + kStatsTokens; ++p)
    if (p != static_cast<int>(First + 1 + kByPositionOnly)) out[i++] = p;
  return out;
}
inline constexpr auto kNamedStats = NamedStats<std::size(kLead)>();
inline constexpr auto kGroupNamedStats = NamedStats<std::size(kGroupLead)>();

// The name part, the abbreviation and the stats part of a record line, said for a modder; a line
// short of a value moves the art value into the last number's column.
std::optional<Explanation> ExplainImportError(const ImportFailure& failure);

inline constexpr KindFacts kFacts{
    .shape = BodyShape::kNumberedGroups,
    .end = core::BodyEnd::kGroup91,
    .last_group = 91,
    .group_bits = 8,
    .group_digits = 2,
    .numbered = kNumbered,
    .required = kRequired,
    .words = kWords,
    .group_column = "Type",
    .group_name = "group",
    // Stats token k goes to position 6 + k.
    .value_offset = static_cast<int>(std::size(kLead)),
    .tokens_needed = kStatsTokens,
    .line_holds = "MoveT, 55 numbers and the art value",
    .identity = kIdentity,
    .first_by_position = static_cast<int>(std::size(kLead)),
    .last_by_position = static_cast<int>(std::size(kLead)) + kStatsTokens - 1,
    .named_positions = kNamedStats,
    .explain = &ExplainImportError,
};

// The second package's table keeps the group in Group and has neither ID nor tLvl.
inline constexpr KindFacts kGroupFacts = [] {
  KindFacts f = kFacts;
  f.numbered = kGroupNumbered;
  f.group_column = "Group";
  f.identity = kGroupIdentity;
  f.value_offset = static_cast<int>(std::size(kGroupLead));
  f.first_by_position = static_cast<int>(std::size(kGroupLead));
  f.last_by_position = static_cast<int>(std::size(kGroupLead)) + kStatsTokens - 1;
  f.named_positions = kGroupNamedStats;
  return f;
}();

}  // namespace vorn::unit
