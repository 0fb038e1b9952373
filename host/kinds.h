// The DAT file kinds the host serves, from the kind table (formats/kinds.h) and each kind's facts
// (formats/kind_facts_table.h): which package and class serve each, which property takes the file
// name, the table layout an import creates when the table is missing, and what the proofs know of
// the format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/kinds.h"
#include "host/proof.h"

namespace vorn::host {

using vorn::kFirstPackage;
using vorn::kSecondPackage;

struct Column {
  std::string name;
  std::string declaration;  // type and constraints, e.g. "INTEGER PRIMARY KEY"
};

struct Kind {
  std::string name;  // as typed on the command line
  std::string package;
  std::string class_name;
  std::string file_property;
  std::string what;  // one line for the help text
  std::vector<Column> columns;
  const KindInfo* info = nullptr;  // the row of the kind table

  std::string DefaultTable() const;
  // What the proofs take: the processor, the layout and the kind's facts.
  KindProof Proof() const;
  std::string CreateStatement(std::string_view table) const;
};

const std::vector<Kind>& Kinds();
// nullptr when the package has no such kind. Both names compare without regard to case.
const Kind* FindKind(std::string_view package, std::string_view name);
// The same kind in the other package, or nullptr.
const Kind* Namesake(const Kind& kind);
// The names of the package's kinds, "a, b, ...", for messages.
std::string KindNames(std::string_view package);

// The package's name as the kind table spells it; HostError (usage) for an unknown package.
const std::string& CanonicalPackage(const std::string& package);
// The kind `name` of `package`; HostError (usage) naming the known kinds when there is none.
const Kind& ResolveKind(const std::string& package, const std::string& name);
// The table a command works on: `table`, or the kind's default when empty; HostError (usage) for
// the names vorn keeps for itself.
std::string TableFor(const Kind& kind, const std::string& table);

}  // namespace vorn::host
