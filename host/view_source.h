// The table a view reads, so that an export of the view can take the header and trailer kept for
// that table (a view is never imported, so nothing is kept for the view itself).
#pragma once

#include <optional>
#include <string>

#include "platform/db/database.h"

namespace vorn::host {

// The one table `view` reads rows of (through other views too), as the schema spells it; nullopt
// when it reads several, none, or `view` is no view. Found from the query plan, which names every
// table and index the view's query opens, so that joins and subqueries count as the database
// sees them.
std::optional<std::string> ViewSource(TDatabase& db, const std::string& view);

// The table whose kept header, trailer and encoding serve an export of `name`: `name` itself for
// a table, the one table a view reads for a view, else `name`.
std::string SectionsSource(TDatabase& db, const std::string& name);

}  // namespace vorn::host
