// Columns of a table that its kind's format never reads or writes: a modder's notes added with
// ALTER TABLE, a column of their own beyond the layout. An import empties the table and fills it
// again from the file, so such values are taken before and carried over to the new records that
// keep their identity; values that would have no record to go to are never dropped silently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/proof.h"
#include "platform/db/database.h"

namespace vorn::host {

// Owns what it took from the table; the database must stay open, inside the import's
// transaction, from the construction to CarryOver. Not thread-safe.
class UserColumns {
 public:
  // Before the import: the values of such columns of `table` with their records' identity (for a
  // kind with a name, the name; for one without, the values the format reads). Costs one query
  // when no such column holds a value.
  UserColumns(TDatabase& db, const KindProof& kind, const std::string& table);

  // After the import has filled the table: writes the values into the new records whose identity
  // is the old ones', matched as sequences so that a record inserted or deleted before them moves
  // none to a wrong record. Values left without a record raise HostError naming the column and
  // the count, unless `force`; then they are dropped and the warning text (without "vorn:
  // warning: ") is returned. Empty when every value found its record.
  std::string CarryOver(TDatabase& db, bool force);

 private:
  struct Held {  // one SQLite value
    int type = 5;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;
  };

  std::string table_;
  std::string order_;                 // the table's order, as TTable walks it
  std::string identity_;              // the select list of the identity columns
  std::vector<std::string> columns_;  // the user columns holding values
  std::vector<std::uint64_t> old_keys_;
  std::vector<int> holders_;               // old records that hold a value, in order
  std::vector<std::vector<Held>> values_;  // theirs, per column
  std::vector<std::string> names_;         // and their identity, for a message
  int identity_count_ = 0;
  std::string shown_;        // the identity columns, for a message
  bool by_content_ = false;  // a kind without a name: a record changed in place keeps its values
};

}  // namespace vorn::host
