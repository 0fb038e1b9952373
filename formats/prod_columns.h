// The production table an import creates when it is missing: ID, the city, three needs with
// their values and what the city makes.
#pragma once

#include "formats/layout_column.h"

namespace vorn::prod {

inline constexpr LayoutColumn kColumns[] = {
    kIdColumn,         {"City", "TEXT"},      {"Need1", "TEXT"}, {"Value1", "INTEGER"},
    {"Need2", "TEXT"}, {"Value2", "INTEGER"}, {"Need3", "TEXT"}, {"Value3", "INTEGER"},
    {"Make", "TEXT"},  {"MValue", "INTEGER"}};

}  // namespace vorn::prod
