// Default table layouts of the DAT kinds that the benchmark generates: the
// columns an import fills, in table order, with their SQL types.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vorn_bench {

struct Column {
  std::string_view name;
  bool integer;  // INTEGER column, else TEXT
};

struct KindLayout {
  std::string_view kind;
  std::span<const Column> columns;  // the first column is the record number, the primary key
};

// Returns nullptr for a kind the generator does not know.
const KindLayout* find_layout(std::string_view kind);

// The kinds known, separated by blanks, for usage messages.
std::string known_kinds();

// CREATE TABLE statement of the default layout under the table name given.
std::string create_table_sql(const KindLayout& layout, std::string_view table);

// The 55 stats columns of a unit record and the line column on which each
// value ends when it fits.
struct UnitStat {
  std::string_view name;
  int target;
};
std::span<const UnitStat> unit_stats();

}  // namespace vorn_bench
