// `vorn status` and `vorn diff`, and the guards that keep import and export from overwriting work
// that the other side has not seen: each works on one table and its DAT file, so that a project
// runs them file by file.
#pragma once

#include <string>
#include <vector>

#include "cli/kinds.h"
#include "cli/transfer.h"
#include "host/export_commit.h"
#include "host/file_stamp.h"
#include "host/sync.h"
#include "platform/db/database.h"
#include "platform/exceptions.h"

namespace vorn::cli {

// A command refused because it would overwrite changes: an error, exit status 2.
class Refusal : public Exception {
  using Exception::Exception;
};

// One table and its DAT file as the command line names them.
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

// The target of a one-file command, or of a project's entry given as one-file options.
SyncTarget TargetOf(const Options& o, const Kind& kind);

// The columns of `table` that the kind's format writes, which its fingerprint covers.
std::vector<std::string> WrittenColumnsOf(TDatabase& db, const Kind& kind,
                                          const std::string& table);

// Inside the import's transaction, before anything changes: refuses (unless forced) when the
// table is bound to another file and holds rows, or holds changes not yet exported that the
// file's content would not keep.
void RefuseImportOverChanges(TDatabase& db, const SyncTarget& t);
// Once the rows are stored: records the file as it was before it was read (`file`), or fails
// when it changed while it was read.
// `proof` as host::RecordImport takes it.
void RecordImportSync(TDatabase& db, const SyncTarget& t, const host::FileState& file,
                      const std::string& encoding,
                      const std::optional<host::Hash128>& proof = std::nullopt,
                      const std::optional<host::Hash128>& table_hash = std::nullopt,
                      const host::RowDigests* digests = nullptr);

// Inside the export's read transaction, before anything is written: refuses (unless forced) when
// the DAT file is the table's bound file and changed on disk since they were last synchronised,
// in a way its content shows. Returns the table as the export writes it when the export is to
// be recorded (see host::ExportBinds); nullopt for any other target.
std::optional<host::ExportSnapshot> GuardExport(TDatabase& db, const SyncTarget& t);
// Puts an export's finished files in place and keeps their records (host::CommitExports),
// printing its notes.
void PutInPlace(const std::string& db, std::vector<host::StagedExport>& files);
// Once the import is committed: adds the table's fingerprint to its record.
void FinishImportSync(const SyncTarget& t);

// One line per file; exit status 0 when every file is in sync, 1 otherwise.
int Status(const std::vector<SyncTarget>& targets);
// Each file's differences; with several files (a project) those in sync are passed over and each
// other file's lines follow a line "== DATFILE (table TABLE)". Exit status 0 when nothing
// differs, 1 otherwise.
int Diff(const std::vector<SyncTarget>& targets);

// The help texts of the commands, with the layouts scripts may rely on.
inline constexpr const char* kStatusHelp =
    "Prints one line: the state in the first 15 columns, then DATFILE (table TABLE).\n"
    "States: in sync, table changed, file changed, both changed, never imported, file missing.\n"
    "A change is one since the table's last import from or export to DATFILE, the file it is\n"
    "bound to (for any other file: never imported), of the data the format writes: a file that\n"
    "an import reads to the table's rows is in sync. Exit status: 0 in sync, 1 any other state,\n"
    "2 error.";
inline constexpr const char* kDiffHelp =
    "Shows what an export would change in DATFILE, reading the file with the kind's own import\n"
    "into memory; changes nothing. One line per header or trailer line and per record:\n"
    "  header N: FILE -> TABLE          header line N differs ((none): no such line)\n"
    "  comment N: FILE -> (none)        line N, a comment inside the body, is dropped\n"
    "  + KEY COLUMN=VALUE ...           a record only in the table: the export adds it\n"
    "  - KEY COLUMN=VALUE ...           a record only in the file: the export drops it\n"
    "  ~ KEY COLUMN: FILE -> TABLE; ... a record whose columns differ\n"
    "  trailer N: FILE -> TABLE         trailer line N differs\n"
    "KEY is the key column and its value (rowid=N for a table without one, record=N, the\n"
    "place, for a view). Records are aligned by their content, as a text diff aligns lines,\n"
    "and come in the file's order: a deleted record is one line. Values compare as the export's "
    "proof\n"
    "compares them; the columns an import numbers itself are left out. Integers are bare, text\n"
    "is in double quotes with \\\" \\\\ \\r \\n \\t \\xNN escapes, NULL is NULL.\n"
    "With several files (a project), files in sync are passed over and each other file's\n"
    "lines follow a line == DATFILE (table TABLE). Exit status: 0 no difference,\n"
    "1 differences, 2 error.";
inline constexpr const char* kImportGuardHelp =
    "An import is refused (exit 2) while the table holds changes not yet exported, and when\n"
    "the table is bound to another DAT file; --force replaces its rows (and binds it to\n"
    "DATFILE).";
inline constexpr const char* kExportGuardHelp =
    "An export is refused (exit 2) when DATFILE, the table's bound file, changed on disk since\n"
    "the table's last import or export, or changes while the export runs; --force overwrites\n"
    "an earlier change. An export to another file leaves the binding as it is.";

// Quotes a word for a POSIX shell when it needs it.
std::string ShellWord(const std::string& word);

}  // namespace vorn::cli
