// The target table an import creates when it is missing: ID, the name and nine values.
#pragma once

#include "formats/layout_column.h"

namespace vorn::target {

inline constexpr LayoutColumn kColumns[] = {kIdColumn,
                                            {"Name", "TEXT"},
                                            {"Value1", "INTEGER"},
                                            {"Value2", "INTEGER"},
                                            {"Value3", "INTEGER"},
                                            {"Value4", "INTEGER"},
                                            {"Value5", "INTEGER"},
                                            {"Value6", "INTEGER"},
                                            {"Value7", "INTEGER"},
                                            {"Value8", "INTEGER"},
                                            {"Value9", "INTEGER"}};

}  // namespace vorn::target
