// Writing into a database file inside one exclusive transaction, and creating it without a window
// in which another run could see it half made or undo it.
#pragma once

#include <functional>
#include <string>

#include "platform/db/database.h"

namespace vorn::host {

// Runs `body` inside one exclusive transaction on the database file `path` and commits when it
// returns true (false, or an error, rolls back). A database that does not exist yet is built
// beside its name and gets the name only once complete, and only if no other run has created it
// meanwhile; if one has, `body` runs once more, on that database. A failure removes only what
// this run made. An existing database keeps the journal mode it has; one made here logs ahead, so
// that its readers keep seeing the old content while an import runs. Returns what `body` did.
bool WriteDatabase(const std::string& path, const std::function<bool(TDatabase&)>& body);

}  // namespace vorn::host
