/*
 * Turns the rows of the constant kind table into Kind objects with strings of their own, and
 * derives from them the default table name, the CREATE TABLE statement and the proof's input. The
 * list is built on first use and then kept, so pointers from FindKind stay valid.
 */
#include "cli/kinds.h"

#include "formats/kind_facts_table.h"

#include "platform/classes.h"
#include "platform/db/database.h"

namespace vorn::cli {

namespace {

std::vector<Kind> Build() {
  std::vector<Kind> out;
  for (const KindInfo& info : kKinds) {
    // The last member points at the table's own row, which Proof reads later; a pointer to a copy
    // made in this loop would dangle.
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

}  // namespace

host::KindProof Kind::Proof() const {
  std::vector<TColumnDef> layout;
  for (const Column& c : columns) {
    // Only the type is passed on: "INTEGER PRIMARY KEY" gives "INTEGER". Without a space, find
    // returns npos and substr keeps the whole declaration.
    const size_t space = c.declaration.find(' ');
    layout.push_back({c.name, c.declaration.substr(0, space)});
  }
  return host::KindProof(name, {package, class_name, file_property}, std::move(layout),
                         vorn::FactsOf(*info));
}

std::string Kind::DefaultTable() const {
  // The suffix keeps a kind name found in both packages from leading to the same table.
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
