#include "dat_layouts.h"

#include <array>

#include "sqlite_handle.h"

namespace vorn_bench {

namespace {

constexpr Column kStrbuild[] = {
    {"ID", true},    {"Name", false},  {"Stat1", true},  {"Stat2", true},  {"Stat3", true},
    {"Stat4", true}, {"Stat5", true},  {"Stat6", true},  {"Stat7", true},  {"Stat8", true},
    {"Stat9", true}, {"Stat10", true}, {"Stat11", true}, {"Stat12", true},
};

constexpr Column kTech[] = {
    {"ID", true},    {"Name", false}, {"Stat1", true}, {"Stat2", true}, {"Stat3", true},
    {"Stat4", true}, {"Stat5", true}, {"Stat6", true}, {"Stat7", true}, {"Extra", false},
};

constexpr Column kDamage[] = {
    {"ID", true},      {"Value1", true},  {"Value2", true},  {"Value3", true}, {"Value4", true},
    {"Value5", true},  {"Value6", true},  {"Value7", true},  {"Value8", true}, {"Value9", true},
    {"Value10", true}, {"Value11", true}, {"Value12", true},
};

constexpr Column kStcrc[] = {
    {"ID", true},     {"Name", false},  {"Value1", true}, {"Value2", true},
    {"Value3", true}, {"Value4", true}, {"Value5", true},
};

constexpr Column kTarget[] = {
    {"ID", true},     {"Name", false},  {"Value1", true}, {"Value2", true},
    {"Value3", true}, {"Value4", true}, {"Value5", true}, {"Value6", true},
    {"Value7", true}, {"Value8", true}, {"Value9", true},
};

constexpr UnitStat kUnitStats[] = {
    {"Move", 81},    {"Spot", 86},    {"Camo", 92},     {"Ag", 98},       {"Armour", 104},
    {"PsyDef", 111}, {"WaterA", 117}, {"WaterS", 121},  {"InDirA", 127},  {"InDirS", 131},
    {"AirA", 137},   {"AirS", 141},   {"DirectA", 147}, {"DirectS", 151}, {"CloseA", 157},
    {"CloseS", 161}, {"PsyA", 167},   {"PsyS", 171},    {"RSpeA", 177},   {"RSpeS", 181},
    {"DSpeA", 187},  {"DSpeS", 191},  {"CSpeA", 197},   {"CSpeS", 201},   {"Cargo", 207},
    {"CBC", 215},    {"NComb", 224},  {"Crd/Tr", 235},  {"Cred", 243},    {"Food", 248},
    {"Energ", 257},  {"Metal", 263},  {"Trac", 269},    {"Exot", 274},    {"Chems", 280},
    {"Bio", 284},    {"Elec", 289},   {"CSteel", 296},  {"Wet", 300},     {"Mono", 305},
    {"Gems", 310},   {"Sing", 315},   {"Unit", 321},    {"Bldgs", 327},   {"T2B", 334},
    {"Tech1", 342},  {"Tech2", 345},  {"Tech3", 348},   {"Tech4", 351},   {"Tax", 356},
    {"Floc", 362},   {"Range", 369},  {"Eat", 374},     {"Rank", 378},    {"RoP", 383},
};
static_assert(std::size(kUnitStats) == 55);

constexpr std::array<Column, 63> make_unit_columns() {
  std::array<Column, 63> cols{};
  cols[0] = {"ID", true};
  cols[1] = {"tLvl", true};
  cols[2] = {"Type", true};
  cols[3] = {"LName", false};
  cols[4] = {"Pext", true};
  cols[5] = {"SName", false};
  cols[6] = {"MoveT", false};
  for (std::size_t i = 0; i < std::size(kUnitStats); ++i) cols[7 + i] = {kUnitStats[i].name, true};
  cols[62] = {"Flic", false};
  return cols;
}
constexpr std::array<Column, 63> kUnit = make_unit_columns();

constexpr KindLayout kLayouts[] = {
    {"strbuild", kStrbuild}, {"tech", kTech},     {"damage", kDamage},
    {"stcrc", kStcrc},       {"target", kTarget}, {"unit", kUnit},
};

}  // namespace

const KindLayout* find_layout(std::string_view kind) {
  for (const KindLayout& layout : kLayouts) {
    if (layout.kind == kind) return &layout;
  }
  return nullptr;
}

std::string known_kinds() {
  std::string out;
  for (const KindLayout& layout : kLayouts) {
    if (!out.empty()) out += ' ';
    out += layout.kind;
  }
  return out;
}

std::string create_table_sql(const KindLayout& layout, std::string_view table) {
  std::string sql = "CREATE TABLE " + quote_identifier(std::string(table)) + " (";
  bool first = true;
  for (const Column& col : layout.columns) {
    if (!first) sql += ", ";
    sql += quote_identifier(std::string(col.name));
    sql += col.integer ? " INTEGER" : " TEXT";
    if (first) sql += " PRIMARY KEY";
    first = false;
  }
  sql += ");";
  return sql;
}

std::span<const UnitStat> unit_stats() {
  return kUnitStats;
}

}  // namespace vorn_bench
