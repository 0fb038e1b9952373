// A hash of what a table holds: the names of the columns taken and every row's values in them,
// with their storage classes and rowids. Two tables with the same fingerprint hold the same rows
// in the same order in those columns. The columns taken are those the format writes (a column of
// the user's own, added with ALTER TABLE, is no data of the file), or every column.
// Rows are hashed one by one and their hashes added up, so that the table can be read in pieces
// at once, each by a connection of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Each row's own hash (as the fingerprint takes it, the rowid among its values), in rowid order,
// and, for a kind whose records go in groups, a hash of the value in its group column: what tells
// an export which records changed since their text was last proven.
// Rowids in rising order, kept as runs of consecutive numbers: a table that was imported and
// never had a record removed is one run.
class RowidRuns {
 public:
  void Add(std::int64_t rowid);
  size_t Size() const { return size_; }
  // The rowid at place `at` (< Size()).
  std::int64_t At(size_t at) const;
  // The place of the first rowid at least `rowid` (Size() when none is).
  size_t LowerBound(std::int64_t rowid) const;
  void Append(const RowidRuns& other);
  // As bytes for the database: each run's first rowid and length, 8 bytes each.
  std::string Pack() const;
  static RowidRuns Unpack(std::string_view bytes);

 private:
  struct Run {
    std::int64_t first;
    std::int64_t count;
    size_t at;  // the place of its first rowid
  };
  std::vector<Run> runs_;
  size_t size_ = 0;
};

struct RowDigests {
  RowidRuns rowids;
  std::vector<std::uint64_t> rows;
  std::vector<std::uint32_t> groups;  // empty without a group column
};

// The rows of a table against digests taken before: the places (in rowid order) whose row hash or
// group changed, with the new hashes. `same_rowids` is false when the table holds other rowids
// than the digests (a record added or removed); the places are then incomplete.
struct DigestComparison {
  bool same_rowids = true;
  std::vector<std::pair<size_t, std::uint64_t>> changed;
  std::vector<std::pair<size_t, std::uint32_t>> regrouped;
};

// What a fingerprint's walk does besides: collect the rows' digests, or compare them with earlier
// ones. `group_column` is a name of the columns taken, or empty.
struct DigestWork {
  RowDigests* collect = nullptr;
  const RowDigests* against = nullptr;
  DigestComparison* found = nullptr;  // with `against`
  std::string group_column;
};

// The same fingerprint, added up from rows given one at a time (as they were stored), for a table
// whose columns taken are `columns` names (not every column): with the same rows, the same hash
// TableFingerprint gives. Collects the rows' digests too, given `digests` (`group`: the place of
// the group column among those taken, or -1), while the rowids rise.
class FingerprintBuilder {
 public:
  explicit FingerprintBuilder(size_t columns, RowDigests* digests = nullptr, int group = -1);
  void BeginRow(std::int64_t rowid);
  void Null();
  void Integer(std::int64_t value);
  void Text(std::string_view value);
  void EndRow();
  // A value of a row as Row() gives it: kNull, kInteger or kText.
  struct RowValue {
    TColumnType type = TColumnType::kNull;
    std::int64_t integer = 0;
    std::string_view text;  // into the row
  };
  // The values of `row`, as Row() gave it, after its rowid: one into each of `values`. False when
  // the row holds fewer values, or is cut short.
  static bool ReadRow(std::string_view row, std::vector<RowValue>& values);
  // The last row as it was hashed, until the next BeginRow; nothing where a long text of it was
  // hashed where it lay.
  std::optional<std::string_view> Row() const {
    if (streaming_) return std::nullopt;
    return std::string_view(row_);
  }
  Hash128 Digest() const;
  // Whether every rowid came after the one before, so that the digests are in rowid order.
  bool RowidsRose() const { return rose_; }

 private:
  struct Stream;
  struct StreamEnd {
    void operator()(Stream* s) const;
  };
  // A long text is hashed where it lies: the row's bytes so far go into the stream, then the
  // text, and the row goes on from there (the same hash as the row's bytes in one piece).
  void LongText(std::string_view value);
  void GroupDone();
  void Flush();

  size_t columns_;
  RowDigests* digests_;
  int group_;
  int column_ = 0;
  size_t group_at_ = 0, group_end_ = 0;
  bool group_seen_ = false;                  // the group column's bytes are in row_ (at group_at_)
  std::optional<std::uint64_t> group_hash_;  // taken before row_ was flushed
  std::unique_ptr<Stream, StreamEnd> stream_;
  bool streaming_ = false;
  std::int64_t rowid_ = 0;
  bool any_ = false, rose_ = true;
  std::string row_;
  std::uint64_t high_ = 0, low_ = 0, rows_ = 0;
};

// The same fingerprint, read in pieces by several connections to the database file at `db_path`
// at once, each in a read transaction of its own. `same_state` runs in each of those transactions
// and tells whether that connection sees the rows the caller means (for instance, that a change
// counter stands where the caller saw it); nullopt when one of them does not. `beside` says that
// other work runs meanwhile (an export), which then keeps half of the cores. `work` adds the
// digests' part (see DigestWork).
std::optional<Hash128> ParallelTableFingerprint(const std::string& db_path,
                                                const std::string& table,
                                                const std::vector<std::string>& columns,
                                                const std::function<bool(TDatabase&)>& same_state,
                                                bool beside = true,
                                                const DigestWork* work = nullptr);

// The columns of `table` (as TableColumns gives them) that a format of `layout` writes: those
// named as a layout column (letter case aside), and those at the places `first_by_position` to
// `last_by_position` (none when -1), which the format reaches by their place whatever their names.
std::vector<std::string> WrittenColumns(const std::vector<TColumnDef>& table,
                                        const std::vector<TColumnDef>& layout,
                                        int first_by_position, int last_by_position);

}  // namespace vorn::host
