// A hash of what a table holds: the names of the columns taken and every row's values in them,
// with their storage classes and rowids. Two tables with the same fingerprint hold the same rows
// in the same order in those columns. The columns taken are those the format writes (a column of
// the user's own, added with ALTER TABLE, is no data of the file), or every column.
// Rows are hashed one by one and their hashes added up, so that the table can be read in pieces
// at once, each by a connection of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/content_hash.h"
#include "platform/db/data_set.h"
#include "platform/db/database.h"

namespace vorn::host {

// Reads the whole table once on `db` (inside the caller's transaction, if it has one), in
// `columns` (empty: every column). Raises EDatabaseError when the table cannot be read (a column
// taken that it lacks among the reasons).
Hash128 TableFingerprint(TDatabase& db, const std::string& table,
                         const std::vector<std::string>& columns);

// The same fingerprint, read in pieces by several connections to the database file at `db_path`
// at once, each in a read transaction of its own. `same_state` runs in each of those transactions
// and tells whether that connection sees the rows the caller means (for instance, that a change
// counter stands where the caller saw it); nullopt when one of them does not. `beside` says that
// other work runs meanwhile (an export), which then keeps half of the cores.
std::optional<Hash128> ParallelTableFingerprint(const std::string& db_path,
                                                const std::string& table,
                                                const std::vector<std::string>& columns,
                                                const std::function<bool(TDatabase&)>& same_state,
                                                bool beside = true);

// The columns of `table` (as TableColumns gives them) that a format of `layout` writes: those
// named as a layout column (letter case aside), and those at the places `first_by_position` to
// `last_by_position` (none when -1), which the format reaches by their place whatever their names.
std::vector<std::string> WrittenColumns(const std::vector<TColumnDef>& table,
                                        const std::vector<TColumnDef>& layout,
                                        int first_by_position, int last_by_position);

}  // namespace vorn::host
