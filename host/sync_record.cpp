/*
 * Keeps one record per synchronised table in a table of the same database, and the triggers that
 * count changes to the rows. StoreSyncRecord comes first, because the id it returns names the
 * triggers and tells them which record to bump. Making or dropping triggers raises the schema
 * version, so SealSyncRecords has to run after the last of these changes. Later, LoadSyncRecord
 * gives back the counter and the stored hashes, and ChangeTriggersIntact tells whether the counter
 * could have missed a change.
 */
#include "host/sync_record.h"
#include "platform/os/path.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/classes.h"

namespace vorn::host {

namespace {

const char* const kTriggerEvents[] = {"insert", "update", "delete"};

// Id 7 and "insert" give vorn_sync_7_insert. DropChangeTriggersOn finds triggers by this shape, so
// its pattern must change along with it.
std::string TriggerName(std::int64_t id, const char* event) {
  return "vorn_sync_" + std::to_string(id) + "_" + event;
}

// ChangeTriggersIntact compares this text with the stored one, so a change of even a space makes
// existing triggers count as not intact. SQLite triggers fire per row: an UPDATE of 50 rows adds
// 50 to the counter.
std::string TriggerSql(std::int64_t id, const char* event, const std::string& table) {
  std::string upper;
  // Works for lower-case ASCII letters only, which is what kTriggerEvents holds.
  for (const char* c = event; *c != '\0'; ++c) upper += static_cast<char>(*c - 'a' + 'A');
  return "CREATE TRIGGER " + QuoteIdentifier(TriggerName(id, event)) + " AFTER " + upper + " ON " +
         QuoteIdentifier(table) + " BEGIN UPDATE " + QuoteIdentifier(kSyncTable) +
         " SET changes = changes + 1 WHERE id = " + std::to_string(id) + "; END";
}

// Columns added after the record table was first made; an older table gets them when a record
// is next kept, and reads as NULL (unknown) until then.
struct LaterColumn {
  const char* name;
  const char* type;
};
// The order fixes the column numbers in LoadSyncRecord, from 13 for proof to 21 for
// pending_columns, so a new entry belongs at the end.
constexpr LaterColumn kLaterColumns[] = {
    {"proof", "BLOB"},
    {"proven_hash", "BLOB"},
    {"columns", "BLOB"},
    {"schema_version", "INTEGER"},
    {"file_lines_hash", "BLOB"},
    {"pending_hash", "BLOB"},
    {"pending_lines_hash", "BLOB"},
    {"pending_table_hash", "BLOB"},
    {"pending_columns", "BLOB"},
};

// The columns the table has: those of a query of all of them, which the connection keeps. Run
// first, so that it was prepared for the schema as it is now, also after another connection's
// change.
std::vector<std::string> SyncColumns(TDatabase& db) {
  Statement stmt = db.Prepare("SELECT * FROM " + QuoteIdentifier(kSyncTable) + " LIMIT 0");
  stmt.Step();
  std::vector<std::string> present;
  for (int c = 0; c < stmt.ColumnCount(); ++c) present.push_back(stmt.ColumnName(c));
  return present;
}

void CreateSyncTable(TDatabase& db) {
  // A new table is made with every column at once: each column added later rebuilds the schema.
  const bool exists = db.TableExists(kSyncTable);
  // The closing bracket is left off so that the later columns can follow. StoreSyncRecord's ON
  // CONFLICT needs the UNIQUE on table_name, and NOCASE makes "Items" and "items" share one
  // record.
  std::string create = std::string("CREATE TABLE IF NOT EXISTS ") + QuoteIdentifier(kSyncTable) +
                       " (id INTEGER PRIMARY KEY, table_name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
                       " dat_path TEXT NOT NULL, file_size INTEGER NOT NULL,"
                       " file_mtime_ns INTEGER NOT NULL, file_ctime_ns INTEGER NOT NULL,"
                       " file_inode INTEGER NOT NULL, file_hash BLOB NOT NULL, encoding TEXT,"
                       " table_sql TEXT NOT NULL, table_hash BLOB,"
                       " changes INTEGER NOT NULL DEFAULT 0, synced_changes INTEGER NOT NULL";
  if (!exists) {
    for (const LaterColumn& c : kLaterColumns) create += std::string(", ") + c.name + " " + c.type;
    db.Execute(create + ")");
  }
  if (!exists) return;
  // Looked up once: each look at the table's columns reads all of them.
  const std::vector<std::string> present = SyncColumns(db);
  // Adding a column that is already there would be an error, so only the absent ones are added.
  for (const LaterColumn& c : kLaterColumns)
    if (std::none_of(present.begin(), present.end(),
                     [&](const std::string& name) { return SameText(name, c.name); }))
      db.Execute(std::string("ALTER TABLE ") + QuoteIdentifier(kSyncTable) + " ADD COLUMN " +
                 c.name + " " + c.type);
}

// The later column as a select list item: NULL where the table lacks it.
std::string LaterColumns(TDatabase& db) {
  const std::vector<std::string> present = SyncColumns(db);
  std::string out;
  for (const LaterColumn& c : kLaterColumns) {
    const bool has = std::find(present.begin(), present.end(), c.name) != present.end();
    // The NULL holds the column's place, so that the numbers in LoadSyncRecord are right for an
    // older table too.
    out += std::string(", ") + (has ? c.name : "NULL");
  }
  return out;
}

// Column names, each followed by a NUL (which no SQLite name holds).
std::string PackNames(const std::vector<std::string>& names) {
  // {"a", "bc"} becomes the five bytes a, NUL, b, c, NUL.
  std::string out;
  for (const std::string& n : names) {
    out += n;
    out += '\0';
  }
  return out;
}

// Reverses PackNames: in "a\0bc\0" the NULs at 1 and 4 end "a" and "bc", and the search from 5
// finds no more. Empty input gives no names, and a tail without its NUL is dropped.
std::vector<std::string> UnpackNames(std::string_view packed) {
  std::vector<std::string> out;
  for (size_t start = 0, end; (end = packed.find('\0', start)) != std::string_view::npos;
       start = end + 1)
    out.emplace_back(packed.substr(start, end - start));
  return out;
}

// An unknown hash is kept as NULL, which HashColumn turns back into nullopt, so it is never
// mistaken for a hash value.
void BindHash(Statement& stmt, int param, const std::optional<Hash128>& hash) {
  if (hash)
    stmt.BindBlob(param, hash->Bytes());
  else
    stmt.BindNull(param);
}

std::optional<Hash128> HashColumn(const Statement& stmt, int column) {
  if (stmt.IsNull(column)) return std::nullopt;
  return Hash128::FromBytes(stmt.ColumnBlob(column));
}

}  // namespace

std::optional<SyncRecord> LoadSyncRecord(TDatabase& db, const std::string& table) {
  // Preparing a query on a table that does not exist would fail, and no table simply means no
  // record.
  if (!db.TableExists(kSyncTable)) return std::nullopt;
  Statement stmt = db.Prepare(
      "SELECT id, table_name, dat_path, file_size, file_mtime_ns, file_ctime_ns, file_inode,"
      " file_hash, encoding, table_sql, table_hash, changes, synced_changes" +
      LaterColumns(db) + " FROM " + QuoteIdentifier(kSyncTable) + " WHERE table_name = ?1");
  stmt.BindText(1, table);
  if (!stmt.Step()) return std::nullopt;
  SyncRecord r;
  r.id = stmt.ColumnInt64(0);
  r.table = stmt.ColumnText(1);
  r.dat_path = stmt.ColumnText(2);
  r.file.stamp = {stmt.ColumnInt64(3), stmt.ColumnInt64(4), stmt.ColumnInt64(5),
                  stmt.ColumnInt64(6)};
  r.file.hash = Hash128::FromBytes(stmt.ColumnBlob(7));
  r.encoding = stmt.ColumnText(8);
  r.table_sql = stmt.ColumnText(9);
  r.table_hash = HashColumn(stmt, 10);
  r.changes = stmt.ColumnInt64(11);
  r.synced_changes = stmt.ColumnInt64(12);
  r.proof = HashColumn(stmt, 13);
  r.proven_hash = HashColumn(stmt, 14);
  r.columns = UnpackNames(stmt.ColumnBlob(15));
  if (!stmt.IsNull(16)) r.schema_version = stmt.ColumnInt64(16);
  r.file.lines = HashColumn(stmt, 17);
  // pending_hash alone decides whether an export was noted; StorePendingExport writes or clears
  // the four pending columns together.
  if (const std::optional<Hash128> pending = HashColumn(stmt, 18)) {
    const std::optional<Hash128> lines = HashColumn(stmt, 19);
    r.pending = PendingExport{*pending, lines.value_or(Hash128()), HashColumn(stmt, 20),
                              UnpackNames(stmt.ColumnBlob(21))};
  }
  return r;
}

// Inserts the record, or updates the one of that table name. The update keeps the row's id, so
// triggers already made under it still reach the record. `r.id` and `r.pending` are not read: the
// id returned is the database's, and whatever was pending is cleared.
std::int64_t StoreSyncRecord(TDatabase& db, const SyncRecord& r) {
  CreateSyncTable(db);
  Statement stmt = db.Prepare(
      std::string("INSERT INTO ") + QuoteIdentifier(kSyncTable) +
      " (table_name, dat_path, file_size, file_mtime_ns, file_ctime_ns, file_inode, file_hash,"
      " encoding, table_sql, table_hash, changes, synced_changes, proof, proven_hash, columns,"
      " schema_version, file_lines_hash, pending_hash, pending_lines_hash, pending_table_hash,"
      " pending_columns)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17,"
      " NULL, NULL, NULL, NULL)"
      " ON CONFLICT (table_name) DO UPDATE SET table_name = excluded.table_name,"
      " dat_path = excluded.dat_path,"
      " file_size = excluded.file_size, file_mtime_ns = excluded.file_mtime_ns,"
      " file_ctime_ns = excluded.file_ctime_ns, file_inode = excluded.file_inode,"
      " file_hash = excluded.file_hash, encoding = excluded.encoding,"
      " table_sql = excluded.table_sql, table_hash = excluded.table_hash,"
      " changes = excluded.changes, synced_changes = excluded.synced_changes,"
      " proof = excluded.proof, proven_hash = excluded.proven_hash, columns = excluded.columns,"
      " schema_version = excluded.schema_version, file_lines_hash = excluded.file_lines_hash,"
      " pending_hash = NULL, pending_lines_hash = NULL, pending_table_hash = NULL,"
      " pending_columns = NULL"
      " RETURNING id");
  stmt.BindText(1, r.table);
  stmt.BindText(2, r.dat_path);
  stmt.BindInt64(3, r.file.stamp.size);
  stmt.BindInt64(4, r.file.stamp.mtime_ns);
  stmt.BindInt64(5, r.file.stamp.ctime_ns);
  stmt.BindInt64(6, r.file.stamp.inode);
  stmt.BindBlob(7, r.file.hash.Bytes());
  if (r.encoding.empty())
    stmt.BindNull(8);
  else
    stmt.BindText(8, r.encoding);
  stmt.BindText(9, r.table_sql);
  BindHash(stmt, 10, r.table_hash);
  stmt.BindInt64(11, r.changes);
  stmt.BindInt64(12, r.synced_changes);
  BindHash(stmt, 13, r.proof);
  BindHash(stmt, 14, r.proven_hash);
  if (r.columns.empty())
    stmt.BindNull(15);
  else
    stmt.BindBlob(15, PackNames(r.columns));
  if (r.schema_version)
    stmt.BindInt64(16, *r.schema_version);
  else
    stmt.BindNull(16);
  BindHash(stmt, 17, r.file.lines);
  // RETURNING yields a row for an insert and for an update alike, so no row means that nothing was
  // kept.
  if (!stmt.Step()) db.Fail("cannot keep the sync record of " + QuoteIdentifier(r.table));
  const std::int64_t id = stmt.ColumnInt64(0);
  // Runs the statement to its end. The id is read before this, while the row is still current.
  stmt.Step();
  return id;
}

// Notes a pending export, or clears the note when `pending` is nullopt. It only updates: without a
// record for `table` nothing is stored.
void StorePendingExport(TDatabase& db, const std::string& table,
                        const std::optional<PendingExport>& pending) {
  // Also gives an older table the pending columns, which the UPDATE names.
  CreateSyncTable(db);
  Statement stmt = db.Prepare(std::string("UPDATE ") + QuoteIdentifier(kSyncTable) +
                              " SET pending_hash = ?2, pending_lines_hash = ?3,"
                              " pending_table_hash = ?4, pending_columns = ?5"
                              " WHERE table_name = ?1");
  stmt.BindText(1, table);
  if (pending) {
    stmt.BindBlob(2, pending->hash.Bytes());
    stmt.BindBlob(3, pending->lines.Bytes());
    BindHash(stmt, 4, pending->table_hash);
    stmt.BindBlob(5, PackNames(pending->columns));
  } else {
    for (int i = 2; i <= 5; ++i) stmt.BindNull(i);
  }
  stmt.Step();
}

// SQLite raises this number with each change of the schema, the creation or drop of a trigger
// included.
std::int64_t SchemaVersion(TDatabase& db) {
  Statement stmt = db.Prepare("PRAGMA schema_version");
  return stmt.Step() ? stmt.ColumnInt64(0) : 0;
}

// Moves to the current version the records marked kUnsealed and those that stood at `start`. With
// start 40 and a version of 46 now, a record at 40 goes to 46, while one at 38 stays, since it was
// out of date before and must still show that. A NULL version matches neither test and stays NULL.
void SealSyncRecords(TDatabase& db, std::int64_t start) {
  if (!db.TableExists(kSyncTable) || !db.HasColumn(kSyncTable, "schema_version")) return;
  const std::int64_t now = SchemaVersion(db);
  // The IS NOT test spares a write to rows that already hold the current version.
  Statement stmt = db.Prepare(std::string("UPDATE ") + QuoteIdentifier(kSyncTable) +
                              " SET schema_version = ?1 WHERE (schema_version = ?2 OR"
                              " schema_version = ?3) AND schema_version IS NOT ?1");
  stmt.BindInt64(1, now);
  stmt.BindInt64(2, kUnsealed);
  stmt.BindInt64(3, start);
  stmt.Step();
}

// Gives the table's name as the schema spells it: "items" becomes "Items" if it was created so. A
// name that is not there comes back as given.
std::string SchemaName(TDatabase& db, const std::string& table) {
  Statement stmt = db.Prepare(
      "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
  stmt.BindText(1, table);
  return stmt.Step() ? stmt.ColumnText(0) : table;
}

// The definition as SQLite keeps it, or an empty string when there is no such table.
std::string TableSql(TDatabase& db, const std::string& table) {
  Statement stmt =
      db.Prepare("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
  stmt.BindText(1, table);
  return stmt.Step() ? stmt.ColumnText(0) : std::string();
}

// Clears the way twice: by id, for triggers of this record on whatever table they sit, and by
// table, for those left there under another id. The first would clash with the new names, the
// second would go on bumping another record.
void CreateChangeTriggers(TDatabase& db, std::int64_t id, const std::string& table) {
  DropChangeTriggers(db, id);
  DropChangeTriggersOn(db, table);
  for (const char* event : kTriggerEvents) db.Execute(TriggerSql(id, event, table));
}

void DropChangeTriggers(TDatabase& db, std::int64_t id) {
  // Looked up first: a DROP of a trigger that is not there is still parsed, and counts as a change
  // of the schema for the statements the connection keeps.
  Statement find =
      db.Prepare("SELECT 1 FROM sqlite_schema WHERE type = 'trigger' AND name = ?1 COLLATE NOCASE");
  for (const char* event : kTriggerEvents) {
    const std::string name = TriggerName(id, event);
    find.BindText(1, name);
    const bool there = find.Step();
    // The statement must be reset before the next name can be bound, and this way it is not left
    // open across the DROP.
    find.Reset();
    if (there) db.Execute("DROP TRIGGER IF EXISTS " + QuoteIdentifier(name));
  }
}

void DropChangeTriggersOn(TDatabase& db, const std::string& table) {
  // In GLOB, unlike LIKE, the underscore stands for itself, and at least one digit must follow the
  // prefix, so triggers with other names are left alone.
  Statement stmt = db.Prepare(
      "SELECT name FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE "
      "AND name GLOB 'vorn_sync_[0-9]*_*'");
  stmt.BindText(1, table);
  // The names are gathered before the first DROP, because the query reads the very schema that the
  // drops change.
  std::vector<std::string> names;
  while (stmt.Step()) names.push_back(stmt.ColumnText(0));
  for (const std::string& name : names) db.Execute("DROP TRIGGER " + QuoteIdentifier(name));
}

// True only when all three triggers are on the table with exactly the text TriggerSql gives. That
// text holds the table's name, so `table` must be spelled as it was when they were created,
// although the lookup ignores case.
bool ChangeTriggersIntact(TDatabase& db, std::int64_t id, const std::string& table) {
  Statement stmt = db.Prepare(
      "SELECT sql FROM sqlite_schema WHERE type = 'trigger' AND name = ?1 AND tbl_name = ?2 "
      "COLLATE NOCASE");
  for (const char* event : kTriggerEvents) {
    stmt.Reset();
    stmt.BindText(1, TriggerName(id, event));
    stmt.BindText(2, table);
    if (!stmt.Step() || stmt.ColumnTextView(0) != TriggerSql(id, event, table)) return false;
  }
  return true;
}

// Gives the file's path relative to the database's folder, so that the two can be moved together:
// /p/db/x.db and /p/dat/a.dat give ../dat/a.dat. Weakly canonical paths resolve links, yet allow a
// file that does not exist.
std::string KeptPath(const std::string& db_path, const std::string& dat_path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dat = fs::weakly_canonical(fs::absolute(os::FsPath(dat_path)), ec);
  const fs::path dir = fs::weakly_canonical(fs::absolute(os::FsPath(db_path)), ec).parent_path();
  if (ec) return os::Utf8Path(fs::absolute(os::FsPath(dat_path)).lexically_normal());
  const fs::path rel = dat.lexically_relative(dir);
  // The relative path is empty when there is none, as between two Windows drives; the absolute
  // path is kept then.
  return os::Utf8Path(rel.empty() ? dat : rel);
}

}  // namespace vorn::host
