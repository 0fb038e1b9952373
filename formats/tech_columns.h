// The technology table an import creates when it is missing: ID, Name, the seven stats columns
// and Extra; the second package's table lacks the ID.
#pragma once

#include "formats/layout_column.h"

namespace vorn::tech {

inline constexpr LayoutColumn kColumns[] = {kIdColumn,
                                            {"Name", "TEXT"},
                                            {"Stat1", "INTEGER"},
                                            {"Stat2", "INTEGER"},
                                            {"Stat3", "INTEGER"},
                                            {"Stat4", "INTEGER"},
                                            {"Stat5", "INTEGER"},
                                            {"Stat6", "INTEGER"},
                                            {"Stat7", "INTEGER"},
                                            {"Extra", "TEXT"}};
inline constexpr Layout kColumnsWithoutId = Layout(kColumns).subspan(1);

}  // namespace vorn::tech
