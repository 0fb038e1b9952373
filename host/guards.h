// The guards that keep an import and an export from overwriting work the other side has not seen,
// the check that a table's columns stand where its format reaches them, and the look at one table
// and its file that `vorn status` and `vorn diff` take. Each works on one table and its DAT file,
// so that a project runs them file by file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/diff.h"
#include "host/export_commit.h"
#include "host/file_options.h"
#include "host/file_stamp.h"
#include "host/kinds.h"
#include "host/notices.h"
#include "host/sync.h"
#include "platform/db/database.h"

namespace vorn::host {

// One table and its DAT file as a command names them.
struct SyncTarget {
  const Kind* kind = nullptr;
  std::string dat;
  std::string db;
  std::string table;
  // KIND DATFILE and the options that differ from their defaults, quoted for a shell: what the
  // messages suggest to run next.
  std::string arguments;
  std::string options;  // the options of `arguments` alone
  bool force = false;
  std::string encoding;  // --encoding, for diff
  std::string entry;     // the project's entry for the file ("vorn.toml:4"), or empty
};

// Raises HostError (usage) when there is no database at `path`.
void RequireDatabase(const std::string& path);
// Raises HostError (usage) when the database at `db_path` has no table or view `table` for an
// export, a check or a diff of a `kind` file to read.
void RequireSource(TDatabase& db, const std::string& db_path, const Kind& kind,
                   const std::string& table);

// The target of a one-file command, or of a project's entry given as one-file options.
SyncTarget TargetOf(const FileOptions& o, const Kind& kind);

// Quotes a word for a POSIX shell when it needs it.
std::string ShellWord(const std::string& word);

// The columns of `table` that the kind's format writes, which its fingerprint covers.
std::vector<std::string> WrittenColumnsOf(TDatabase& db, const Kind& kind,
                                          const std::string& table);
// The same of a table of those `columns` (TableColumns).
std::vector<std::string> WrittenColumnsOf(const Kind& kind, const std::vector<TColumnDef>& columns);

// The columns of `table` must stand where the kind's format reaches them by position: refused
// (HostError) before anything changes or shows, or, when `may_force` and `force`, a warning and
// on. Returns the table's columns as it found them.
std::vector<TColumnDef> CheckTableLayout(TDatabase& db, const Kind& kind, const std::string& table,
                                         bool may_force, bool force, Notices& notices);

// Inside the import's transaction, before anything changes: refuses (unless forced) when the
// table is bound to another file and holds rows, or holds changes not yet exported that the
// file's content would not keep.
void RefuseImportOverChanges(TDatabase& db, const SyncTarget& t);
// Once the rows are stored: records the file as it was before it was read (`file`), or fails
// when it changed while it was read. `proof`, `table_hash` and `digests` as RecordImport takes
// them.
// `columns`: WrittenColumnsOf the table, read after its layout was settled.
void RecordImportSync(TDatabase& db, const SyncTarget& t, const FileState& file,
                      const std::string& encoding, const std::vector<std::string>& columns,
                      const std::optional<Hash128>& proof = std::nullopt,
                      const std::optional<Hash128>& table_hash = std::nullopt,
                      const RowDigests* digests = nullptr);
// Once the import is committed: adds the table's fingerprint to its record (a note when it
// cannot).
void FinishImportSync(const SyncTarget& t, Notices& notices);

// Inside the export's read transaction, before anything is written: refuses (unless forced) when
// the DAT file is the table's bound file and changed on disk since they were last synchronised,
// in a way its content shows. Returns the table as the export writes it when the export is to
// be recorded (see ExportBinds); nullopt for any other target.
// `columns`: the table's (TableColumns), read in that transaction.
std::optional<ExportSnapshot> GuardExport(TDatabase& db, const SyncTarget& t,
                                          const std::vector<TColumnDef>& columns);
// Puts an export's finished files in place and keeps their records (CommitExports, through
// `open` when it is given), with its notes.
void PutInPlace(const std::string& db, std::vector<StagedExport>& files, Notices& notices,
                std::unique_ptr<TDatabase> open = nullptr);

// The state of the file against its table, in one read-only look at the database.
SyncState StateOf(const SyncTarget& t);
// What an export would change in the file, in one read-only look at the database, into `diff`
// (which may send the differences on as they are found).
void DiffFile(const SyncTarget& t, FileDiff& diff);

}  // namespace vorn::host
