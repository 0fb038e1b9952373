// The last step of an export: putting the finished files in place of their targets and keeping
// the sync records of the bound ones, in two steps around the replacements, so that a run that
// ends between them still leaves each file known as what it holds.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/export_target.h"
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
};

// Before any file is replaced, notes in one write transaction on the database at `db_path` what
// each recorded file will hold (see NoteExport); then replaces the files in order (ReplaceAll);
// then keeps the record of each file now in place, in one more transaction, also when a later
// replacement failed (whose error then propagates). A database that may not be written or stays
// locked past its busy timeout keeps the records it had, and `note` is told so once: the files
// are written all the same, and since they hold what the table holds, the next run is not
// refused for them.
void CommitExports(const std::string& db_path, std::vector<StagedExport>& files,
                   const std::function<void(const std::string&)>& note);

}  // namespace vorn::host
