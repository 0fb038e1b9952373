// A hash of everything a table holds: its column names and every row's values with their storage
// classes and rowids. Two tables with the same fingerprint hold the same rows in the same order.
// Rows are hashed one by one and their hashes added up, so that the table can be read in pieces
// at once, each by a connection of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/content_hash.h"
#include "platform/db/database.h"

namespace vorn::host {

// Reads the whole table once on `db` (inside the caller's transaction, if it has one). Raises
// EDatabaseError when the table cannot be read.
Hash128 TableFingerprint(TDatabase& db, const std::string& table);

// The same fingerprint, read in pieces by several connections to the database file at `db_path`
// at once, each in a read transaction of its own. `same_state` runs in each of those transactions
// and tells whether that connection sees the rows the caller means (for instance, that a change
// counter stands where the caller saw it); nullopt when one of them does not. `beside` says that
// other work runs meanwhile (an export), which then keeps half of the cores.
std::optional<Hash128> ParallelTableFingerprint(const std::string& db_path,
                                                const std::string& table,
                                                const std::function<bool(TDatabase&)>& same_state,
                                                bool beside = true);

}  // namespace vorn::host
