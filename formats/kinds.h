// The DAT file kinds as one constexpr table, built from the rows of formats/kinds.def. Plain data
// with no dependencies beyond the layouts, so that the command line, the host, the tests and the
// benchmark all read the same statement of every kind.
#pragma once

#include <span>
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
#define VORN_KIND(kind, package, module, cls, property, example, layout, signature, what) \
  {#kind, #package, #module, #cls, #property, example, layout, signature, what},
#include "formats/kinds.def"
#undef VORN_KIND
};

inline constexpr std::span<const KindInfo> kKinds{kKindTable};

}  // namespace vorn
