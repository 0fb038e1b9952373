// The STCRC table an import creates when it is missing: ID, the name and five values.
#pragma once

#include "formats/layout_column.h"

namespace vorn::stcrc {

inline constexpr LayoutColumn kColumns[] = {kIdColumn,
                                            {"Name", "TEXT"},
                                            {"Value1", "INTEGER"},
                                            {"Value2", "INTEGER"},
                                            {"Value3", "INTEGER"},
                                            {"Value4", "INTEGER"},
                                            {"Value5", "INTEGER"}};

}  // namespace vorn::stcrc
