// The last step of an export: putting the finished files in place of their targets and keeping
// the sync records of the bound ones, in two steps around the replacements, so that a run that
// ends between them still leaves each file known as what it holds.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/export_target.h"
#include "host/history.h"
#include "host/sync.h"

namespace vorn::host {

// One finished file of an export.
struct StagedExport {
  StagedFile staged;     // beside the target
  std::string target;    // where the file resolves, links followed
  std::string dat;       // the file as the command names it
  TargetState expected;  // the target as the export first saw it
  std::string table;
  // The table as the file was written from, when the export records it (the target is the file
  // the table is bound to, or the table is bound to none); nullopt otherwise.
  std::optional<ExportSnapshot> snapshot;
  // What the history names as having replaced the target's old content, and how many versions
  // of the target it keeps (see host/history.h).
  std::string cause = "export";
  int keep_history = kDefaultHistory;
  // Refused rather than replaced when the history cannot keep what the target holds (a restore's
  // target, which may hold work that no table has).
  bool must_keep = false;
  // Set by CommitExports: the target held these very bytes already, and was left untouched.
  bool unchanged = false;
  // Set by CommitExports: what the target held before is a version of the history now.
  bool kept = false;
  // What the target holds, read and compressed for the history while the new text was built;
  // null: read when it is kept.
  std::shared_ptr<PackedVersion> packed = nullptr;
};

// A target that holds the finished file's bytes already is left as it is (not rewritten, its
// modification time kept) and marked `unchanged`; its record is still brought up to date. For the
// others: before any file is replaced, notes in one write transaction on the database at
// `db_path` what each recorded file will hold (see NoteExport) and keeps the bytes each existing
// target holds in the history; then replaces the files in order (ReplaceAll); then keeps the
// record of each file now in place and trims its history, in one more transaction, also when a
// later replacement failed (whose error then propagates; the versions kept for files not
// replaced go again). A database that may not be written or stays locked past its busy timeout
// keeps the records and history it had, and `note` is told so: the files are written all the
// same, since an export from a read-only database is one a modder may rely on, and since they
// hold what the table holds, the next run is not refused for them. A file too large for the
// history (or one that cannot be read) is written too, with a note. A file marked `must_keep` is
// the exception: where its old content cannot be kept, HostError is raised and nothing changes.
// `open`, when given, is a connection to that database that may write it, with no transaction
// open: the records are kept through it instead of a connection of their own.
void CommitExports(const std::string& db_path, std::vector<StagedExport>& files,
                   const std::function<void(const std::string&)>& note,
                   std::unique_ptr<TDatabase> open = nullptr);

// The connection an export reads its tables through: one that may write the database where vorn
// may write it (so that CommitExports can keep the records through it), a read-only one otherwise.
std::unique_ptr<TDatabase> OpenForExport(const std::string& db_path);

}  // namespace vorn::host
