#include "host/sync.h"

#include "host/table_fingerprint.h"

namespace vorn::host {

namespace {

// True while connection `db` sees the table as `seen` found it: the same record, counter and
// triggers, so the same rows.
bool Unmoved(TDatabase& db, const SyncRecord& seen) {
  const std::optional<SyncRecord> r = LoadSyncRecord(db, seen.table);
  return r && r->id == seen.id && r->dat_path == seen.dat_path &&
         r->file.stamp == seen.file.stamp && r->file.hash == seen.file.hash &&
         r->table_sql == seen.table_sql && r->changes == seen.changes &&
         r->synced_changes == seen.synced_changes && ChangeTriggersIntact(db, seen.id, seen.table);
}

// True when the record's counter and triggers vouch for the rows: they are as the last sync left
// them. False says nothing either way.
bool CounterVouches(TDatabase& db, const SyncRecord& r) {
  return r.synced_changes >= 0 && r.changes == r.synced_changes &&
         TableSql(db, r.table) == r.table_sql && !r.table_sql.empty() &&
         ChangeTriggersIntact(db, r.id, r.table);
}

}  // namespace

const char* SyncStateText(SyncState state) {
  switch (state) {
    case SyncState::kInSync:
      return "in sync";
    case SyncState::kTableChanged:
      return "table changed";
    case SyncState::kFileChanged:
      return "file changed";
    case SyncState::kBothChanged:
      return "both changed";
    case SyncState::kNeverImported:
      return "never imported";
    case SyncState::kFileMissing:
      return "file missing";
  }
  return "?";
}

bool TableChangedSince(TDatabase& db, const SyncRecord& r) {
  if (TableSql(db, r.table).empty()) return true;
  if (CounterVouches(db, r)) return false;
  return !r.table_hash || TableFingerprint(db, r.table) != *r.table_hash;
}

bool FileChangedSince(const std::string& db_path, const std::string& dat_path,
                      const SyncRecord& r) {
  if (r.dat_path != KeptPath(db_path, dat_path)) return false;  // another file: never synchronised
  if (!StatFile(dat_path)) return false;                        // nothing to overwrite
  return !FileUnchanged(dat_path, r.file);
}

SyncCheck CheckSync(TDatabase* db, const std::string& db_path, const std::string& table,
                    const std::string& dat_path) {
  SyncCheck check;
  if (db != nullptr) check.record = LoadSyncRecord(*db, table);
  if (!StatFile(dat_path)) {
    check.state = SyncState::kFileMissing;
    return check;
  }
  const SyncRecord* r = check.record ? &*check.record : nullptr;
  if (r == nullptr || r->dat_path != KeptPath(db_path, dat_path) || TableSql(*db, table).empty()) {
    check.state = SyncState::kNeverImported;
    return check;
  }
  const bool file = !FileUnchanged(dat_path, r->file);
  const bool rows = TableChangedSince(*db, *r);
  check.state = file && rows ? SyncState::kBothChanged
                : file       ? SyncState::kFileChanged
                : rows       ? SyncState::kTableChanged
                             : SyncState::kInSync;
  return check;
}

void BeforeImport(TDatabase& db, const std::string& table) {
  if (const std::optional<SyncRecord> r = LoadSyncRecord(db, table)) DropChangeTriggers(db, r->id);
  DropChangeTriggersOn(db, table);
}

void RecordImport(TDatabase& db, const std::string& db_path, const std::string& table,
                  const std::string& dat_path, const FileState& file, const std::string& encoding,
                  const std::optional<Hash128>& proof) {
  SyncRecord r;
  // The proof counts once FingerprintImport has named the rows it holds for.
  r.proof = proof;
  r.table = table;
  r.dat_path = KeptPath(db_path, dat_path);
  r.file = file;
  r.encoding = encoding;
  r.table_sql = TableSql(db, table);
  r.changes = 0;
  r.synced_changes = 0;
  CreateChangeTriggers(db, StoreSyncRecord(db, r), table);
}

void FingerprintImport(TDatabase& db, const std::string& db_path, const std::string& table) {
  const std::optional<SyncRecord> committed = LoadSyncRecord(db, table);
  if (!committed || committed->table_hash) return;
  const std::optional<Hash128> hash = ParallelTableFingerprint(
      db_path, table, [&](TDatabase& c) { return Unmoved(c, *committed); }, /*beside=*/false);
  if (!hash) return;
  // BEGIN IMMEDIATE as SQL waits for the connection's busy timeout, where Transaction would not.
  db.Execute("BEGIN IMMEDIATE");
  try {
    if (Unmoved(db, *committed)) {
      SyncRecord r = *committed;
      r.table_hash = hash;
      if (r.proof) r.proven_hash = hash;
      StoreSyncRecord(db, r);
    }
    db.Commit();
  } catch (...) {
    db.Rollback();
    throw;
  }
}

ExportSnapshot TakeExportSnapshot(TDatabase& db, const std::string& db_path,
                                  const std::string& table) {
  ExportSnapshot s;
  s.table_sql = TableSql(db, table);
  const std::optional<SyncRecord> r = LoadSyncRecord(db, table);
  if (r && r->table_hash && CounterVouches(db, *r)) {
    // The rows are those the record's fingerprint was taken of.
    s.changes = r->changes;
    s.table_hash = r->table_hash;
  } else if (r && ChangeTriggersIntact(db, r->id, table)) {
    s.changes = r->changes;
    // The counter tells the other connections whether they see the rows this one sees.
    s.pending_hash = std::async(std::launch::async, [db_path, table, seen = *r] {
      return ParallelTableFingerprint(db_path, table,
                                      [&](TDatabase& c) { return Unmoved(c, seen); });
    });
  } else {
    s.table_hash = TableFingerprint(db, table);
  }
  return s;
}

bool ExportProven(TDatabase& db, const std::string& table, const Hash128& key) {
  const std::optional<SyncRecord> r = LoadSyncRecord(db, table);
  return r && r->proof && *r->proof == key && r->table_hash && r->proven_hash &&
         *r->proven_hash == *r->table_hash && CounterVouches(db, *r);
}

void RecordExport(TDatabase& db, const std::string& db_path, const std::string& table,
                  const std::string& dat_path, ExportSnapshot& snapshot, const FileState& file) {
  const std::optional<SyncRecord> now = LoadSyncRecord(db, table);
  SyncRecord r;
  r.table = table;
  // The file keeps the encoding its import read it in.
  if (now) r.encoding = now->encoding;
  r.dat_path = KeptPath(db_path, dat_path);
  r.file = file;
  r.table_sql = snapshot.table_sql;
  r.table_hash = snapshot.pending_hash.valid() ? snapshot.pending_hash.get() : snapshot.table_hash;
  if (r.table_hash && snapshot.proof) {
    r.proof = snapshot.proof;
    r.proven_hash = r.table_hash;
  }
  const bool counting = now && snapshot.changes && ChangeTriggersIntact(db, now->id, table);
  if (counting) {
    // Rows written since the snapshot have moved the counter past the value kept here.
    r.changes = now->changes;
    r.synced_changes = *snapshot.changes;
    StoreSyncRecord(db, r);
    return;
  }
  // No counter ran while the file was written: the new one can vouch for the rows only if they
  // are still those the file was written from; otherwise the fingerprint decides.
  r.changes = 0;
  r.synced_changes = r.table_hash && TableFingerprint(db, table) == *r.table_hash ? 0 : -1;
  CreateChangeTriggers(db, StoreSyncRecord(db, r), table);
}

}  // namespace vorn::host
