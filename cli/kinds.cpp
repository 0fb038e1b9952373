#include "cli/kinds.h"

#include "platform/classes.h"
#include "platform/db/database.h"

namespace vorn::cli {

namespace {

std::vector<Kind> Build() {
  std::vector<Kind> out;
  for (const KindInfo& info : kKinds) {
    Kind k{std::string(info.name),
           std::string(info.package),
           std::string(info.class_name),
           std::string(info.file_property),
           std::string(info.what),
           {},
           &info};
    for (const LayoutColumn& c : info.columns)
      k.columns.push_back({std::string(c.name), std::string(c.declaration)});
    out.push_back(std::move(k));
  }
  return out;
}

struct Facts {
  std::string package;
  std::string name;
  host::KindFacts facts;
};

// What the proofs know of each kind's format, stated here once beside the layouts.
std::vector<Facts> BuildFacts() {
  const std::string first(kFirstPackage), second(kSecondPackage);
  std::vector<Facts> out;
  using host::BodyShape;
  auto facts = [&](const std::string& package, const std::string& name, host::KindFacts f) {
    out.push_back({package, name, std::move(f)});
  };
  auto lines = [](std::vector<std::string> numbered, int numbered_position,
                  std::vector<std::string> required, std::vector<std::string> words,
                  int value_offset, int tokens_needed, std::string holds) {
    host::KindFacts f;
    f.shape = BodyShape::kLines;
    f.numbered = std::move(numbered);
    f.numbered_position = numbered_position;
    f.required = std::move(required);
    f.words = std::move(words);
    f.value_offset = value_offset;
    f.tokens_needed = tokens_needed;
    f.line_holds = std::move(holds);
    return f;
  };
  const std::vector<std::string> id{"ID"}, name{"Name"};
  const std::string strbuild_holds = "the keywords name and stats, the name and 12 numbers";
  const std::string tech_holds = "the keywords name and stats, the name and 7 numbers";
  // The columns each format reaches by their position (damage numbers its first column, whatever
  // the table calls it).
  auto by_position = [](host::KindFacts f, int first_position, int last_position) {
    f.first_by_position = first_position;
    f.last_by_position = last_position;
    return f;
  };
  auto known_by = [](host::KindFacts f, std::vector<std::string> identity) {
    f.identity = std::move(identity);
    return f;
  };
  facts(first, "strbuild",
        known_by(by_position(lines(id, -1, name, name, -1, 15, strbuild_holds), 2, 13), name));
  facts(second, "strbuild",
        known_by(by_position(lines({}, -1, name, name, -2, 15, strbuild_holds), 1, 12), name));
  host::KindFacts tech = lines(id, -1, name, {"Name", "Extra"}, -1, 10, tech_holds);
  tech.identity = name;
  tech.free_text_keyword = "extra";
  facts(first, "tech", by_position(tech, 2, 8));
  tech.numbered.clear();
  tech.value_offset = -2;
  facts(second, "tech", by_position(tech, 1, 7));
  facts(first, "damage", by_position(lines({}, 0, {}, {}, 1, 12, "12 numbers"), 0, 12));
  // The name of stcrc and target is the column at position 1, whatever the table calls it.
  host::KindFacts stcrc =
      by_position(lines(id, -1, name, name, 1, 6, "the name and 5 numbers"), 1, 6);
  stcrc.identity_position = 1;
  facts(first, "stcrc", stcrc);
  host::KindFacts target =
      by_position(lines(id, -1, name, name, 1, 10, "the name and 9 numbers"), 1, 10);
  target.identity_position = 1;
  facts(first, "target", target);

  host::KindFacts harvest;
  harvest.shape = BodyShape::kHarvest;
  harvest.numbered = id;
  harvest.required = {"PlanetName"};
  harvest.words = {"HexName"};
  harvest.group_column = "HexName";
  harvest.identity = {"HexName", "PlanetName"};
  harvest.value_offset = 2;
  harvest.line_holds = "the planet name and up to three pairs of a text and a number";
  // The import stores PlanetName by its name, the export reads it at position 2.
  harvest.named_positions = {2};
  facts(first, "harvest", by_position(harvest, 2, 8));

  host::KindFacts production;
  production.shape = BodyShape::kProduction;
  production.numbered = id;
  production.required = {"City", "Make"};
  production.identity = {"City"};
  production.line_holds = "a city line, up to three need lines and a make line";
  // The first keyword names the city's column, which the column lookup finds in any case.
  production.caseless_keywords = {"city"};
  facts(first, "production", production);

  host::KindFacts unit;
  unit.shape = BodyShape::kUnit;
  unit.numbered = {"ID", "tLvl"};
  unit.required = {"SName", "MoveT", "Flic"};
  unit.words = {"LName", "SName"};
  unit.group_column = "Type";
  unit.identity = {"Type", "LName", "SName"};
  unit.value_offset = 6;  // stats token k goes to position 6 + k
  unit.tokens_needed = 57;
  unit.line_holds = "MoveT, 55 numbers and the art value";
  // MoveT, the stats and Flic. The export reads them by their names, so they must bear them; the
  // column after AirA is the table's own, both sides reach it by position.
  auto named_but = [](int first_position, int last_position, int unnamed) {
    std::vector<int> out;
    for (int p = first_position; p <= last_position; ++p)
      if (p != unnamed) out.push_back(p);
    return out;
  };
  unit.first_by_position = 6;
  unit.last_by_position = 62;
  unit.named_positions = named_but(6, 62, 18);
  facts(first, "unit", unit);
  // The second package numbers nothing; Nr is the table's own row number, which neither the
  // import nor the export touches.
  unit.numbered = {"Nr"};
  unit.group_column = "Group";
  unit.identity = {"Group", "LName", "SName"};
  unit.value_offset = 5;
  unit.first_by_position = 5;
  unit.last_by_position = 61;
  unit.named_positions = named_but(5, 61, 17);
  facts(second, "unit", unit);
  return out;
}

const host::KindFacts& FactsOf(const Kind& kind) {
  static const std::vector<Facts> all = BuildFacts();
  for (const Facts& f : all)
    if (f.package == kind.package && f.name == kind.name) return f.facts;
  static const host::KindFacts none;
  return none;
}

}  // namespace

host::KindProof Kind::Proof() const {
  std::vector<TColumnDef> layout;
  for (const Column& c : columns) {
    const size_t space = c.declaration.find(' ');
    layout.push_back({c.name, c.declaration.substr(0, space)});
  }
  return host::KindProof(name, {package, class_name, file_property}, std::move(layout),
                         FactsOf(*this));
}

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
  return vorn::KindNames(package);
}

}  // namespace vorn::cli
