/*
 * Stands between the commands and the database so that an import or export does not silently
 * discard changes made on the other side. TargetOf describes the pair of file and table, and the
 * other functions take that description. An import passes RefuseImportOverChanges first, records
 * its state with RecordImportSync and calls FinishImportSync once it is committed; an export
 * passes GuardExport first and ends in PutInPlace. StateOf and DiffFile only look, through one
 * read transaction. Refusals are conflict errors whose text offers commands the user can copy.
 */
#include "host/guards.h"

#include <filesystem>
#include <memory>

#include "host/encoding.h"
#include "host/errors.h"
#include "host/layout_check.h"
#include "host/phase_timings.h"
#include "host/project.h"
#include "host/proof.h"
#include "host/records.h"
#include "host/sections_store.h"
#include "host/sync_record.h"
#include "host/table_fingerprint.h"
#include "platform/db/memory_data_set.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"
#include "platform/os/file.h"
#include "platform/os/path.h"
#include "platform/sysutils.h"

namespace vorn::host {

namespace {

// The arguments must already be quoted for a shell, as TargetOf and BothChanged do; nothing is
// quoted again here.
std::string Suggest(const SyncTarget& t, const char* command, bool force = false) {
  // Double quotes around it: the arguments may hold a shell's single quotes.
  return std::string("\"vorn ") + command + " " + t.arguments + (force ? " --force\"" : "\"");
}

// A read-only look at the database, in one snapshot for the whole look; no connection when there
// is no database file.
struct Reading {
  explicit Reading(const std::string& path) {
    // Without this test a missing file would go to OpenDatabase. Users of the struct must check db
    // for null before using it.
    if (!os::FactsOf(path)) return;
    db = OpenDatabase(path, TOpenMode::kReadOnly);
    read.emplace(*db, TTransactionKind::kRead);
  }
  std::unique_ptr<TDatabase> db;
  // Declared after the connection so that it is destroyed before it: the transaction ends while
  // its database is still open.
  std::optional<Transaction> read;
};

void DiffIn(TDatabase& db, const SyncTarget& t, FileDiff& diff);

// Whether the file, read as an import reads it, holds what the table holds: then neither side
// can lose work to the other. A file that cannot be read so does not. What a diff would find
// nothing in, read without holding both sides in memory.
SameContent ContentOf(TDatabase& db, const SyncTarget& t) {
  // Nothing is read until the returned function is called. It holds references to the database and
  // the target, so it must not outlive either; the callers here pass it straight into CheckSync.
  return [&db, &t] {
    try {
      Notices unused;
      CheckTableLayout(db, *t.kind, t.table, false, false, unused);
      TStringList header, trailer;
      LoadSections(db, t.table, header, trailer);
      return FileGivesTable(
          t.kind->Proof(), db, t.table, t.dat, header, trailer,
          ChooseEncoding(t.encoding, LoadEncoding(db, t.table), t.force, t.table));
    } catch (const Exception&) {
      // A failure of any kind counts as different content, so a file that cannot be read does not
      // stop the check with an error of its own.
      return false;
    }
  };
}

// A name for the table's side written out beside the file: SB.DAT -> SB.table.DAT.
std::string BesideName(const std::string& dat) {
  // A name without an extension works too: SB becomes SB.table. The folder is kept, so the new
  // file lands next to the old one.
  const std::filesystem::path p = os::FsPath(dat);
  return os::Utf8Path(p.parent_path() /
                      os::FsPath(os::Utf8Path(p.stem()) + ".table" + os::Utf8Path(p.extension())));
}

// Both sides changed: what each way on keeps and what it discards.
std::string BothChanged(const SyncTarget& t, const char* nothing) {
  // The copy differs only in its file name. The options are carried over, so the suggested export
  // reads the same database and table.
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

// Builds the error and leaves the throw to the caller. The line is 0 because the conflict concerns
// the whole file.
HostError Refusal(const SyncTarget& t, const std::string& message, const std::string& reason) {
  ErrorFacts facts;
  facts.table = t.table;
  facts.reason = reason;
  return HostError(ErrorClass::kConflict, message, std::move(facts), t.dat, 0);
}

}  // namespace

void RequireDatabase(const std::string& path) {
  if (!os::FactsOf(path))
    throw HostError(ErrorClass::kUsage, "database '" + path + "' does not exist");
}

void RequireSource(TDatabase& db, const std::string& db_path, const Kind& kind,
                   const std::string& table) {
  // Anything the schema knows by this name will do, so a view passes as well as a table.
  if (db.FindObject(table) == TSchemaObject::kNone)
    throw HostError(ErrorClass::kUsage,
                    "database '" + db_path + "' has no table " + QuoteIdentifier(table) +
                        "; import a " + kind.name + " file first",
                    {.table = table});
}

// Keeps a pointer to the kind, which must outlive the target. Options equal to their defaults are
// left out of the suggested commands: with only a table given, the options are " --table NAME" and
// the arguments are kind, file and that.
SyncTarget TargetOf(const FileOptions& o, const Kind& kind) {
  const FileOptions defaults;
  SyncTarget t;
  t.kind = &kind;
  t.dat = o.dat;
  t.db = o.db;
  t.table = TableFor(kind, o.table);
  if (o.db != defaults.db) t.options += " --db " + ShellWord(o.db);
  if (!o.table.empty()) t.options += " --table " + ShellWord(o.table);
  if (o.package != defaults.package) t.options += " --package " + ShellWord(o.package);
  t.arguments = ShellWord(o.kind) + " " + ShellWord(o.dat) + t.options;
  t.force = o.force;
  t.encoding = o.encoding;
  t.entry = o.entry;
  return t;
}

// Words of plain ASCII letters, digits and a few marks stay as they are; others are wrapped in
// single quotes, and so is an empty word, which would otherwise vanish from the command. A quote
// inside closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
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
  return WrittenColumnsOf(kind, TableColumns(db, table));
}

// For callers that have the table's columns at hand already, such as GuardExport; the overload
// above reads them from the database first.
std::vector<std::string> WrittenColumnsOf(const Kind& kind,
                                          const std::vector<TColumnDef>& columns) {
  const KindProof proof = kind.Proof();
  return WrittenColumns(columns, proof.layout, proof.facts.first_by_position,
                        proof.facts.last_by_position);
}

// Gives back the columns it checked, so the caller need not read them again. The force flag has an
// effect only where may_force allows it; then a mismatch becomes a warning instead of an error.
std::vector<TColumnDef> CheckTableLayout(TDatabase& db, const Kind& kind, const std::string& table,
                                         bool may_force, bool force, Notices& notices) {
  const Kind* other = Namesake(kind);
  const KindProof own = kind.Proof();
  // Holds the other kind's proof for as long as the pointer to it is in use below; without a
  // namesake a null pointer is passed.
  std::optional<KindProof> namesake;
  if (other != nullptr) namesake.emplace(other->Proof());
  const bool forced = may_force && force;
  std::vector<TColumnDef> columns = TableColumns(db, table);
  try {
    // The last argument is true only while --force is open to the user but not yet given.
    CheckLayout(own, namesake ? &*namesake : nullptr, columns, table, may_force && !forced);
  } catch (const HostError& e) {
    if (!forced) throw;
    notices.Warn(std::string(e.what()) + "; going ahead (--force)");
  }
  return columns;
}

void RefuseImportOverChanges(TDatabase& db, const SyncTarget& t) {
  // Force skips both the check of the binding and the check for unsaved changes.
  if (t.force) return;
  // The binding is tested before the contents, because a table tied to another file needs
  // different advice from one that has merely changed.
  if (const std::optional<std::string> bound = BoundElsewhere(db, t.db, t.table, t.dat)) {
    const std::string other = ShownPath(*bound);
    // A target from a project entry gets advice about vorn.toml; otherwise the advice is another
    // --table or --force.
    if (!t.entry.empty())
      throw Refusal(t,
                    "table " + QuoteIdentifier(t.table) + " of database '" + t.db +
                        "' is bound to " + other + ", not to " + t.dat + " (the entry on " +
                        t.entry +
                        "): another project or entry keeps its own file in the same table, and "
                        "this import would replace its rows; nothing was imported. Give this "
                        "project a database of its own (database = \"...\" in vorn.toml) or this "
                        "entry a table of its own (table = \"...\"), or give --force to replace "
                        "the rows and bind the table to " +
                        t.dat,
                    "bound to " + other);
    throw Refusal(t,
                  "table " + QuoteIdentifier(t.table) + " is bound to " + other +
                      ": its rows were synchronised with that file, and importing " + t.dat +
                      " would replace them; nothing was imported. Import into another table with "
                      "--table NAME, or replace the rows and bind the table to " +
                      t.dat + " with " + Suggest(t, "import", true),
                  "bound to " + other);
  }
  const SyncState state =
      CheckSync(&db, t.db, t.table, t.dat, WrittenColumnsOf(db, *t.kind, t.table), ContentOf(db, t),
                SyncFocus::kTable)
          .state;
  if (state == SyncState::kBothChanged)
    throw Refusal(t, BothChanged(t, "nothing was imported"), SyncStateText(state));
  // A change in the file alone is what an import is there to take in, so only changes in the table
  // stand in its way.
  if (state != SyncState::kTableChanged) return;
  throw Refusal(t,
                "table " + QuoteIdentifier(t.table) + " holds changes not yet exported to " +
                    t.dat + "; nothing was imported. See them with " + Suggest(t, "diff") +
                    ", write them to the file with " + Suggest(t, "export") +
                    ", or replace them with the file's content with " + Suggest(t, "import", true),
                SyncStateText(state));
}

void RecordImportSync(TDatabase& db, const SyncTarget& t, const FileState& file,
                      const std::string& encoding, const std::vector<std::string>& columns,
                      const std::optional<Hash128>& proof, const std::optional<Hash128>& table_hash,
                      const RowDigests* digests) {
  // Compares the file with the state taken for the import before anything is recorded, so the
  // record does not describe content the table never received. The message promises an unchanged
  // table, so the caller must run this before committing and roll back when it throws.
  if (!FileUnchanged(t.dat, file))
    throw HostError(ErrorClass::kFailed,
                    t.dat +
                        " changed while it was imported; the table was left unchanged. Run the "
                        "import again");
  RecordImport(db, t.db, t.table, t.dat, file, encoding, proof, columns, table_hash, digests);
}

void FinishImportSync(const SyncTarget& t, Notices& notices) {
  try {
    // Opens a connection of its own, and any failure from here on ends as a note rather than a
    // failed import.
    const std::unique_ptr<TDatabase> db = OpenDatabase(t.db, TOpenMode::kReadWrite);
    FingerprintImport(*db, t.db, t.table, t.kind->Proof().group_column);
  } catch (const Exception& e) {
    // The import is committed; without the fingerprint any later write counts as a change.
    notices.Note("the fingerprint of table " + QuoteIdentifier(t.table) + " was not kept (" +
                 e.what() + ")");
  }
}

// An empty result means that this export is not tied to the table and there is no snapshot to
// record. The columns are those the caller has already read from the table.
std::optional<ExportSnapshot> GuardExport(TDatabase& db, const SyncTarget& t,
                                          const std::vector<TColumnDef>& columns) {
  // A pipe or a device is written into, never bound.
  const std::optional<os::FileFacts> facts = os::FactsOf(t.dat);
  // A path where nothing exists yet has no facts and passes on to the binding test.
  if (facts && facts->kind != os::FileKind::kRegular) return std::nullopt;
  if (!ExportBinds(db, t.db, t.table, t.dat)) return std::nullopt;
  const std::vector<std::string> written = WrittenColumnsOf(*t.kind, columns);
  // Force skips only the comparison; the snapshot below is still taken, so a forced export can be
  // recorded too.
  if (!t.force) {
    const SyncState state =
        CheckSync(&db, t.db, t.table, t.dat, written, ContentOf(db, t), SyncFocus::kFile).state;
    if (state == SyncState::kBothChanged)
      throw Refusal(t, BothChanged(t, "nothing was written"), SyncStateText(state));
    // Changes in the table alone do not stop an export, since writing them out is its purpose.
    if (state == SyncState::kFileChanged)
      throw Refusal(t,
                    t.dat + " changed on disk since table " + QuoteIdentifier(t.table) +
                        " was last imported from or exported to it; nothing was written. See "
                        "the changes with " +
                        Suggest(t, "diff") + ", take the file's content with " +
                        Suggest(t, "import") + ", or overwrite it with " +
                        Suggest(t, "export", true),
                    SyncStateText(state));
  }
  return TakeExportSnapshot(db, t.db, t.table, written, t.kind->Proof().group_column);
}

void PutInPlace(const std::string& db, std::vector<StagedExport>& files, Notices& notices,
                std::unique_ptr<TDatabase> open) {
  const PhaseTimer timer("replace and record");
  // The open connection is handed over for good; the caller has none left after this call.
  CommitExports(
      db, files, [&](const std::string& text) { notices.Note(text); }, std::move(open));
}

SyncState StateOf(const SyncTarget& t) {
  const Reading look(t.db);
  // A missing database is a state to report here, not an error, so the check runs with no
  // connection, no columns and no way to compare contents.
  if (!look.db) return CheckSync(nullptr, t.db, t.table, t.dat, {}).state;
  TDatabase& db = *look.db;
  return CheckSync(&db, t.db, t.table, t.dat, WrittenColumnsOf(db, *t.kind, t.table),
                   ContentOf(db, t))
      .state;
}

namespace {

// Works in two ways. With diff.send set, differences go out as they are found: header, records,
// trailer. Without it, the section differences are stored in diff.lines once the records are done.
void DiffIn(TDatabase& db, const SyncTarget& t, FileDiff& diff) {
  const Kind& kind = *t.kind;
  // A view is a source for an export, and so for a diff.
  RequireSource(db, t.db, kind, t.table);
  // What an export would write is what the diff shows: a table whose columns stand elsewhere
  // than the format reaches them would look in sync while its values go into the wrong fields.
  Notices unused;
  // Force is not passed on, so a table with the wrong layout ends the diff with an error even for
  // a target that has it set.
  CheckTableLayout(db, kind, t.table, false, false, unused);
  TStringList header, trailer;
  LoadSections(db, t.table, header, trailer);

  // The table's records, and the file's as the kind's own import reads them into a data set of
  // the same columns.
  const KindProof proof = kind.Proof();
  TTable table;
  table.Database = &db;
  table.TableName = t.table;
  TStringList file_header, file_trailer;
  // The file's text in the table's encoding, so that both sides show as UTF-8.
  const Encoding* encoding =
      ChooseEncoding(t.encoding, LoadEncoding(db, t.table), t.force, t.table);
  // The sections are compared once the first read has given the file's, before the second finds
  // the records: where the differences go out as they are found, the header's go first.
  FileDiff sections;
  // The comparison can be asked for by each later read and again after the records; this flag lets
  // it happen once.
  bool compared = false;
  auto compare_sections = [&] {
    if (compared) return;
    compared = true;
    DiffSections(proof, t.dat, file_header, file_trailer, header, trailer, sections);
    if (!diff.send) return;
    // Only header lines go out at this point. Trailer lines wait in sections until the records
    // have been compared.
    for (const LineDifference& d : sections.lines)
      if (!d.trailer) diff.Send(FormatLine(d));
  };
  int reads = 0;
  // May be called more than once by DiffRecords. Only the first read collects the file's header
  // and trailer; later ones pass null for both.
  const ReadRecords read_file = [&](TDataSet& into) {
    const bool first = reads++ == 0;
    if (!first) compare_sections();
    // A missing file is read as one without records or sections, so what the table holds shows up
    // as differences.
    if (FileExists(t.dat))
      ReadDat(proof.processor, t.dat, into, first ? &file_header : nullptr,
              first ? &file_trailer : nullptr, encoding);
  };

  DiffRecords(proof, table, read_file, t.dat, diff);
  // Still needed when the file was read only once, as then no second read has started the
  // comparison.
  compare_sections();
  if (!diff.send) {
    diff.lines = std::move(sections.lines);
    return;
  }
  for (const LineDifference& d : sections.lines)
    if (d.trailer) diff.Send(FormatLine(d));
}

}  // namespace

// Unlike StateOf, a missing database is an error here, because there is nothing to compare the
// file with. The reading lasts for the whole diff, so the table's side does not shift between
// reads.
void DiffFile(const SyncTarget& t, FileDiff& diff) {
  const Reading look(t.db);
  if (!look.db) throw HostError(ErrorClass::kUsage, "database '" + t.db + "' does not exist");
  DiffIn(*look.db, t, diff);
}

}  // namespace vorn::host
