#include "cli/kinds.h"

#include "formats/unit_columns.h"
#include "platform/classes.h"
#include "platform/db/database.h"

namespace vorn::cli {

namespace {

std::vector<Column> Numbered(const std::string& stem, int from, int to, const std::string& decl) {
  std::vector<Column> out;
  for (int i = from; i <= to; ++i) out.push_back({stem + std::to_string(i), decl});
  return out;
}

std::vector<Column> Join(std::initializer_list<std::vector<Column>> parts) {
  std::vector<Column> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Column kId{"ID", "INTEGER PRIMARY KEY"};

std::vector<Column> UnitStats() {
  std::vector<Column> out{{"MoveT", "TEXT"}};
  for (std::string_view name : unit::kStatsColumns) out.push_back({std::string(name), "INTEGER"});
  out.push_back({"Flic", "TEXT"});
  return out;
}

std::vector<Kind> Build() {
  const std::string first(kFirstPackage), second(kSecondPackage);
  std::vector<Kind> k;
  k.push_back({"harvest",
               first,
               "THarvestDataProcessor",
               "HarvestDatFileName",
               "hexes and their planets",
               {kId,
                {"HexName", "TEXT"},
                {"PlanetName", "TEXT"},
                {"Res1", "TEXT"},
                {"Amount1", "INTEGER"},
                {"Res2", "TEXT"},
                {"Amount2", "INTEGER"},
                {"Res3", "TEXT"},
                {"Amount3", "INTEGER"}}});
  k.push_back({"production",
               first,
               "TProdDatProcessor",
               "ProdDatFileName",
               "what a city needs and makes",
               {kId,
                {"City", "TEXT"},
                {"Need1", "TEXT"},
                {"Value1", "INTEGER"},
                {"Need2", "TEXT"},
                {"Value2", "INTEGER"},
                {"Need3", "TEXT"},
                {"Value3", "INTEGER"},
                {"Make", "TEXT"},
                {"MValue", "INTEGER"}}});
  k.push_back({"strbuild", first, "TStrBuildProcessor", "StrBuildFileName", "structure build",
               Join({{kId, {"Name", "TEXT"}}, Numbered("Stat", 1, 12, "INTEGER")})});
  k.push_back(
      {"tech", first, "TTechDatProcessor", "TechDatFileName", "technologies",
       Join({{kId, {"Name", "TEXT"}}, Numbered("Stat", 1, 7, "INTEGER"), {{"Extra", "TEXT"}}})});
  k.push_back({"damage", first, "TDamageProcessor", "DamageFileName", "damage table",
               Join({{kId}, Numbered("Value", 1, 12, "INTEGER")})});
  k.push_back({"stcrc", first, "TSTCRCProcessor", "STCRCFileName", "STCRC values",
               Join({{kId, {"Name", "TEXT"}}, Numbered("Value", 1, 5, "INTEGER")})});
  k.push_back({"target", first, "TTargetProcessor", "TargetFileName", "targets",
               Join({{kId, {"Name", "TEXT"}}, Numbered("Value", 1, 9, "INTEGER")})});
  k.push_back({"unit", first, "TUnitProcessor", "UnitDatFileName", "units in numbered groups",
               Join({{kId,
                      {"tLvl", "INTEGER"},
                      {"Type", "INTEGER"},
                      {"LName", "TEXT"},
                      {"Pext", "INTEGER"},
                      {"SName", "TEXT"}},
                     UnitStats()})});
  k.push_back({"strbuild", second, "TStrBuildProcessor", "StrBuildFileName",
               "structure build, no ID column",
               Join({{{"Name", "TEXT"}}, Numbered("Stat", 1, 12, "INTEGER")})});
  k.push_back({"tech", second, "TTechDatProcessor", "TechDatFileName", "technologies, no ID column",
               Join({{{"Name", "TEXT"}}, Numbered("Stat", 1, 7, "INTEGER"), {{"Extra", "TEXT"}}})});
  k.push_back({"unit", second, "TUnitProcessor", "UnitDatFileName",
               "units, group column, no ID column",
               Join({{{"Nr", "INTEGER PRIMARY KEY"},
                      {"Group", "INTEGER"},
                      {"LName", "TEXT"},
                      {"Pext", "INTEGER"},
                      {"SName", "TEXT"}},
                     UnitStats()})});
  return k;
}

}  // namespace

std::string Kind::DefaultTable() const {
  return package == kSecondPackage ? name + "_dat" : name;
}

std::string Kind::CreateStatement(std::string_view table) const {
  std::string sql = "CREATE TABLE " + QuoteIdentifier(table) + " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += QuoteIdentifier(columns[i].name) + " " + columns[i].declaration;
  }
  return sql + ")";
}

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = Build();
  return kinds;
}

const Kind* FindKind(std::string_view package, std::string_view name) {
  for (const Kind& k : Kinds())
    if (SameText(k.package, package) && SameText(k.name, name)) return &k;
  return nullptr;
}

std::string KindNames(std::string_view package) {
  std::string out;
  for (const Kind& k : Kinds()) {
    if (!SameText(k.package, package)) continue;
    if (!out.empty()) out += ", ";
    out += k.name;
  }
  return out;
}

}  // namespace vorn::cli
