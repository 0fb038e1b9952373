// The unit table's stats columns, in the order of the values in a record line, with the line
// column each value ends on, and the tables an import creates when they are missing. Shared by the
// unit format (which reads the stats back by name) and by every list of default layouts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "formats/layout_column.h"

namespace vorn::unit {

inline constexpr std::array<std::string_view, 55> kStatsColumns = {
    "Move",   "Spot",   "Camo",  "Ag",     "Armour",  "PsyDef",  "WaterA", "WaterS",
    "InDirA", "InDirS", "AirA",  "AirS",   "DirectA", "DirectS", "CloseA", "CloseS",
    "PsyA",   "PsyS",   "RSpeA", "RSpeS",  "DSpeA",   "DSpeS",   "CSpeA",  "CSpeS",
    "Cargo",  "CBC",    "NComb", "Crd/Tr", "Cred",    "Food",    "Energ",  "Metal",
    "Trac",   "Exot",   "Chems", "Bio",    "Elec",    "CSteel",  "Wet",    "Mono",
    "Gems",   "Sing",   "Unit",  "Bldgs",  "T2B",     "Tech1",   "Tech2",  "Tech3",
    "Tech4",  "Tax",    "Floc",  "Range",  "Eat",     "Rank",    "RoP"};

// Index in kStatsColumns of the column that follows AirA: both sides address it by position only,
// so its name is the table's own business.
inline constexpr size_t kByPositionOnly = 11;
// The column (counted from 1) on which each stats value ends, in the order of kStatsColumns.
inline constexpr std::array<std::uint16_t, 55> kTargetColumns = {
    81,  86,  92,  98,  104, 111, 117, 121, 127, 131, 137, 141, 147, 151, 157, 161, 167, 171, 177,
    181, 187, 191, 197, 201, 207, 215, 224, 235, 243, 248, 257, 263, 269, 274, 280, 284, 289, 296,
    300, 305, 310, 315, 321, 327, 334, 342, 345, 348, 351, 356, 362, 369, 374, 378, 383};
static_assert(kTargetColumns.size() == kStatsColumns.size());

// The leading columns, then MoveT, the 55 stats columns and Flic: the part both packages' tables
// share, by position.
template <size_t N>
constexpr std::array<LayoutColumn, N + 57> UnitColumns(const LayoutColumn (&lead)[N]) {
  std::array<LayoutColumn, N + 57> out{};
  for (size_t i = 0; i < N; ++i) out[i] = lead[i];
  out[N] = {"MoveT", "TEXT"};
  for (size_t i = 0; i < kStatsColumns.size(); ++i) out[N + 1 + i] = {kStatsColumns[i], "INTEGER"};
  out[N + 56] = {"Flic", "TEXT"};
  return out;
}

inline constexpr LayoutColumn kLead[] = {kIdColumn,           {"tLvl", "INTEGER"},
                                         {"Type", "INTEGER"}, {"LName", "TEXT"},
                                         {"Pext", "INTEGER"}, {"SName", "TEXT"}};
inline constexpr auto kColumns = UnitColumns(kLead);
// The second package's table keeps the group in Group and has neither ID nor tLvl; its leading
// record number is the table's own, which neither side touches.
inline constexpr LayoutColumn kGroupLead[] = {{"Nr", "INTEGER PRIMARY KEY"},
                                              {"Group", "INTEGER"},
                                              {"LName", "TEXT"},
                                              {"Pext", "INTEGER"},
                                              {"SName", "TEXT"}};
inline constexpr auto kGroupColumns = UnitColumns(kGroupLead);

}  // namespace vorn::unit
