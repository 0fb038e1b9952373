// The DAT file kinds the command line knows, from the kind table (formats/kinds.h): which package
// and class serve each, which property takes the file name, and the table layout an import creates
// when the table is missing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/kinds.h"
#include "host/proof.h"

namespace vorn::cli {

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
  // What the proofs take: the processor, the layout and what they know of the format.
  host::KindProof Proof() const;
  std::string CreateStatement(std::string_view table) const;
};

const std::vector<Kind>& Kinds();
// nullptr when the package has no such kind. Both names compare without regard to case.
const Kind* FindKind(std::string_view package, std::string_view name);
// "harvest, production, ..." for messages.
std::string KindNames(std::string_view package);

}  // namespace vorn::cli
