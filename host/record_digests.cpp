/*
 * Keeps one row of record digests per table in the database and works out from changed digests
 * which records have to be read back. Storing replaces the whole row, loading takes it apart again
 * column by column, and updating overwrites single digests inside the stored blobs while the
 * binding still matches. Rowids, rows and groups run in parallel, so one place in the table's
 * order indexes all three, and a load that finds their lengths out of step gives up.
 */
#include "host/record_digests.h"

#include <algorithm>
#include <cstring>

#include "platform/classes.h"

namespace vorn::host {

namespace {

// Copies the elements as raw bytes in the machine's own byte order, so T must be trivially
// copyable and Unpack must use the same T. Three 4-byte groups become 12 bytes.
template <class T>
std::string Pack(const std::vector<T>& values) {
  std::string out(values.size() * sizeof(T), '\0');
  if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// Takes whole elements only: 10 bytes read as 4-byte values give 2 of them, and the last 2 bytes
// are dropped.
template <class T>
std::vector<T> Unpack(std::string_view bytes) {
  std::vector<T> out(bytes.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

// The table keeps SQLite's implicit rowid beside its text key, and the blob reads and writes below
// address a row by it. NOCASE makes 'Items' and 'items' one row.
constexpr const char* kDigestColumns =
    " (\"table\" TEXT PRIMARY KEY COLLATE NOCASE, binding BLOB NOT NULL, rowids BLOB NOT NULL, "
    "rows BLOB NOT "
    "NULL, groups BLOB NOT NULL)";

// Past this share of changed records, reading the whole text back is about as cheap.
constexpr size_t kMostChangedShare = 8;

// Looked up first: a CREATE of a table that is there is still parsed, and counts as a change of
// the schema for the statements the connection keeps.
void CreateDigestTable(TDatabase& db) {
  if (db.FindObject(kDigestTable) == TSchemaObject::kNone)
    db.Execute(std::string("CREATE TABLE IF NOT EXISTS ") + QuoteIdentifier(kDigestTable) +
               kDigestColumns);
}

}  // namespace

Hash128 DigestBinding(const Hash128& proof, const std::vector<std::string>& columns) {
  ContentHasher h;
  // Goes into every binding: another text here makes the kept digests fail the comparison in
  // UpdateRecordDigests.
  h.Update("record digests 1");
  h.Update(proof.Bytes());
  for (const std::string& c : columns) {
    // The length before each name keeps lists apart that join to the same text: 'ab', 'c' hashes
    // as 2:ab1:c, but 'a', 'bc' as 1:a2:bc. The order of the columns counts too.
    const std::string size = std::to_string(c.size()) + ":";
    h.Update(size);
    h.Update(c);
  }
  return h.Digest();
}

void StoreRecordDigests(TDatabase& db, const std::string& table, const Hash128& binding,
                        const RowDigests& digests) {
  CreateDigestTable(db);
  Statement stmt = db.Prepare("INSERT OR REPLACE INTO " + QuoteIdentifier(kDigestTable) +
                              " VALUES (?1, ?2, ?3, ?4, ?5)");
  stmt.BindText(1, table);
  stmt.BindBlob(2, binding.Bytes());
  // Named strings, since the binds without a copy need the bytes to stay in place until Step has
  // run.
  const std::string rowids = digests.rowids.Pack(), rows = Pack(digests.rows),
                    groups = Pack(digests.groups);
  stmt.BindBlobNoCopy(3, rowids);
  stmt.BindBlobNoCopy(4, rows);
  stmt.BindBlobNoCopy(5, groups);
  stmt.Step();
}

std::optional<std::pair<Hash128, RowDigests>> LoadAnyRecordDigests(TDatabase& db,
                                                                   const std::string& table) {
  if (!db.TableExists(kDigestTable)) return std::nullopt;
  // One column at a time, so that SQLite holds one large value in memory at once.
  auto column = [&](const char* name, auto take) {
    Statement stmt = db.Prepare(std::string("SELECT ") + name + " FROM " +
                                QuoteIdentifier(kDigestTable) + " WHERE \"table\" = ?1");
    stmt.BindText(1, table);
    if (!stmt.Step()) return false;
    take(stmt.ColumnBlob(0));
    return true;
  };
  Hash128 binding;
  RowDigests d;
  // This is the test for a missing row. The later calls of column ignore their result and leave it
  // to the length check at the end.
  if (!column("binding", [&](std::string_view b) { binding = Hash128::FromBytes(b); }))
    return std::nullopt;
  column("rowids", [&](std::string_view b) { d.rowids = RowidRuns::Unpack(b); });
  // The largest value goes straight into its vector.
  Statement size = db.Prepare("SELECT rowid, length(rows) FROM " + QuoteIdentifier(kDigestTable) +
                              " WHERE \"table\" = ?1");
  size.BindText(1, table);
  if (!size.Step()) return std::nullopt;
  // length() of a blob counts bytes: 800 of them make room for 100 digests.
  d.rows.resize(static_cast<size_t>(size.ColumnInt64(1)) / sizeof(std::uint64_t));
  if (!db.ReadBlob(kDigestTable, "rows", size.ColumnInt64(0), d.rows.data(),
                   d.rows.size() * sizeof(std::uint64_t)))
    return std::nullopt;
  column("groups", [&](std::string_view b) { d.groups = Unpack<std::uint32_t>(b); });
  // Empty groups mean that none were kept, and pass; otherwise there must be one per record, as
  // with the rowids.
  if (d.rows.size() != d.rowids.Size() || (!d.groups.empty() && d.groups.size() != d.rows.size()))
    return std::nullopt;
  return std::make_pair(binding, std::move(d));
}

void DropRecordDigests(TDatabase& db, const std::string& table) {
  // Made here, inside the import's transaction, so that a later store changes no schema.
  CreateDigestTable(db);
  Statement stmt =
      db.Prepare("DELETE FROM " + QuoteIdentifier(kDigestTable) + " WHERE \"table\" = ?1");
  stmt.BindText(1, table);
  stmt.Step();
}

bool UpdateRecordDigests(TDatabase& db, const std::string& table, const Hash128& binding,
                         const DigestComparison& found) {
  if (!db.TableExists(kDigestTable)) return false;
  Statement stmt = db.Prepare("SELECT rowid, binding FROM " + QuoteIdentifier(kDigestTable) +
                              " WHERE \"table\" = ?1");
  stmt.BindText(1, table);
  if (!stmt.Step() || Hash128::FromBytes(stmt.ColumnBlob(1)) != binding) return false;
  const std::int64_t rowid = stmt.ColumnInt64(0);
  // The rowid is already copied out, so the read can end before the blob writes begin.
  stmt.Reset();
  // A place becomes a byte offset: at 8 bytes each, the digest at place 5 starts at byte 40. Such
  // a write cannot change a blob's length, so it suits only an unchanged set of rowids.
  for (const auto& [at, row] : found.changed)
    if (!db.WriteBlob(kDigestTable, "rows", rowid, at * sizeof row, &row, sizeof row)) return false;
  for (const auto& [at, group] : found.regrouped)
    if (!db.WriteBlob(kDigestTable, "groups", rowid, at * sizeof group, &group, sizeof group))
      return false;
  return true;
}

std::optional<std::vector<RecordRun>> RecordsToReprove(const KindFacts& facts,
                                                       const RowDigests& before,
                                                       const DigestComparison& found) {
  // With 100 records, 12 changes still pass and 13 give nullopt; with fewer than 8 records the
  // limit is 0, so a single change already does.
  const size_t n = before.rows.size();
  // A body of blocks ends by its count of records, which a piece of it does not show.
  if (!found.same_rowids || facts.shape == BodyShape::kBlocks || !found.regrouped.empty() ||
      found.changed.size() > n / kMostChangedShare)
    return std::nullopt;
  std::vector<std::pair<size_t, size_t>> out;
  for (const auto& change : found.changed) {
    const size_t at = change.first;
    // Starts as the record alone, and the shapes below widen it. A numbered group spreads both
    // ways over neighbours with the same value in groups, so it is taken as one unbroken stretch.
    size_t first = at, last = at + 1;
    if (facts.shape == BodyShape::kGroups && facts.group_size > 0) {
      const size_t size = static_cast<size_t>(facts.group_size);
      // With groups of 4, place 6 and 7 records, first is 6 - 2 = 4 and last is min(7, 8) = 7, as
      // the last group may be short.
      first = at - at % size;
      last = std::min(n, first + size);
    } else if (facts.shape == BodyShape::kNumberedGroups) {
      // Without group digests the groups cannot be told apart.
      if (before.groups.size() != n) return std::nullopt;
      while (first > 0 && before.groups[first - 1] == before.groups[at]) --first;
      while (last < n && before.groups[last] == before.groups[at]) ++last;
    }
    // Ranges that overlap or touch become one: [4, 8) and [8, 12) give [4, 12). Only the last
    // range is looked at, so found.changed must come in ascending order of place.
    if (!out.empty() && first <= out.back().second)
      out.back().second = std::max(out.back().second, last);
    else
      out.emplace_back(first, last);
  }
  std::vector<RecordRun> runs;
  // last is exclusive, so the run ends at the rowid of last - 1. No changes leave the list empty,
  // which, unlike nullopt, means that nothing has to be read back.
  for (const auto& [first, last] : out)
    runs.push_back(RecordRun{before.rowids.At(first), before.rowids.At(last - 1), last - first});
  return runs;
}

}  // namespace vorn::host
