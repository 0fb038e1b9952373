#include "cli/sync_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "cli/sections_store.h"
#include "host/diff.h"
#include "host/encoding.h"
#include "host/project.h"
#include "host/proof.h"
#include "host/records.h"
#include "host/sync_record.h"
#include "host/table_fingerprint.h"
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
  db.ReadOnly = true;
  db.BusyTimeout = 5000;
  db.Open();
  // One snapshot for the whole look; the connection rolls it back when it closes.
  db.Begin(TTransactionKind::kRead);
  return &db;
}

host::FileDiff DiffIn(TDatabase& db, const SyncTarget& t);

// Whether the file, read as an import reads it, holds what the table holds: then neither side
// can lose work to the other. A file that cannot be read so does not.
host::SameContent ContentOf(TDatabase& db, const SyncTarget& t) {
  return [&db, &t] {
    try {
      // What a diff would find nothing in, read without holding both sides in memory.
      CheckTableLayout(db, *t.kind, t.table, false, false);
      TStringList header, trailer;
      LoadSections(db, t.table, header, trailer);
      return host::FileGivesTable(
          t.kind->Proof(), db, t.table, t.dat, header, trailer,
          host::ChooseEncoding(t.encoding, LoadEncoding(db, t.table), t.force, t.table));
    } catch (const Exception&) {
      return false;
    }
  };
}

// A name for the table's side written out beside the file: SB.DAT -> SB.table.DAT.
std::string BesideName(const std::string& dat) {
  const std::filesystem::path p(dat);
  return (p.parent_path() / (p.stem().string() + ".table" + p.extension().string())).string();
}

// Both sides changed: what each way on keeps and what it discards.
std::string BothChanged(const SyncTarget& t, const char* nothing) {
  SyncTarget beside = t;
  beside.arguments = ShellWord(t.kind->name) + " " + ShellWord(BesideName(t.dat)) + t.options;
  return t.dat + " and table " + QuoteIdentifier(t.table) +
         " both changed since they were last synchronised; " + nothing + ". See both sides with " +
         Suggest(t, "diff") + ", then keep one: " + Suggest(t, "import", true) +
         " takes the file and discards the table's changes, " + Suggest(t, "export", true) +
         " writes the table and discards the file's changes; or write the table into another "
         "file to compare the two, with " +
         Suggest(beside, "export");
}

}  // namespace

SyncTarget TargetOf(const Options& o, const Kind& kind) {
  SyncTarget t;
  t.kind = &kind;
  t.dat = o.dat;
  t.db = o.db;
  t.table = TableFor(o, kind);
  if (o.db != Options().db) t.options += " --db " + ShellWord(o.db);
  if (!o.table.empty()) t.options += " --table " + ShellWord(o.table);
  if (o.package != Options().package) t.options += " --package " + ShellWord(o.package);
  t.arguments = ShellWord(o.kind) + " " + ShellWord(o.dat) + t.options;
  t.force = o.force;
  t.encoding = o.encoding;
  t.entry = o.entry;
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

std::vector<std::string> WrittenColumnsOf(TDatabase& db, const Kind& kind,
                                          const std::string& table) {
  const host::KindProof proof = kind.Proof();
  return host::WrittenColumns(host::TableColumns(db, table), proof.layout,
                              proof.facts.first_by_position, proof.facts.last_by_position);
}

void RefuseImportOverChanges(TDatabase& db, const SyncTarget& t) {
  if (t.force) return;
  if (const std::optional<std::string> bound = host::BoundElsewhere(db, t.db, t.table, t.dat)) {
    const std::string other = host::ShownPath(*bound);
    if (!t.entry.empty())
      throw Refusal("table " + QuoteIdentifier(t.table) + " of database '" + t.db +
                    "' is bound to " + other + ", not to " + t.dat + " (the entry on " + t.entry +
                    "): another project or entry keeps its own file in the same table, and this "
                    "import would replace its rows; nothing was imported. Give this project a "
                    "database of its own (database = \"...\" in vorn.toml) or this entry a "
                    "table of its own (table = \"...\"), or give --force to replace the rows "
                    "and bind the table to " +
                    t.dat);
    throw Refusal("table " + QuoteIdentifier(t.table) + " is bound to " + other +
                  ": its rows were synchronised with that file, and importing " + t.dat +
                  " would replace them; nothing was imported. Import into another table with "
                  "--table NAME, or replace the rows and bind the table to " +
                  t.dat + " with " + Suggest(t, "import", true));
  }
  const host::SyncState state =
      host::CheckSync(&db, t.db, t.table, t.dat, WrittenColumnsOf(db, *t.kind, t.table),
                      ContentOf(db, t), host::SyncFocus::kTable)
          .state;
  if (state == host::SyncState::kBothChanged) throw Refusal(BothChanged(t, "nothing was imported"));
  if (state != host::SyncState::kTableChanged) return;
  throw Refusal("table " + QuoteIdentifier(t.table) + " holds changes not yet exported to " +
                t.dat + "; nothing was imported. See them with " + Suggest(t, "diff") +
                ", write them to the file with " + Suggest(t, "export") +
                ", or replace them with the file's content with " + Suggest(t, "import", true));
}

void RecordImportSync(TDatabase& db, const SyncTarget& t, const host::FileState& file,
                      const std::string& encoding, const std::optional<host::Hash128>& proof,
                      const std::optional<host::Hash128>& table_hash,
                      const host::RowDigests* digests) {
  if (!host::FileUnchanged(t.dat, file))
    throw CommandError(t.dat +
                       " changed while it was imported; the table was left unchanged. "
                       "Run the import again");
  host::RecordImport(db, t.db, t.table, t.dat, file, encoding, proof,
                     WrittenColumnsOf(db, *t.kind, t.table), table_hash, digests);
}

void FinishImportSync(const SyncTarget& t) {
  try {
    TDatabase db;
    db.DatabaseName = t.db;
    db.CreateIfMissing = false;
    db.BusyTimeout = 5000;
    host::FingerprintImport(db, t.db, t.table, t.kind->Proof().group_column);
  } catch (const Exception& e) {
    // The import is committed; without the fingerprint any later write counts as a change.
    std::fprintf(stderr, "vorn: note: the fingerprint of table %s was not kept (%s)\n",
                 QuoteIdentifier(t.table).c_str(), e.what());
  }
}

std::optional<host::ExportSnapshot> GuardExport(TDatabase& db, const SyncTarget& t) {
  struct stat st;
  // A pipe or a device is written into, never bound.
  if (::stat(t.dat.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::nullopt;
  if (!host::ExportBinds(db, t.db, t.table, t.dat)) return std::nullopt;
  if (!t.force) {
    const host::SyncState state =
        host::CheckSync(&db, t.db, t.table, t.dat, WrittenColumnsOf(db, *t.kind, t.table),
                        ContentOf(db, t), host::SyncFocus::kFile)
            .state;
    if (state == host::SyncState::kBothChanged)
      throw Refusal(BothChanged(t, "nothing was written"));
    if (state == host::SyncState::kFileChanged)
      throw Refusal(t.dat + " changed on disk since table " + QuoteIdentifier(t.table) +
                    " was last imported from or exported to it; nothing was written. See the "
                    "changes with " +
                    Suggest(t, "diff") + ", take the file's content with " + Suggest(t, "import") +
                    ", or overwrite it with " + Suggest(t, "export", true));
  }
  return host::TakeExportSnapshot(db, t.db, t.table, WrittenColumnsOf(db, *t.kind, t.table),
                                  t.kind->Proof().group_column);
}

void PutInPlace(const std::string& db, std::vector<host::StagedExport>& files) {
  host::CommitExports(db, files, [](const std::string& text) {
    std::fprintf(stderr, "vorn: note: %s\n", text.c_str());
  });
}

namespace {

host::SyncState FileStatus(const SyncTarget& t) {
  TDatabase db;
  TDatabase* open = OpenForReading(db, t.db);
  if (open == nullptr) return host::CheckSync(nullptr, t.db, t.table, t.dat, {}).state;
  return host::CheckSync(open, t.db, t.table, t.dat, WrittenColumnsOf(db, *t.kind, t.table),
                         ContentOf(db, t))
      .state;
}

}  // namespace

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

namespace {

host::FileDiff DiffIn(TDatabase& db, const SyncTarget& t) {
  const Kind& kind = *t.kind;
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

host::FileDiff DiffFile(const SyncTarget& t) {
  TDatabase db;
  if (OpenForReading(db, t.db) == nullptr)
    throw CommandError("database '" + t.db + "' does not exist");
  return DiffIn(db, t);
}

}  // namespace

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
