/*
 * Turns a table's rows into one 128-bit fingerprint: each row becomes a byte string of type marks
 * and values, that string is hashed, and the hashes are summed, so pieces read separately can be
 * added together. HashRows does this for rows read from SQL, on one connection or on several
 * threads; FingerprintBuilder does it for rows handed over value by value, in the order BeginRow,
 * the values, EndRow. Both must produce the same bytes per row and both end in Finish, or their
 * fingerprints stop matching. On the way they can record per-row and per-group digests, with the
 * rowids held as runs, and HashRows can compare rows with earlier digests instead.
 */
#include "host/table_fingerprint.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "platform/classes.h"
#include "platform/exceptions.h"

namespace vorn::host {

namespace {

// The rows' hashes, added up as 128-bit numbers: the order they come in does not matter.
struct RowSum {
  std::uint64_t high = 0, low = 0, rows = 0;
  // Adds modulo 2^128. An unsigned sum that comes out smaller than it was has wrapped, and that is
  // the carry: low at 2^64 - 1 plus 2 gives 1, so 1 goes into high.
  void Add(const XXH128_hash_t& h) {
    const std::uint64_t low_before = low;
    low += h.low64;
    high += h.high64 + (low < low_before ? 1 : 0);
    ++rows;
  }
  void Add(const RowSum& o) {
    const std::uint64_t low_before = low;
    low += o.low;
    high += o.high + (low < low_before ? 1 : 0);
    rows += o.rows;
  }
};

// Lowest byte first whatever the machine's byte order, so that kept hashes and packed rowids read
// the same everywhere: 258 becomes 2, 1 and six zero bytes.
void PutInt(std::string& buf, std::uint64_t v) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(v >> (8 * i));
  buf.append(bytes, 8);
}

// Preparing is enough to find out, since SQLite resolves column names then; no row is read. A
// missing table gives false here too, and the caller's own SELECT then raises the error.
bool HasRowid(TDatabase& db, const std::string& table) {
  try {
    db.Prepare("SELECT rowid FROM " + QuoteIdentifier(table) + " LIMIT 0");
    return true;
  } catch (const EDatabaseError&) {
    return false;  // a table without rowid
  }
}

// The rows of one statement (its first column the rowid, or NULL) into `sum`; the number of
// columns into `names` when asked for, and with `by_name` their names. Columns the caller names
// are known by their place in its list: their spelling in the table (a letter case, the name of
// a column the format reaches by position) is no data.
// One piece's part of a DigestWork: the rows' digests collected, or compared with the earlier
// ones from place `first` on.
struct PieceDigests {
  const DigestWork* work = nullptr;
  // Counted from 0 without the rowid, so in the statement it is column group + 1; -1 means there
  // is no group column.
  int group = -1;  // among the columns after the rowid
  RowDigests rows;
  DigestComparison found;
  size_t next = 0;  // the place in work->against the next row must have
};

// Expects the rowid or NULL in column 0 and, where digests are compared, rows in rising rowid
// order. The sum itself needs no order. The bytes built per row must stay equal to those
// FingerprintBuilder builds.
void HashRows(Statement& stmt, RowSum& sum, std::string* names, bool by_name,
              PieceDigests* digests = nullptr) {
  const int n = stmt.ColumnCount();
  if (names != nullptr) {
    // The column count goes in even when names are left out; the rowid column is not counted.
    // FingerprintBuilder::Digest writes the same 8 bytes.
    PutInt(*names, static_cast<std::uint64_t>(n - 1));
    for (int c = 1; by_name && c < n; ++c) {
      const std::string name = stmt.ColumnName(c);
      PutInt(*names, name.size());
      *names += name;
    }
  }
  const int group = digests != nullptr ? digests->group : -1;
  std::string row;
  while (stmt.Step()) {
    row.clear();
    size_t group_at = 0, group_end = 0;
    for (int c = 0; c < n; ++c) {
      // Marks where the group value's bytes begin, type mark included, so that its hash can be
      // taken from the row's bytes afterwards. With group -1 this matches the rowid column, and
      // the range goes unused.
      if (c == group + 1) group_at = row.size();
      const TColumnType type = stmt.ColumnType(c);
      // The type mark keeps integer 1 and text "1" apart. Fingerprints are kept in the database,
      // so a change to these marks or to the layout below makes the kept ones stop matching.
      row += static_cast<char>(type);
      switch (type) {
        case TColumnType::kInteger:
          PutInt(row, static_cast<std::uint64_t>(stmt.ColumnInt64(c)));
          break;
        case TColumnType::kReal: {
          // The number's exact bits are hashed, with no rounding or formatting in between.
          const double d = stmt.ColumnDouble(c);
          std::uint64_t bits;
          std::memcpy(&bits, &d, sizeof bits);
          PutInt(row, bits);
          break;
        }
        case TColumnType::kNull:
          break;
        default: {  // text and blob: their bytes as stored
          const std::string_view bytes = stmt.ColumnBlob(c);
          // The length in front keeps neighbouring values apart: without it "ab", "c" and "a",
          // "bc" would give the same text bytes.
          PutInt(row, bytes.size());
          row += bytes;
        }
      }
      if (c == group + 1) group_end = row.size();
    }
    const XXH128_hash_t h = XXH3_128bits(row.data(), row.size());
    sum.Add(h);
    if (digests == nullptr) continue;
    const std::int64_t rowid = stmt.IsNull(0) ? 0 : stmt.ColumnInt64(0);
    const std::uint32_t g =
        group >= 0
            ? static_cast<std::uint32_t>(XXH3_64bits(row.data() + group_at, group_end - group_at))
            : 0;
    if (digests->work->collect != nullptr) {
      digests->rows.rowids.Add(rowid);
      digests->rows.rows.push_back(h.low64);
      if (group >= 0) digests->rows.groups.push_back(g);
    }
    const RowDigests* before = digests->work->against;
    // After the first rowid that differs, places no longer line up, so comparing stops; the loop
    // goes on because the sum still needs the remaining rows.
    if (before == nullptr || !digests->found.same_rowids) continue;
    const size_t at = digests->next++;
    // The size test must come first, as At() is defined only for places below Size().
    if (at >= before->rowids.Size() || before->rowids.At(at) != rowid) {
      digests->found.same_rowids = false;
      continue;
    }
    if (before->rows[at] != h.low64) digests->found.changed.emplace_back(at, h.low64);
    // Earlier digests that hold no groups make each row count as regrouped, rather than reading
    // past their end.
    if (group >= 0 && (at >= before->groups.size() || before->groups[at] != g))
      digests->found.regrouped.emplace_back(at, g);
  }
}

// Without a rowid, NULL fills its place, so the table's values start at column 1 in either case,
// as HashRows expects.
std::string SelectRows(const std::string& table, bool has_rowid,
                       const std::vector<std::string>& columns) {
  std::string list;
  for (const std::string& c : columns) list += ", " + QuoteIdentifier(c);
  return std::string("SELECT ") + (has_rowid ? "rowid" : "NULL") +
         (columns.empty() ? ", *" : list) + " FROM " + QuoteIdentifier(table);
}

// Hashes the column part, then 24 bytes: the sum's high and low halves and the row count. An empty
// table still gets a definite hash, from its columns and three zeros.
Hash128 Finish(const std::string& names, const RowSum& sum) {
  ContentHasher h;
  h.Update(names);
  std::string tail;
  PutInt(tail, sum.high);
  PutInt(tail, sum.low);
  PutInt(tail, sum.rows);
  h.Update(tail);
  return h.Digest();
}

// The pieces' digests into the work's results, in rowid order. `bounds`: the pieces' rowid ranges
// (null for one piece).
void MergeDigests(const DigestWork& work, std::vector<PieceDigests>& pieces,
                  const std::vector<std::int64_t>* bounds) {
  // The pieces cover rising rowid ranges, so joining them in their order keeps rowids, row hashes
  // and groups in step. Each piece is emptied once copied, so that its memory does not stay in use
  // beside the result.
  if (work.collect != nullptr) {
    RowDigests& all = *work.collect;
    all = RowDigests();
    for (PieceDigests& p : pieces) {
      all.rowids.Append(p.rows.rowids);
      all.rows.insert(all.rows.end(), p.rows.rows.begin(), p.rows.rows.end());
      all.groups.insert(all.groups.end(), p.rows.groups.begin(), p.rows.groups.end());
      p.rows = RowDigests();
    }
  }
  if (work.against == nullptr || work.found == nullptr) return;
  DigestComparison& found = *work.found;
  found = DigestComparison();
  const RowidRuns& ids = work.against->rowids;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const PieceDigests& p = pieces[i];
    // Each piece must have met every earlier rowid of its range, and no other.
    const size_t end = bounds == nullptr ? ids.Size() : ids.LowerBound((*bounds)[i + 1]);
    if (!p.found.same_rowids || p.next != end) found.same_rowids = false;
    found.changed.insert(found.changed.end(), p.found.changed.begin(), p.found.changed.end());
    found.regrouped.insert(found.regrouped.end(), p.found.regrouped.begin(),
                           p.found.regrouped.end());
  }
}

}  // namespace

// Keeps `digests` as a bare pointer: it stays the caller's and must outlive the rows given.
FingerprintBuilder::FingerprintBuilder(size_t columns, RowDigests* digests, int group)
    : columns_(columns), digests_(digests), group_(group) {}

// The hash states needed for rows with a long text. Flush creates them at the first such row, and
// later rows use them again.
struct FingerprintBuilder::Stream {
  XXH3_state_t* row = XXH3_createState();
  XXH3_state_t* group = XXH3_createState();
  ~Stream() {
    XXH3_freeState(row);
    XXH3_freeState(group);
  }
};

// Defined here, where Stream is a complete type, so that code seeing only the header can destroy a
// builder.
void FingerprintBuilder::StreamEnd::operator()(Stream* s) const {
  delete s;
}

namespace {
// From this length on a text value is hashed in place rather than copied into the row's bytes.
constexpr size_t kLongValue = 1 << 20;
}  // namespace

// Starts a row and writes the rowid as its first value. column_ starts at -1 so that the rowid
// takes that number and the first real value is column 0, the count group_ uses.
void FingerprintBuilder::BeginRow(std::int64_t rowid) {
  // One rowid that is not greater than the last clears this for good: 1, 2, 2 is enough. EndRow
  // then collects no more digests, but still adds to the sum.
  rose_ = rose_ && (!any_ || rowid > rowid_);
  any_ = true;
  rowid_ = rowid;
  row_.clear();
  column_ = -1;
  group_seen_ = false;
  group_hash_.reset();
  streaming_ = false;
  Integer(rowid);
}

void FingerprintBuilder::GroupDone() {
  // The caller has already moved column_ on, so column_ - 1 is the value just written.
  if (column_ - 1 != group_) return;
  group_end_ = row_.size();
  group_seen_ = true;
}

void FingerprintBuilder::Null() {
  if (column_++ == group_) group_at_ = row_.size();
  row_ += static_cast<char>(TColumnType::kNull);
  GroupDone();
}

void FingerprintBuilder::Integer(std::int64_t value) {
  if (column_++ == group_) group_at_ = row_.size();
  row_ += static_cast<char>(TColumnType::kInteger);
  PutInt(row_, static_cast<std::uint64_t>(value));
  GroupDone();
}

void FingerprintBuilder::Text(std::string_view value) {
  // From 1,048,576 bytes on, the text goes to the stream, and Row() then gives nothing for this
  // row.
  if (value.size() >= kLongValue) return LongText(value);
  if (column_++ == group_) group_at_ = row_.size();
  row_ += static_cast<char>(TColumnType::kText);
  PutInt(row_, value.size());
  row_ += value;
  GroupDone();
}

// Moves the bytes gathered so far into the row's stream, which is reset at the row's first flush.
void FingerprintBuilder::Flush() {
  if (!stream_) stream_.reset(new Stream);
  if (!streaming_) XXH3_128bits_reset(stream_->row);
  streaming_ = true;
  // group_at_ and group_end_ are places in row_, so the group's hash must be taken before row_ is
  // cleared.
  if (group_seen_ && !group_hash_)
    group_hash_ = XXH3_64bits(row_.data() + group_at_, group_end_ - group_at_);
  XXH3_128bits_update(stream_->row, row_.data(), row_.size());
  row_.clear();
}

// The stream gets the earlier bytes, then the mark and length, then the text from the caller's
// memory: the same sequence Text would have built. XXH3 gives the same result for data fed in
// parts as for the whole.
void FingerprintBuilder::LongText(std::string_view value) {
  const bool group = column_++ == group_;
  Flush();
  row_ += static_cast<char>(TColumnType::kText);
  PutInt(row_, value.size());
  // The group's hash covers mark, length and text, just as HashRows takes it from the row's bytes.
  if (group) {
    XXH3_64bits_reset(stream_->group);
    XXH3_64bits_update(stream_->group, row_.data(), row_.size());
    XXH3_64bits_update(stream_->group, value.data(), value.size());
    group_hash_ = XXH3_64bits_digest(stream_->group);
  }
  XXH3_128bits_update(stream_->row, row_.data(), row_.size());
  XXH3_128bits_update(stream_->row, value.data(), value.size());
  row_.clear();
}

// Reads back what Integer, Null and Text wrote. Reals and blobs make it return false, and values
// beyond those asked for are ignored. The texts point into `row`, so they last only as long as its
// bytes.
bool FingerprintBuilder::ReadRow(std::string_view row, std::vector<RowValue>& values) {
  size_t at = 0;
  auto get = [&](std::uint64_t& v) {
    if (row.size() - at < 8) return false;
    v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(row[at + i]);
    at += 8;
    return true;
  };
  if (row.size() < 9) return false;
  at = 9;  // past the rowid, a number with its mark
  std::uint64_t number = 0;
  for (RowValue& v : values) {
    if (at >= row.size()) return false;
    v.type = static_cast<TColumnType>(row[at++]);
    if (v.type == TColumnType::kInteger) {
      if (!get(number)) return false;
      v.integer = static_cast<std::int64_t>(number);
    } else if (v.type == TColumnType::kText) {
      // Compared with what is left rather than by adding to `at`, so that a huge damaged length
      // cannot wrap around and pass.
      if (!get(number) || row.size() - at < number) return false;
      v.text = row.substr(at, number);
      at += number;
    } else if (v.type != TColumnType::kNull) {
      return false;
    }
  }
  return true;
}

void FingerprintBuilder::EndRow() {
  XXH128_hash_t h;
  // Once part of a row is in the stream, what follows the long text is still in row_ and must be
  // flushed before the digest is taken.
  if (streaming_) {
    Flush();
    h = XXH3_128bits_digest(stream_->row);
  } else {
    h = XXH3_128bits(row_.data(), row_.size());
  }
  const std::uint64_t low_before = low_;
  low_ += h.low64;
  high_ += h.high64 + (low_ < low_before ? 1 : 0);
  ++rows_;
  if (digests_ == nullptr || !rose_) return;
  digests_->rowids.Add(rowid_);
  digests_->rows.push_back(h.low64);
  if (group_ >= 0) {
    std::uint64_t g = 0;
    if (group_hash_)
      g = *group_hash_;
    else if (!streaming_)
      g = XXH3_64bits(row_.data() + group_at_, group_end_ - group_at_);
    else
      g = XXH3_64bits(nullptr, 0);  // a row without its group column
    // Cut to the low 32 bits, as in HashRows; the two must agree for their groups to be
    // comparable.
    digests_->groups.push_back(static_cast<std::uint32_t>(g));
  }
}

// Covers the rows ended so far and changes nothing. Only the column count stands in for the names,
// which matches TableFingerprint when it is given a column list.
Hash128 FingerprintBuilder::Digest() const {
  std::string names;
  PutInt(names, static_cast<std::uint64_t>(columns_));
  RowSum sum;
  sum.high = high_;
  sum.low = low_;
  sum.rows = rows_;
  return Finish(names, sum);
}

// Extends the last run or opens a new one: 5, 6, 7, 9 become a run of 3 from 5 at place 0 and a
// run of 1 from 9 at place 3.
void RowidRuns::Add(std::int64_t rowid) {
  if (!runs_.empty() && runs_.back().first + runs_.back().count == rowid)
    ++runs_.back().count;
  else
    runs_.push_back(Run{rowid, 1, size_});
  ++size_;
}

std::int64_t RowidRuns::At(size_t at) const {
  // The last run that begins at or before `at`.
  const auto it = std::upper_bound(runs_.begin(), runs_.end(), at,
                                   [](size_t a, const Run& r) { return a < r.at; });
  // The first run begins at place 0, so for a place below Size() there is a run to step back to.
  // With 5, 6, 7, 9, place 2 gives 5 + 2 = 7.
  const Run& r = *(it - 1);
  return r.first + static_cast<std::int64_t>(at - r.at);
}

size_t RowidRuns::LowerBound(std::int64_t rowid) const {
  // The first run that ends past `rowid`.
  const auto it =
      std::upper_bound(runs_.begin(), runs_.end(), rowid,
                       [](std::int64_t v, const Run& r) { return v < r.first + r.count; });
  if (it == runs_.end()) return size_;
  // A rowid in a gap lies before the run found, and the max keeps its place from going negative:
  // with 5, 6, 7, 9, asking for 8 gives place 3, and 6 gives place 1.
  return it->at + static_cast<size_t>(std::max<std::int64_t>(0, rowid - it->first));
}

// Joins two runs that meet at the seam, so 1 to 4 followed by 5 to 9 stays one run. Places are
// counted anew from this object's size.
void RowidRuns::Append(const RowidRuns& other) {
  for (const Run& r : other.runs_) {
    if (!runs_.empty() && runs_.back().first + runs_.back().count == r.first)
      runs_.back().count += r.count;
    else
      runs_.push_back(Run{r.first, r.count, size_});
    size_ += static_cast<size_t>(r.count);
  }
}

// The places are left out, as Unpack works them out again from the counts.
std::string RowidRuns::Pack() const {
  std::string out;
  for (const Run& r : runs_) {
    PutInt(out, static_cast<std::uint64_t>(r.first));
    PutInt(out, static_cast<std::uint64_t>(r.count));
  }
  return out;
}

RowidRuns RowidRuns::Unpack(std::string_view bytes) {
  auto get = [&](size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
      v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return static_cast<std::int64_t>(v);
  };
  RowidRuns out;
  // Reads whole 16-byte pairs; a shorter rest at the end is ignored.
  for (size_t at = 0; at + 16 <= bytes.size(); at += 16) {
    const std::int64_t first = get(at), count = get(at + 8);
    if (count <= 0 ||
        (!out.runs_.empty() && first < out.runs_.back().first + out.runs_.back().count))
      return RowidRuns();  // not rising: damaged, taken as no rowids at all
    out.runs_.push_back(Run{first, count, out.size_});
    out.size_ += static_cast<size_t>(count);
  }
  return out;
}

Hash128 TableFingerprint(TDatabase& db, const std::string& table,
                         const std::vector<std::string>& columns) {
  Statement stmt = db.Prepare(SelectRows(table, HasRowid(db, table), columns));
  RowSum sum;
  std::string names;
  // Names count only when no columns were listed, for then the table's own are taken.
  HashRows(stmt, sum, &names, columns.empty());
  return Finish(names, sum);
}

std::optional<Hash128> ParallelTableFingerprint(const std::string& db_path,
                                                const std::string& table,
                                                const std::vector<std::string>& columns,
                                                const std::function<bool(TDatabase&)>& same_state,
                                                bool beside, const DigestWork* work) {
  auto open = [&] {
    std::unique_ptr<TDatabase> db = OpenDatabase(db_path, TOpenMode::kReadOnly);
    // Each page is read once: a small cache keeps the connections' memory down.
    db->Execute("PRAGMA cache_size = -256");
    return db;
  };
  // The first connection finds the rowid range and hashes the first piece. Each connection reads
  // in a snapshot of its own.
  const std::unique_ptr<TDatabase> first_db = open();
  TDatabase& first = *first_db;
  // Declared after the connection, so that the transaction ends before the connection closes; the
  // threads below keep the same order.
  const Transaction first_read(first, TTransactionKind::kRead);
  if (!same_state(first)) return std::nullopt;
  const bool has_rowid = HasRowid(first, table);
  std::int64_t lo = 0, hi = -1;
  if (has_rowid) {
    Statement range = first.Prepare("SELECT min(rowid), max(rowid) FROM " + QuoteIdentifier(table));
    // An aggregate gives one row even for an empty table, with NULLs; lo and hi then stay 0 and
    // -1, which leads to a single piece.
    range.Step();
    if (!range.IsNull(0)) {
      lo = range.ColumnInt64(0);
      hi = range.ColumnInt64(1);
    }
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Up to eight pieces, as reading scales about that far; work beside it keeps half the cores.
  const unsigned most = std::min(8u, std::max(1u, beside ? cores / 2 : cores));
  // A span under 4096 rowids, or a table without rowids to split by, is read by this connection
  // alone.
  const int pieces = !has_rowid || hi - lo < 4096 ? 1 : static_cast<int>(most);
  const std::string select = SelectRows(table, has_rowid, columns);
  // Piece i holds the rowids from bounds[i] to bounds[i + 1] - 1.
  std::vector<std::int64_t> bounds;
  // Splits the rowid range, not the row count, so gaps make pieces uneven. With lo 1, hi 8000 and
  // 8 pieces the bounds are 1, 1001, 2001 and on to 8001.
  for (int i = 0; i <= pieces; ++i)
    bounds.push_back(lo +
                     static_cast<std::int64_t>((static_cast<__int128>(hi - lo + 1) * i) / pieces));
  // Digests follow the rowids, which a rowid table gives in that order at no cost.
  const std::string order = work != nullptr && has_rowid ? " ORDER BY rowid" : "";
  auto piece_sql = [&](int i) {
    return pieces == 1
               ? select + order
               : select + " WHERE rowid >= " + std::to_string(bounds[static_cast<size_t>(i)]) +
                     " AND rowid < " + std::to_string(bounds[static_cast<size_t>(i) + 1]) + order;
  };
  // Sized once before the threads start, since they hold pointers to its elements.
  std::vector<PieceDigests> piece_digests(work != nullptr ? static_cast<size_t>(pieces) : 0);
  for (size_t i = 0; i < piece_digests.size(); ++i) {
    PieceDigests& p = piece_digests[i];
    p.work = work;
    for (size_t c = 0; c < columns.size(); ++c)
      if (!work->group_column.empty() && SameText(columns[c], work->group_column))
        p.group = static_cast<int>(c);
    // A piece's rows begin at the first earlier rowid of its range.
    if (work->against != nullptr && pieces > 1) {
      p.next = work->against->rowids.LowerBound(bounds[i]);
    }
  }
  auto digests_of = [&](int i) {
    return work != nullptr ? &piece_digests[static_cast<size_t>(i)] : nullptr;
  };

  std::vector<RowSum> sums(static_cast<size_t>(pieces));
  // Chars rather than bools: vector<bool> packs its flags into shared bytes, and threads writing
  // neighbouring ones would race.
  std::vector<char> same(static_cast<size_t>(pieces), 1);
  std::vector<std::exception_ptr> errors(static_cast<size_t>(pieces));
  std::vector<std::thread> threads;
  for (int i = 1; i < pieces; ++i) {
    threads.emplace_back([&, i] {
      // An exception that leaves a thread's function ends the process, so it is kept here and
      // raised again after the join.
      try {
        const std::unique_ptr<TDatabase> own = open();
        TDatabase& db = *own;
        const Transaction read(db, TTransactionKind::kRead);
        same[static_cast<size_t>(i)] = same_state(db);
        if (!same[static_cast<size_t>(i)]) return;
        Statement stmt = db.Prepare(piece_sql(i));
        HashRows(stmt, sums[static_cast<size_t>(i)], nullptr, false, digests_of(i));
      } catch (...) {
        errors[static_cast<size_t>(i)] = std::current_exception();
      }
    });
  }
  std::string names;
  // Caught here as well, because leaving before the join would destroy running threads, which ends
  // the process.
  try {
    Statement stmt = first.Prepare(piece_sql(0));
    // Only this piece gives the column part, which is the same for the whole table and must enter
    // the hash once.
    HashRows(stmt, sums[0], &names, columns.empty(), digests_of(0));
  } catch (...) {
    errors[0] = std::current_exception();
  }
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  RowSum total;
  for (size_t i = 0; i < sums.size(); ++i) {
    // Returns before the digests are merged, so a table seen in another state leaves the caller's
    // results untouched.
    if (!same[i]) return std::nullopt;
    total.Add(sums[i]);
  }
  if (work != nullptr) MergeDigests(*work, piece_digests, pieces > 1 ? &bounds : nullptr);
  return Finish(names, total);
}

// Keeps the table's order and spelling. With table columns a, x, c, layout names A and B, and
// places 1 to 1, the result is a and x.
std::vector<std::string> WrittenColumns(const std::vector<TColumnDef>& table,
                                        const std::vector<TColumnDef>& layout,
                                        int first_by_position, int last_by_position) {
  std::vector<std::string> out;
  for (size_t i = 0; i < table.size(); ++i) {
    const bool named = std::any_of(layout.begin(), layout.end(), [&](const TColumnDef& l) {
      return SameText(l.Name, table[i].Name);
    });
    const int place = static_cast<int>(i);
    if (named ||
        (first_by_position >= 0 && place >= first_by_position && place <= last_by_position))
      out.push_back(table[i].Name);
  }
  return out;
}

}  // namespace vorn::host
