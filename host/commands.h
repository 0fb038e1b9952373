// The commands, as one API under every front end: the command line (cli/) calls these, and a later
// front end (a GUI, a local web editor) calls the same. Each takes a request (paths, kind, table,
// options) and returns a result as data (records, files, differences, states, notices), or raises
// an error: a HostError carrying its class and facts, or one of the framework's errors (a file or
// database that failed). What a command says while it runs (notices, a line per file, progress)
// also goes to the request's Feedback as it comes, so that a front end can show it at once.
//
// The commands run processors from the component packages; they load what they need through the
// request's PackageLoader (or the process's, ProcessPackages()), which must stay alive until an
// error a command raised has been reported. Single-threaded: one command at a time per process,
// since processors of one class share their module variables.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/diff.h"
#include "host/file_check.h"
#include "host/history.h"
#include "host/kind_detect.h"
#include "host/notices.h"
#include "host/packages.h"
#include "host/progress.h"
#include "host/project.h"
#include "host/project_init.h"
#include "host/records.h"
#include "host/sync.h"

namespace vorn::host {

// A file of a command that is done with it, said while the command runs.
struct FileDone {
  std::string dat;  // as the command names it
  std::string table;
  std::int64_t records = 0;
  // An export: the file held these very bytes already and was left untouched (its times too).
  bool unchanged = false;
  // A project import: the file was read, but the import of another one failed, and none was kept.
  bool rolled_back = false;
};

struct FileStatus;
struct FileDiffs;

// What a command tells while it runs; every member may be left empty. What is told is in the
// result too, but for what an error cut short.
struct Feedback {
  std::function<void(const Notice&)> notice;  // each warning and note, as it is given
  // A project import's or export's file, once the outcome is decided: each file after the commit
  // or once the files are in place, or, when the import fails, each file read before that.
  std::function<void(const FileDone&)> file_done;
  std::function<void(const FileStatus&)> status;  // vorn status: each file's state
  // vorn diff: each file that differs, and whether it is one of several looked at
  std::function<void(const FileDiffs&, bool several)> difference;
  // vorn diff, as it reads: each line of a file's differences (FormatDiff's), the moment it is
  // found. Where this is given, the result's diffs keep none of them; `diff.sent` counts the
  // lines that went before this one. A file changed while it was read can still fail the diff
  // after some of its lines went.
  std::function<void(const FileDiffs&, const std::string& line, bool several)> difference_line;
  std::function<void(const FoundFile&)> found;  // vorn init: each file looked at
  Progress* progress = nullptr;                 // a display of the work on one file
};

// Every request: where the packages come from and what to tell while the command runs.
struct Common {
  PackageLoader* packages = nullptr;  // nullptr: ProcessPackages()
  Feedback feedback;
};

// A one-file command: a kind and a DAT file. What is left out comes from the project the file is
// in (the folder holding vorn.toml, this one or one above, or `project`): its database, and the
// table, package and encoding of the entry that names the file (a file it does not list goes to
// the kind's table in the project's database); outside a project, from the defaults. What is
// given wins; a kind other than the entry's is an error naming the entry.
struct FileRequest : Common {
  std::string kind;
  std::string dat;  // "-": standard output for an export, standard input for an import
  std::optional<std::string> db;        // default: the project's database, else vorn.sqlite
  std::optional<std::string> table;     // default: the entry's table, else the kind's
  std::optional<std::string> package;   // default: the entry's package, else VornComponents
  std::optional<std::string> encoding;  // default: the project's encoding, else none (or, to read
                                        // a table, the one it was imported with)
  // Import: even a file whose content the table would not give back, that looks like another
  // kind, over changes not yet exported. Export: even records that would not read back, over a
  // file changed on disk. Export, check, diff: with an encoding other than the import's.
  bool force = false;
  std::string project;  // the project file or its folder; empty: vorn.toml here or above
  // The project file may name files and a database outside its folder (see ReadProject).
  bool allow_outside = false;
};

// A project command: every entry of vorn.toml, or the one whose path is `entry`.
struct ProjectRequest : Common {
  std::string project;                  // the project file or its folder; empty: here or above
  std::string entry;                    // empty: every entry
  std::optional<std::string> encoding;  // wins over the project's and the entry's
  bool force = false;
  bool allow_outside = false;  // as for FileRequest
};

// The common outcome: a processor refused with a warning (among the notices), and nothing was
// changed; the texts the processors gave once the command completed; every notice in order.
struct Outcome {
  bool refused = false;
  std::vector<std::string> completion;
  std::vector<Notice> notices;
};

struct TransferResult : Outcome {
  std::string database;         // as the command names it
  std::vector<FileDone> files;  // in the order done
  std::int64_t records = 0;     // all files' (counted for a project, or where progress is shown)
};

// vorn import: the DAT file into its table, replacing its rows, in one transaction; or every file
// of a project in one transaction (all or nothing). A missing file is the processor's refusal,
// with a note on what is wrong with its name. Of "-", standard input, copied into a file of its
// own for the run: the table keeps the binding it has, and what the command says names it
// "standard input".
TransferResult Import(const FileRequest& request);
TransferResult ImportProject(const ProjectRequest& request);

// vorn export: the table back into its DAT file (or to standard output), proven before anything is
// written, replacing the file only once complete; or every file of a project, none replaced
// before all are built. A file that holds the new bytes already is left untouched (FileDone's
// `unchanged`); what a replaced file held goes into the history (see History). An existing file
// that is not the table's bound file is replaced only when it reads as a DAT file of the kind
// (or is empty), unless `force`.
TransferResult Export(const FileRequest& request);
TransferResult ExportProject(const ProjectRequest& request);

// vorn check KIND: every record of the table that its export would not give back; vorn check KIND
// DATFILE: every line of the file that an import and export would not give back byte for byte.
struct CheckResult {
  std::string table;                    // the table checked, when no file was
  std::vector<Difference> differences;  // the table's
  std::vector<LineFinding> findings;    // the file's
  bool Clean() const { return differences.empty() && findings.empty(); }
};
CheckResult Check(const FileRequest& request);

// vorn status: the state of each file against its table.
struct FileStatus {
  std::string dat;
  std::string table;
  SyncState state = SyncState::kNeverImported;
};
std::vector<FileStatus> Status(const FileRequest& request);
std::vector<FileStatus> StatusProject(const ProjectRequest& request);

// vorn diff: what an export would change in each file that differs. Of several files (a project's),
// those in sync are passed over without reading them.
struct FileDiffs {
  std::string dat;
  std::string table;
  FileDiff diff;
};
struct DiffResult {
  std::vector<FileDiffs> files;  // those that differ
  bool several = false;          // more than one file was looked at
};
DiffResult Diff(const FileRequest& request);
DiffResult DiffProject(const ProjectRequest& request);

// vorn init: vorn.toml for the DAT files of a folder, each file's kind told from its content.
// Refuses (HostError, refused) to write over an existing vorn.toml unless `force`, and to write
// one for a folder without a DAT file.
struct InitRequest : Common {
  std::string dir;  // empty: the current directory
  bool force = false;
};
struct InitResult {
  std::string written;  // the project file, as shown
  std::vector<FoundFile> files;
  size_t listed = 0, unfinished = 0, left_out = 0;
  size_t below = 0;  // of those listed, in subfolders
};
InitResult Init(const InitRequest& request);

// vorn history and vorn restore work on the database a project names (the folder holding vorn.toml,
// this one or one above, or `project`) unless `db` is given, and take a DAT file by its path or by
// the path of its entry.
struct HistoryRequest : Common {
  std::string dat;                // empty: every file the database keeps versions of
  std::optional<std::string> db;  // default: the project's database, else vorn.sqlite
  std::string project;
  bool allow_outside = false;
};

// The earlier contents kept of one file, the newest (version 1) first.
struct KeptFile {
  std::string dat;  // the file, as a person would name it from the current directory
  std::vector<HistoryVersion> versions;
};
struct HistoryResult {
  std::string database;  // as the command names it
  std::string dat;       // the file asked about, as named; empty: every file
  std::vector<KeptFile> files;
};

// vorn history: the earlier contents of DAT files that exports and restores replaced, which the
// database keeps. Raises HostError (usage) when there is no database.
HistoryResult History(const HistoryRequest& request);

struct RestoreRequest : HistoryRequest {
  int version = 1;  // 1: the newest kept version
};
struct RestoreResult {
  std::string dat;  // as named
  HistoryVersion restored;
  bool unchanged = false;            // the file held that version already, and was left as it was
  bool kept = false;                 // what the file held is the new version 1
  std::optional<std::string> table;  // the table the file is bound to, which keeps its rows
  std::vector<Notice> notices;
};

// vorn restore: writes a kept version back in place of the file, through the compare-and-swap an
// export uses (a file changed meanwhile is kept), with what the file held going into the history
// as a version replaced by "restore", so that restoring version 1 undoes it. The table's sync
// record is left as it is, so the file shows as changed on disk. Refused (HostError) where no
// such version is kept, the file may not be replaced, or the database cannot keep what the file
// holds now: unlike an export's target, it may hold work that no table has.
RestoreResult Restore(const RestoreRequest& request);

// vorn schema: the CREATE TABLE an import uses for a missing table.
std::string Schema(const std::string& kind, const std::string& package, const std::string& table);

// vorn palette: the components both packages put on the palette, page by page, with each
// package's description, version and files; with `icons`, each component's palette bitmap written
// into that folder as a BMP file.
struct PaletteRequest : Common {
  std::string icons;
};
struct PaletteComponent {
  std::string class_name, module, package, file_property;
  std::string icon;  // the BMP file written, or empty
};
struct PalettePackage {
  std::string name, versions, file, resources, description;
  std::vector<PaletteComponent> components;
};
struct PalettePage {
  std::string name;
  std::vector<PalettePackage> packages;
};
std::vector<PalettePage> Palette(const PaletteRequest& request);

}  // namespace vorn::host
