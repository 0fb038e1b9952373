#include "cli/sync_commands.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "cli/sections_store.h"
#include "host/diff.h"
#include "host/encoding.h"
#include "host/records.h"
#include "host/sync_record.h"
#include "platform/db/memory_data_set.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"
#include "platform/sysutils.h"

namespace vorn::cli {

namespace {

std::string Suggest(const SyncTarget& t, const char* command, bool force = false) {
  // Double quotes around it: the arguments may hold a shell's single quotes.
  return std::string("\"vorn ") + command + " " + t.arguments + (force ? " --force\"" : "\"");
}

// A read-only look at the database: nullptr when there is no database file.
TDatabase* OpenForReading(TDatabase& db, const std::string& path) {
  if (!PathExists(path)) return nullptr;
  db.DatabaseName = path;
  db.CreateIfMissing = false;
  db.BusyTimeout = 5000;
  db.Open();
  // One snapshot for the whole look; the connection rolls it back when it closes.
  db.Begin(TTransactionKind::kRead);
  return &db;
}

}  // namespace

SyncTarget TargetOf(const Options& o, const Kind& kind) {
  SyncTarget t;
  t.kind = &kind;
  t.dat = o.dat;
  t.db = o.db;
  t.table = TableFor(o, kind);
  t.arguments = ShellWord(o.kind) + " " + ShellWord(o.dat);
  if (o.db != Options().db) t.arguments += " --db " + ShellWord(o.db);
  if (!o.table.empty()) t.arguments += " --table " + ShellWord(o.table);
  if (o.package != Options().package) t.arguments += " --package " + ShellWord(o.package);
  t.force = o.force;
  t.encoding = o.encoding;
  return t;
}

std::string ShellWord(const std::string& word) {
  bool plain = !word.empty();
  for (char c : word)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '/' || c == '-' || c == '+' || c == ':');
  if (plain) return word;
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void RefuseImportOverChanges(TDatabase& db, const SyncTarget& t) {
  if (t.force) return;
  const std::optional<host::SyncRecord> r = host::LoadSyncRecord(db, t.table);
  if (!r || host::TableSql(db, t.table).empty() || !host::TableChangedSince(db, *r)) return;
  throw Refusal("table " + QuoteIdentifier(t.table) + " holds changes not yet exported to " +
                r->dat_path + "; nothing was imported. See them with " + Suggest(t, "diff") +
                ", write them to the file with " + Suggest(t, "export") +
                ", or replace them with the file's content with " + Suggest(t, "import", true));
}

void RecordImportSync(TDatabase& db, const SyncTarget& t, const host::FileState& file,
                      const std::string& encoding, const std::optional<host::Hash128>& proof) {
  if (!host::FileUnchanged(t.dat, file))
    throw CommandError(t.dat +
                       " changed while it was imported; the table was left unchanged. "
                       "Run the import again");
  host::RecordImport(db, t.db, t.table, t.dat, file, encoding, proof);
}

void FinishImportSync(const SyncTarget& t) {
  try {
    TDatabase db;
    db.DatabaseName = t.db;
    db.CreateIfMissing = false;
    db.BusyTimeout = 5000;
    host::FingerprintImport(db, t.db, t.table);
  } catch (const Exception& e) {
    // The import is committed; without the fingerprint any later write counts as a change.
    std::fprintf(stderr, "vorn: note: the fingerprint of table %s was not kept (%s)\n",
                 QuoteIdentifier(t.table).c_str(), e.what());
  }
}

void RefuseExportOverChanges(TDatabase& db, const SyncTarget& t) {
  if (t.force) return;
  const std::optional<host::SyncRecord> r = host::LoadSyncRecord(db, t.table);
  if (!r || !host::FileChangedSince(t.db, t.dat, *r)) return;
  throw Refusal(t.dat + " changed on disk since table " + QuoteIdentifier(t.table) +
                " was last imported from or exported to it; nothing was written. See the "
                "changes with " +
                Suggest(t, "diff") + ", take the file's content with " + Suggest(t, "import") +
                ", or overwrite it with " + Suggest(t, "export", true));
}

void RecordExportSync(const SyncTarget& t, host::ExportSnapshot& snapshot) {
  const std::optional<host::FileState> file = host::TryTakeFileStamp(t.dat);
  if (!file) {
    // Someone replaced the file right after vorn wrote it: what is there now is not the table's.
    std::fprintf(stderr,
                 "vorn: note: %s changed again as soon as it was written; it is not recorded "
                 "as synchronised with the table\n",
                 t.dat.c_str());
    return;
  }
  // A database vorn may not write (read-only file or folder) cannot keep records: its tables
  // count as never synchronised, as they did before.
  const std::string folder = std::filesystem::path(t.db).parent_path().string();
  if (::access(t.db.c_str(), W_OK) != 0 ||
      ::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0)
    return;
  // A connection of its own: the export reads through one that may only read.
  TDatabase db;
  db.DatabaseName = t.db;
  db.CreateIfMissing = false;
  db.BusyTimeout = 5000;
  try {
    db.Open();
    // Waits out other writers (the record is written in a moment), where a Transaction would
    // give up at once.
    db.Execute("BEGIN IMMEDIATE");
    host::RecordExport(db, t.db, t.table, t.dat, snapshot, *file);
    db.Commit();
  } catch (const Exception& e) {
    db.Rollback();
    // The file is written; what is lost is only the record that it matches the table.
    std::fprintf(stderr,
                 "vorn: note: %s was written, but database '%s' could not record it (%s); vorn "
                 "status will not count it as in sync\n",
                 t.dat.c_str(), t.db.c_str(), e.what());
  }
}

host::SyncState FileStatus(const SyncTarget& t) {
  TDatabase db;
  return host::CheckSync(OpenForReading(db, t.db), t.db, t.table, t.dat).state;
}

int Status(const std::vector<SyncTarget>& targets) {
  bool all_in_sync = true;
  for (const SyncTarget& t : targets) {
    const host::SyncState state = FileStatus(t);
    all_in_sync = all_in_sync && state == host::SyncState::kInSync;
    std::printf("%-14s %s (table %s)\n", host::SyncStateText(state), t.dat.c_str(),
                t.table.c_str());
    std::fflush(stdout);
  }
  return all_in_sync ? 0 : 1;
}

host::FileDiff DiffFile(const SyncTarget& t) {
  const Kind& kind = *t.kind;
  TDatabase db;
  if (OpenForReading(db, t.db) == nullptr)
    throw CommandError("database '" + t.db + "' does not exist");
  // A view is a source for an export, and so for a diff.
  if (db.FindObject(t.table) == TSchemaObject::kNone)
    throw CommandError("database '" + t.db + "' has no table " + QuoteIdentifier(t.table) +
                       "; import a " + kind.name + " file first");
  // What an export would write is what the diff shows: a table whose columns stand elsewhere
  // than the format reaches them would look in sync while its values go into the wrong fields.
  CheckTableLayout(db, kind, t.table, false, false);
  TStringList header, trailer;
  LoadSections(db, t.table, header, trailer);

  // The table's records, and the file's as the kind's own import reads them into a data set of
  // the same columns.
  const host::KindProof proof = kind.Proof();
  TTable table;
  table.Database = &db;
  table.TableName = t.table;
  TMemDataSet rows;
  rows.CopyFrom(table);
  TMemDataSet file;
  file.TableName = t.dat;
  file.SetColumns(rows.Columns());
  TStringList file_header, file_trailer;
  // The file's text in the table's encoding, so that both sides show as UTF-8.
  const host::Encoding* encoding =
      host::ChooseEncoding(t.encoding, LoadEncoding(db, t.table), t.force, t.table);
  if (FileExists(t.dat))
    host::ReadDat(proof.processor, t.dat, file, &file_header, &file_trailer, encoding);

  host::FileDiff diff;
  host::DiffSections(proof, t.dat, file_header, file_trailer, header, trailer, diff);
  host::DiffRecords(proof, rows, file, host::KeysOf(db, t.table), diff);
  return diff;
}

int Diff(const std::vector<SyncTarget>& targets) {
  const bool several = targets.size() > 1;
  bool differs = false;
  for (const SyncTarget& t : targets) {
    if (several && FileStatus(t) == host::SyncState::kInSync) continue;
    const host::FileDiff diff = DiffFile(t);
    if (diff.Empty()) continue;
    differs = true;
    if (several) std::printf("== %s (table %s)\n", t.dat.c_str(), t.table.c_str());
    for (const std::string& line : host::FormatDiff(diff)) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  return differs ? 1 : 0;
}

}  // namespace vorn::cli
