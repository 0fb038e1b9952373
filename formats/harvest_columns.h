// The harvest table an import creates when it is missing: ID, the hex and the planet, and three
// pairs of a resource and its amount.
#pragma once

#include "formats/layout_column.h"

namespace vorn::harvest {

inline constexpr LayoutColumn kColumns[] = {kIdColumn,
                                            {"HexName", "TEXT"},
                                            {"PlanetName", "TEXT"},
                                            {"Res1", "TEXT"},
                                            {"Amount1", "INTEGER"},
                                            {"Res2", "TEXT"},
                                            {"Amount2", "INTEGER"},
                                            {"Res3", "TEXT"},
                                            {"Amount3", "INTEGER"}};

}  // namespace vorn::harvest
