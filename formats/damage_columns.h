// The damage table an import creates when it is missing: the record number and twelve values.
#pragma once

#include "formats/layout_column.h"

namespace vorn::damage {

// The import and export reach these columns by position, so their order is part of the format: the
// record number goes to position 0 and token k to position k + 1, which puts token 0 in Value1 and
// token 11 in Value12. A column inserted among them would shift every value behind it.
inline constexpr LayoutColumn kColumns[] = {kIdColumn,
                                            {"Value1", "INTEGER"},
                                            {"Value2", "INTEGER"},
                                            {"Value3", "INTEGER"},
                                            {"Value4", "INTEGER"},
                                            {"Value5", "INTEGER"},
                                            {"Value6", "INTEGER"},
                                            {"Value7", "INTEGER"},
                                            {"Value8", "INTEGER"},
                                            {"Value9", "INTEGER"},
                                            {"Value10", "INTEGER"},
                                            {"Value11", "INTEGER"},
                                            {"Value12", "INTEGER"}};

}  // namespace vorn::damage
