/*
 * Derives the benchmark's table layouts from vorn's kind table and answers questions about them.
 * AllLayouts builds the whole set once, on first use, and the other functions read it, so the
 * pointers and spans handed out stay valid until static objects are destroyed at exit.
 */
#include "dat_layouts.h"

#include <vector>

#include "formats/kinds.h"

#include "sqlite_handle.h"

namespace vorn_bench {

namespace {

// The kinds the generator writes, with their first package's default layout from the kind table.
constexpr std::string_view kGenerated[] = {"strbuild", "tech", "damage", "stcrc", "target", "unit"};

struct Layouts {
  std::vector<std::vector<Column>> columns;
  std::vector<KindLayout> layouts;
  std::vector<UnitStat> unit_stats;
};

const Layouts& AllLayouts() {
  static const Layouts all = [] {
    Layouts out;
    out.columns.reserve(std::size(kGenerated));
    for (std::string_view kind : kGenerated) {
      for (const vorn::KindInfo& k : vorn::kKinds) {
        if (k.name != kind || k.package != vorn::kFirstPackage) continue;
        std::vector<Column>& cols = out.columns.emplace_back();
        for (const vorn::LayoutColumn& c : k.columns)
          cols.push_back({c.name, c.declaration.starts_with("INTEGER")});
        // The span is taken after the last push_back, as it records the data pointer and size of
        // that moment. It points to the vector's heap storage, which goes along when out is moved.
        out.layouts.push_back({kind, cols});
      }
    }
    // Name and target column are paired by index, so the two tables must keep the same order.
    for (std::size_t i = 0; i < vorn::unit::kStatsColumns.size(); ++i)
      out.unit_stats.push_back({vorn::unit::kStatsColumns[i], vorn::unit::kTargetColumns[i]});
    return out;
  }();
  return all;
}

}  // namespace

const KindLayout* find_layout(std::string_view kind) {
  for (const KindLayout& layout : AllLayouts().layouts) {
    if (layout.kind == kind) return &layout;
  }
  return nullptr;
}

std::string known_kinds() {
  std::string out;
  for (const KindLayout& layout : AllLayouts().layouts) {
    if (!out.empty()) out += ' ';
    out += layout.kind;
  }
  return out;
}

std::string create_table_sql(const KindLayout& layout, std::string_view table) {
  std::string sql = "CREATE TABLE " + quote_identifier(std::string(table)) + " (";
  bool first = true;
  for (const Column& col : layout.columns) {
    if (!first) sql += ", ";
    sql += quote_identifier(std::string(col.name));
    sql += col.integer ? " INTEGER" : " TEXT";
    // In SQLite an INTEGER PRIMARY KEY column is the rowid itself.
    if (first) sql += " PRIMARY KEY";
    first = false;
  }
  sql += ");";
  return sql;
}

std::span<const UnitStat> unit_stats() {
  return AllLayouts().unit_stats;
}

}  // namespace vorn_bench
