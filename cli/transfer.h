// One DAT file's import and export as the command line runs them. The one-file commands and the
// project's loop over every file of a folder both come through these functions, so what either
// adds around a file (checks, proofs, records) holds for both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/kinds.h"
#include "host/export_commit.h"
#include "host/progress.h"
#include "host/sync.h"
#include "platform/db/database.h"
#include "platform/dialogs.h"
#include "platform/exceptions.h"

namespace vorn::cli {

struct Options {
  std::string kind;
  std::string dat;
  std::string db = "vorn.sqlite";
  std::string table;
  std::string package = std::string(kFirstPackage);
  std::string package_dir;  // empty: beside the executable
  std::string icons;        // palette: where to write the bitmaps
  std::string project;      // --project: the project file; empty: vorn.toml here or above
  std::string dir;          // init: the folder to write vorn.toml for
  std::string encoding;     // the DAT file's text encoding; empty: bytes as they are
  // init: write over an existing vorn.toml; import and export: go through even where records
  // would not come back, or over changes that the other side has not seen; export, check and
  // diff: with an encoding other than the import's
  bool force = false;
  bool quiet = false;  // no progress line, no line per file
  // A project's entry for the file, "vorn.toml:4", for messages; empty for a one-file command.
  std::string entry;
};

// An error of the command line itself (bad usage, a refused input), as opposed to one the
// framework raised.
class CommandError : public Exception {
  using Exception::Exception;
};

// Collects what the processors show: warnings go out at once, the completion message only once
// the command's changes are committed, and each text once however many files the command did.
// A warning names the DAT file it is about, as the processor's own text does not.
class Messages {
 public:
  Messages();
  ~Messages();
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;
  bool Warned() const { return warned_; }
  void Flush();
  // The file the next warnings are about (empty: none) and the project entry that names it (empty:
  // none).
  void SetFile(const std::string& file, const std::string& entry = "") {
    file_ = file;
    entry_ = entry;
  }
  // The completion text goes to stderr: stdout carries a DAT file.
  void InfoToStderr() { info_out_ = stderr; }

 private:
  std::string file_;
  std::string entry_;
  FILE* info_out_ = stdout;
  TMessageHandler previous_;
  std::vector<std::string> pending_;
  bool warned_ = false;
};

// What one file's import or export came to.
struct FileResult {
  // An export: the table as the export read it, for the sync record once the file is in place.
  std::optional<host::ExportSnapshot> snapshot;
  // An export to a regular file: the finished file, which the caller puts in place (with the
  // snapshot, moved there).
  std::optional<host::StagedExport> staged;
  // An export counts its records with a query of its own, only for a caller that shows them.
  bool count_records = false;
  std::int64_t records = 0;
  // An import without an encoding: the first text it stored that is not UTF-8, for the note.
  std::optional<std::string> non_utf8;
  // An import whose sync record got the table's fingerprint in its own transaction.
  bool fingerprinted = false;
};

bool PathExists(const std::string& path);
const std::string& CanonicalPackage(const std::string& package);
const Kind& ResolveKind(const Options& o);
std::string TableFor(const Options& o, const Kind& kind);

// Before anything is opened: kRefused after the processor's own refusal of a missing file,
// CommandError for a file without a body, kCompleted when the file can be imported.
int CheckImport(const Options& o, const Kind& kind, Messages& messages);
// Imports o.dat inside the transaction the caller holds on `db`: creates a missing table, runs
// the processor, keeps the header and trailer. kRefused when the processor refused; the caller
// then rolls back.
int ImportFile(TDatabase& db, const Options& o, const Kind& kind, Messages& messages,
               host::ProgressLine& progress, FileResult& result);
// Runs `body` inside one exclusive transaction on the database file `path` and commits when it
// returns kCompleted (any other result, or an error, rolls back). A database that does not exist
// yet is built beside its name and gets the name only once complete, and only if no other run has
// created it meanwhile; if one has, `body` runs once more, on that database. A failure removes
// only what this run made. An existing database keeps the journal mode it has.
int WriteDatabase(const std::string& path, const std::function<int(TDatabase&)>& body);
// After the import's commit: the hint for a file whose text is not UTF-8 (once per file).
void NoteNonUtf8(const std::string& dat, const FileResult& result);
// The columns of `table` must stand where the kind's format reaches them by position: refused
// before anything changes or shows, or, when `may_force` and `force`, a warning and on.
void CheckTableLayout(TDatabase& db, const Kind& kind, const std::string& table, bool may_force,
                      bool force);
// Exports the table inside the read transaction the caller holds on `db`, in the encoding given or
// recorded for the table: into a pipe or device at once, into a regular file o.dat as a finished
// file beside it (result.staged), which the caller puts in place. kRefused when the processor
// refused.
int ExportFile(TDatabase& db, const Options& o, const Kind& kind, Messages& messages,
               host::ProgressLine& progress, FileResult& result);

}  // namespace vorn::cli
