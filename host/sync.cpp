#include "host/sync.h"

#include <filesystem>

#include "host/phase_timings.h"
#include "host/record_digests.h"
#include "host/table_fingerprint.h"
#include "platform/db/transaction.h"
#include "platform/exceptions.h"
#include "platform/os/path.h"

namespace vorn::host {

namespace {

// True while connection `db` sees the table as `seen` found it under schema version `schema`: the
// same record, counter, triggers and schema, so the same rows.
bool Unmoved(TDatabase& db, const SyncRecord& seen, std::int64_t schema) {
  const std::optional<SyncRecord> r = LoadSyncRecord(db, seen.table);
  return r && r->id == seen.id && r->dat_path == seen.dat_path &&
         r->file.stamp == seen.file.stamp && r->file.hash == seen.file.hash &&
         r->table_sql == seen.table_sql && r->changes == seen.changes &&
         r->synced_changes == seen.synced_changes && SchemaVersion(db) == schema &&
         ChangeTriggersIntact(db, seen.id, seen.table);
}

// True when the record's counter and triggers vouch for the rows: they, the table's definition and
// the schema are as the last sync left them. Another tool can put triggers back as they were, but
// not the schema version, which any change of the schema moves on. False says nothing either way.
bool CounterVouches(TDatabase& db, const SyncRecord& r) {
  return r.synced_changes >= 0 && r.changes == r.synced_changes && r.schema_version &&
         *r.schema_version != kUnsealed && *r.schema_version == SchemaVersion(db) &&
         !r.table_sql.empty() && TableSql(db, r.table) == r.table_sql &&
         ChangeTriggersIntact(db, r.id, r.table);
}

// True when the table's rows in the record's columns differ from what the record vouches for.
// With `db_path`, the rows are read by several connections at once where each sees what `db`
// sees; else, or where one does not, by `db` alone.
bool TableChangedSince(TDatabase& db, const SyncRecord& r, const std::string* db_path = nullptr) {
  if (TableSql(db, r.table).empty()) return true;
  if (CounterVouches(db, r)) return false;
  if (!r.table_hash) return true;
  try {
    if (db_path != nullptr) {
      std::optional<Hash128> hash;
      try {
        const std::int64_t schema = SchemaVersion(db);
        hash = ParallelTableFingerprint(
            *db_path, r.table, r.columns, [&](TDatabase& c) { return Unmoved(c, r, schema); },
            /*beside=*/false);
      } catch (const std::exception&) {
        // No other connection to be had (read-only media, no threads): `db` reads alone.
      }
      if (hash) return *hash != *r.table_hash;
    }
    return TableFingerprint(db, r.table, r.columns) != *r.table_hash;
  } catch (const EDatabaseError&) {
    return true;  // a column the record covers is gone
  }
}

// The record as it stands for the file at `dat_path` now, and whether the file is unchanged since.
// A pending export whose content the file holds stands for the record it would have kept: the
// rows it was written from decide by their fingerprint, as no counter was set for them.
struct Judged {
  SyncRecord record;
  bool file_same = false;
};

Judged Judge(const SyncRecord& r, const std::string& dat_path) {
  if (r.pending) {
    FileState noted;
    noted.stamp.mtime_ns = -1;  // no stamp was taken: the content decides
    noted.hash = r.pending->hash;
    noted.lines = r.pending->lines;
    if (FileUnchanged(dat_path, noted)) {
      Judged j{r, true};
      j.record.file = noted;
      j.record.table_hash = r.pending->table_hash;
      j.record.columns = r.pending->columns;
      j.record.synced_changes = -1;
      j.record.proof.reset();
      j.record.proven_hash.reset();
      return j;
    }
  }
  return {r, FileUnchanged(dat_path, r.file)};
}

bool Bound(const SyncRecord& r, const std::string& db_path, const std::string& dat_path) {
  return r.dat_path == KeptPath(db_path, dat_path);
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

SyncCheck CheckSync(TDatabase* db, const std::string& db_path, const std::string& table,
                    const std::string& dat_path, const std::vector<std::string>& columns,
                    const SameContent& same_content, SyncFocus focus) {
  SyncCheck check;
  if (db != nullptr) check.record = LoadSyncRecord(*db, table);
  if (!StatFile(dat_path)) {
    check.state = SyncState::kFileMissing;
    return check;
  }
  const SyncRecord* r = check.record ? &*check.record : nullptr;
  if (r == nullptr || !Bound(*r, db_path, dat_path) || TableSql(*db, table).empty()) {
    check.state = SyncState::kNeverImported;
    return check;
  }
  // An import's guard needs the file only when the table changed (the import reads the file
  // anyway). A pending export decides which record stands, so with one the file comes first.
  if (focus == SyncFocus::kTable && !r->pending) {
    SyncRecord now = *r;
    if (!now.columns.empty()) now.columns = columns;
    if (!TableChangedSince(*db, now)) {
      check.state = SyncState::kInSync;
      return check;
    }
  }
  Judged j = Judge(*r, dat_path);
  // A record of the written columns takes them where they stand now (a record kept before it
  // knew them takes every column).
  if (!j.record.columns.empty()) j.record.columns = columns;
  const bool file = !j.file_same;
  // Outside an import's guard, which holds the database for writing, the rows are read in parallel.
  const bool rows =
      (focus != SyncFocus::kFile || file) &&
      TableChangedSince(*db, j.record, focus != SyncFocus::kTable ? &db_path : nullptr);
  if (focus == SyncFocus::kTable && !rows) {
    check.state = SyncState::kInSync;
    return check;
  }
  if (file && same_content && same_content()) {
    check.state = SyncState::kInSync;
    return check;
  }
  check.state = file && rows ? SyncState::kBothChanged
                : file       ? SyncState::kFileChanged
                : rows       ? SyncState::kTableChanged
                             : SyncState::kInSync;
  return check;
}

std::optional<std::string> BoundElsewhere(TDatabase& db, const std::string& db_path,
                                          const std::string& table, const std::string& dat_path) {
  const std::optional<SyncRecord> r = LoadSyncRecord(db, table);
  if (!r || Bound(*r, db_path, dat_path) || TableSql(db, table).empty()) return std::nullopt;
  Statement rows = db.Prepare("SELECT 1 FROM " + QuoteIdentifier(table) + " LIMIT 1");
  if (!rows.Step()) return std::nullopt;  // an empty table takes its first file
  namespace fs = std::filesystem;
  const fs::path kept = os::FsPath(r->dat_path);
  if (kept.is_absolute()) return os::Utf8Path(kept);
  return os::Utf8Path((fs::absolute(os::FsPath(db_path)).parent_path() / kept).lexically_normal());
}

bool BoundTo(TDatabase& db, const std::string& db_path, const std::string& table,
             const std::string& dat_path) {
  const std::optional<SyncRecord> r = LoadSyncRecord(db, table);
  return r && Bound(*r, db_path, dat_path);
}

bool ExportBinds(TDatabase& db, const std::string& db_path, const std::string& table,
                 const std::string& dat_path) {
  const std::optional<SyncRecord> r = LoadSyncRecord(db, table);
  return !r || Bound(*r, db_path, dat_path);
}

void BeforeImport(TDatabase& db, const std::string& table) {
  if (const std::optional<SyncRecord> r = LoadSyncRecord(db, table)) DropChangeTriggers(db, r->id);
  DropChangeTriggersOn(db, table);
}

void RecordImport(TDatabase& db, const std::string& db_path, const std::string& table,
                  const std::string& dat_path, const FileState& file, const std::string& encoding,
                  const std::optional<Hash128>& proof, const std::vector<std::string>& columns,
                  const std::optional<Hash128>& table_hash, const RowDigests* digests) {
  SyncRecord r;
  r.table_hash = table_hash;
  if (proof && table_hash) r.proven_hash = table_hash;
  // The proof counts once FingerprintImport has named the rows it holds for.
  r.proof = proof;
  r.table = SchemaName(db, table);
  r.dat_path = KeptPath(db_path, dat_path);
  r.file = file;
  r.encoding = encoding;
  r.table_sql = TableSql(db, table);
  r.columns = columns;
  r.schema_version = kUnsealed;
  r.changes = 0;
  r.synced_changes = 0;
  CreateChangeTriggers(db, StoreSyncRecord(db, r), r.table);
  DropRecordDigests(db, table);
  if (proof && table_hash && digests != nullptr)
    StoreRecordDigests(db, table, DigestBinding(*proof, columns), *digests);
}

void FingerprintImport(TDatabase& db, const std::string& db_path, const std::string& table,
                       const std::string& group_column) {
  std::optional<SyncRecord> committed;
  std::int64_t schema = 0;
  {
    const Transaction read(db, TTransactionKind::kRead);
    committed = LoadSyncRecord(db, table);
    if (!committed || committed->table_hash) return;
    // A change between the two looks shows in Unmoved below.
    schema = SchemaVersion(db);
  }
  const PhaseTimer timer("fingerprint after the commit");
  RowDigests digests;
  DigestWork work;
  work.collect = &digests;
  work.group_column = group_column;
  const std::optional<Hash128> hash = ParallelTableFingerprint(
      db_path, table, committed->columns,
      [&](TDatabase& c) { return Unmoved(c, *committed, schema); }, /*beside=*/false,
      committed->proof ? &work : nullptr);
  if (!hash) return;
  Transaction write(db, TTransactionKind::kWaitingWriter);
  if (Unmoved(db, *committed, schema)) {
    SyncRecord r = *committed;
    r.table_hash = hash;
    if (r.proof) r.proven_hash = hash;
    StoreSyncRecord(db, r);
    if (r.proof) StoreRecordDigests(db, table, DigestBinding(*r.proof, r.columns), digests);
  }
  write.Commit();
}

const std::optional<Hash128>& ExportSnapshot::TableHash() {
  if (pending_hash.valid()) table_hash = pending_hash.get();
  return table_hash;
}

ExportSnapshot TakeExportSnapshot(TDatabase& db, const std::string& db_path,
                                  const std::string& table, const std::vector<std::string>& columns,
                                  const std::string& group_column) {
  ExportSnapshot s;
  s.table_sql = TableSql(db, table);
  s.columns = columns;
  const std::optional<SyncRecord> r = LoadSyncRecord(db, table);
  if (r && r->table_hash && !r->columns.empty() && CounterVouches(db, *r)) {
    // The rows are those the record's fingerprint was taken of.
    s.changes = r->changes;
    s.table_hash = r->table_hash;
  } else if (r && ChangeTriggersIntact(db, r->id, r->table)) {
    s.changes = r->changes;
    // The same walk finds the records changed since their text was last proven.
    if (std::optional<std::pair<Hash128, RowDigests>> kept = LoadAnyRecordDigests(db, table)) {
      s.digests = std::make_shared<DigestState>();
      s.digests->binding = kept->first;
      s.digests->before = std::move(kept->second);
      s.digests->found.same_rowids = false;  // until the walk has compared every row
    }
    // The counter and the schema tell the other connections whether they see the rows this one
    // sees.
    s.pending_hash = std::async(
        std::launch::async, [db_path, table, columns, seen = *r, schema = SchemaVersion(db),
                             state = s.digests, group_column] {
          DigestWork work;
          if (state) {
            work.against = &state->before;
            work.found = &state->found;
            work.group_column = group_column;
          }
          return ParallelTableFingerprint(
              db_path, table, columns, [&](TDatabase& c) { return Unmoved(c, seen, schema); },
              /*beside=*/true, state ? &work : nullptr);
        });
  } else {
    s.table_hash = TableFingerprint(db, table, columns);
  }
  return s;
}

std::optional<std::vector<RecordRun>> ChangedRecords(ExportSnapshot& snapshot,
                                                     const KindFacts& facts, const Hash128& key) {
  if (!snapshot.digests || snapshot.digests->binding != DigestBinding(key, snapshot.columns))
    return std::nullopt;
  // A fingerprint that could not be read (the rows moved meanwhile) found nothing to go by.
  if (!snapshot.TableHash()) return std::nullopt;
  return RecordsToReprove(facts, snapshot.digests->before, snapshot.digests->found);
}

bool ExportProven(TDatabase& db, const std::string& table, const Hash128& key) {
  const std::optional<SyncRecord> r = LoadSyncRecord(db, table);
  return r && r->proof && *r->proof == key && r->table_hash && r->proven_hash &&
         *r->proven_hash == *r->table_hash && CounterVouches(db, *r);
}

void NoteExport(TDatabase& db, const std::string& table, ExportSnapshot& snapshot,
                const FileState& file) {
  StorePendingExport(db, table,
                     PendingExport{file.hash, file.lines.value_or(Hash128()), snapshot.TableHash(),
                                   snapshot.columns});
}

void DropExportNote(TDatabase& db, const std::string& table) {
  StorePendingExport(db, table, std::nullopt);
}

namespace {

// Whether keeping `next` would leave `kept` as it is, in what it vouches for: the same file, rows,
// proof and counter, sealed at the schema as it is now, with no export noted as pending. A stamp
// kept untrusted (its content decides) stays as good as a trusted one of the same file.
bool KeepsRecord(TDatabase& db, const SyncRecord& kept, const SyncRecord& next) {
  return NamesSameFile(kept.file.stamp, next.file.stamp) && kept.table == next.table &&
         kept.dat_path == next.dat_path && kept.file.hash == next.file.hash &&
         kept.file.lines == next.file.lines && kept.encoding == next.encoding &&
         kept.table_sql == next.table_sql && kept.columns == next.columns &&
         kept.table_hash == next.table_hash && kept.proof == next.proof &&
         kept.proven_hash == next.proven_hash && kept.changes == next.changes &&
         kept.synced_changes == next.synced_changes && !kept.pending &&
         kept.schema_version == SchemaVersion(db);
}

}  // namespace

void RecordExport(TDatabase& db, const std::string& db_path, const std::string& table,
                  const std::string& dat_path, ExportSnapshot& snapshot, const FileState& file) {
  const std::optional<SyncRecord> now = LoadSyncRecord(db, table);
  SyncRecord r;
  r.table = SchemaName(db, table);
  // The file keeps the encoding its import read it in.
  if (now) r.encoding = now->encoding;
  r.dat_path = KeptPath(db_path, dat_path);
  r.file = file;
  r.table_sql = snapshot.table_sql;
  r.columns = snapshot.columns;
  r.schema_version = kUnsealed;
  r.table_hash = snapshot.TableHash();
  if (r.table_hash && snapshot.proof) {
    r.proof = snapshot.proof;
    r.proven_hash = r.table_hash;
    // The kept digests follow the rows just proven, where the walk beside found every change.
    const std::shared_ptr<DigestState>& d = snapshot.digests;
    if (d && d->found.same_rowids &&
        d->binding == DigestBinding(*snapshot.proof, snapshot.columns) &&
        !UpdateRecordDigests(db, table, d->binding, d->found))
      DropRecordDigests(db, table);
  }
  const bool counting = now && snapshot.changes && ChangeTriggersIntact(db, now->id, now->table);
  if (counting) {
    // Rows written since the snapshot have moved the counter past the value kept here.
    r.changes = now->changes;
    r.synced_changes = *snapshot.changes;
    // An export into a file that held its text already, of rows the record vouches for, leaves the
    // database as it is: nothing is written, and no commit waits for the disk.
    if (!KeepsRecord(db, *now, r)) StoreSyncRecord(db, r);
    return;
  }
  // No counter ran while the file was written: the new one can vouch for the rows only if they
  // are still those the file was written from; otherwise the fingerprint decides.
  r.changes = 0;
  r.synced_changes =
      r.table_hash && TableFingerprint(db, table, r.columns) == *r.table_hash ? 0 : -1;
  CreateChangeTriggers(db, StoreSyncRecord(db, r), r.table);
}

}  // namespace vorn::host
