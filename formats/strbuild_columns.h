// The structure-build table an import creates when it is missing: ID, Name and the twelve stats
// columns; the second package's table lacks the ID.
#pragma once

#include "formats/layout_column.h"

namespace vorn::strbuild {

inline constexpr LayoutColumn kColumns[] = {kIdColumn,
                                            {"Name", "TEXT"},
                                            {"Stat1", "INTEGER"},
                                            {"Stat2", "INTEGER"},
                                            {"Stat3", "INTEGER"},
                                            {"Stat4", "INTEGER"},
                                            {"Stat5", "INTEGER"},
                                            {"Stat6", "INTEGER"},
                                            {"Stat7", "INTEGER"},
                                            {"Stat8", "INTEGER"},
                                            {"Stat9", "INTEGER"},
                                            {"Stat10", "INTEGER"},
                                            {"Stat11", "INTEGER"},
                                            {"Stat12", "INTEGER"}};
inline constexpr Layout kColumnsWithoutId = Layout(kColumns).subspan(1);

}  // namespace vorn::strbuild
