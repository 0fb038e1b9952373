// The unit table's stats columns, in the order of the values in a record line. Shared by the unit
// format (which reads them back by name) and by the default table layout of the command line.
#pragma once

#include <array>
#include <string_view>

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

}  // namespace vorn::unit
