// The DAT file kinds as one constexpr table, built from the rows of formats/kinds.def. Plain data
// with no dependencies beyond the layouts, so that the command line, the host, the tests and the
// benchmark all read the same statement of every kind.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "formats/damage_columns.h"
#include "formats/harvest_columns.h"
#include "formats/layout_column.h"
#include "formats/prod_columns.h"
#include "formats/stcrc_columns.h"
#include "formats/strbuild_columns.h"
#include "formats/target_columns.h"
#include "formats/tech_columns.h"
#include "formats/unit_columns.h"

namespace vorn {

inline constexpr std::string_view kFirstPackage = "VornComponents";
inline constexpr std::string_view kSecondPackage = "VornDATComponents";

struct KindInfo {
  std::string_view name;  // as typed on the command line and written in vorn.toml
  std::string_view package;
  std::string_view module;
  std::string_view class_name;
  std::string_view file_property;
  std::string_view example;    // the example file of this kind in examples/
  Layout columns;              // the table an import creates when it is missing
  std::string_view signature;  // the shapes of the body lines (see formats/kinds.def)
  std::string_view what;       // one line for the help text
};

inline constexpr KindInfo kKindTable[] = {
// The facts stay out of this table (formats/kind_facts_table.h has them), so that what reads the
// kinds alone (the packages, the benchmark) needs none of the host's explanations.
#define VORN_KIND(kind, package, module, cls, property, example, layout, facts, signature, what) \
  {#kind, #package, #module, #cls, #property, example, layout, signature, what},
#include "formats/kinds.def"
#undef VORN_KIND
};

inline constexpr std::span<const KindInfo> kKinds{kKindTable};

// Kind names compare without regard to ASCII letter case, as the command line takes them.
constexpr bool SameKindName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// The row of kind `name` in `package` (spelled as the table spells it); nullptr when the package
// serves no such kind.
constexpr const KindInfo* FindKindInfo(std::string_view package, std::string_view name) {
  for (const KindInfo& k : kKinds)
    if (k.package == package && SameKindName(k.name, name)) return &k;
  return nullptr;
}

// "harvest, production, ..." for messages.
inline std::string KindNames(std::string_view package) {
  std::string out;
  for (const KindInfo& k : kKinds) {
    if (k.package != package) continue;
    if (!out.empty()) out += ", ";
    out += k.name;
  }
  return out;
}

}  // namespace vorn
