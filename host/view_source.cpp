/*
 * Finds a view's table by preparing an EXPLAIN of a full select on it, collecting the root pages
 * the listed program opens for reading, and mapping each page to a table name through
 * sqlite_schema.
 */
#include "host/view_source.h"

#include <algorithm>
#include <vector>

namespace vorn::host {

std::optional<std::string> ViewSource(TDatabase& db, const std::string& view) {
  if (db.FindObject(view) != TSchemaObject::kView) return std::nullopt;
  std::vector<std::int64_t> pages;
  {
    Statement plan = db.Prepare("EXPLAIN SELECT * FROM " + QuoteIdentifier(view));
    while (plan.Step())
      if (plan.ColumnTextView(1) == "OpenRead") pages.push_back(plan.ColumnInt64(3));
  }
  std::vector<std::string> tables;
  Statement owner = db.Prepare(
      "SELECT tbl_name FROM sqlite_schema WHERE rootpage = ?1 AND type IN "
      "('table', 'index')");
  for (const std::int64_t page : pages) {
    owner.Reset();
    owner.BindInt64(1, page);
    // A page without a schema row is skipped, such as that of sqlite_schema itself.
    if (!owner.Step()) continue;
    const std::string table = owner.ColumnText(0);
    // A table and its index share one tbl_name, so both count once.
    if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
  }
  if (tables.size() != 1) return std::nullopt;
  return tables.front();
}

std::string SectionsSource(TDatabase& db, const std::string& name) {
  return ViewSource(db, name).value_or(name);
}

}  // namespace vorn::host
