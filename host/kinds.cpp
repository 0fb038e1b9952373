/*
 * Turns the rows of kKinds into Kind objects once and answers lookups on that one list. Kinds()
 * builds it on first call and keeps it until the program ends, so the pointers and references that
 * FindKind, Namesake and ResolveKind give out stay valid. ResolveKind first settles the package's
 * spelling, then searches. Unknown packages or kinds and reserved table names end in a usage
 * HostError.
 */
#include "host/kinds.h"

#include "formats/kind_facts_table.h"
#include "host/errors.h"
#include "host/history.h"
#include "host/record_digests.h"
#include "host/sections_store.h"
#include "host/sync_record.h"
#include "platform/classes.h"
#include "platform/db/database.h"

namespace vorn::host {

namespace {

std::vector<Kind> Build() {
  std::vector<Kind> out;
  // Bound by reference because `info` keeps the row's address; a copy would leave it dangling.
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

}  // namespace

KindProof Kind::Proof() const {
  std::vector<TColumnDef> layout;
  for (const Column& c : columns) {
    // Only the type goes into the layout: "INTEGER PRIMARY KEY" gives "INTEGER". Without a space,
    // find returns npos and substr takes the whole declaration.
    const size_t space = c.declaration.find(' ');
    layout.push_back({c.name, c.declaration.substr(0, space)});
  }
  return KindProof(name, {package, class_name, file_property}, std::move(layout), FactsOf(*info));
}

std::string Kind::DefaultTable() const {
  // The suffix keeps namesakes in the two packages from sharing a default table.
  return package == kSecondPackage ? name + "_dat" : name;
}

std::string Kind::CreateStatement(std::string_view table) const {
  std::string sql = "CREATE TABLE " + QuoteIdentifier(table) + " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    // The declaration goes in unquoted, since it is SQL itself.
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

const Kind* Namesake(const Kind& kind) {
  return FindKind(kind.package == kFirstPackage ? kSecondPackage : kFirstPackage, kind.name);
}

std::string KindNames(std::string_view package) {
  // The qualifier matters: a bare KindNames would call this function again without end.
  return vorn::KindNames(package);
}

const std::string& CanonicalPackage(const std::string& package) {
  // Statics, so the returned reference never depends on the caller's argument.
  static const std::string first(kFirstPackage), second(kSecondPackage);
  if (SameText(package, first)) return first;
  if (SameText(package, second)) return second;
  throw HostError(ErrorClass::kUsage,
                  "unknown package '" + package + "' (use " + first + " or " + second + ")");
}

const Kind& ResolveKind(const std::string& package, const std::string& name) {
  const std::string& canonical = CanonicalPackage(package);
  const Kind* kind = FindKind(canonical, name);
  if (kind == nullptr)
    throw HostError(ErrorClass::kUsage, "unknown kind '" + name + "' for " + canonical +
                                            " (known: " + KindNames(canonical) + ")");
  return *kind;
}

std::string TableFor(const Kind& kind, const std::string& table) {
  std::string name = table.empty() ? kind.DefaultTable() : table;
  // Tested after the default is filled in, so a kind's own default is checked too.
  if (SameText(name, kSectionsTable) || SameText(name, kSyncTable) ||
      SameText(name, kDigestTable) || IsHistoryTable(name))
    throw HostError(ErrorClass::kUsage,
                    "the table name " + name + " is reserved for vorn's own use");
  return name;
}

}  // namespace vorn::host
