// `vorn history` and `vorn restore`: the earlier contents of a DAT file that the database keeps
// (see host/history.h), and writing one of them back in place of the file through the same
// compare-and-swap replacement an export uses, so that a restore is undone the same way.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/history.h"

namespace vorn::host {

// The versions the database at `db_path` keeps of `dat` (a path from the current directory), or
// of every file for nullopt; newest first within a file. Raises HostError when there is no
// database.
std::vector<HistoryVersion> History(const std::string& db_path,
                                    const std::optional<std::string>& dat);

struct RestoreRequest {
  std::string db_path;
  std::string dat;  // the file to restore, as the command names it
  int version = 1;  // 1: the newest kept version
  int keep_history = kDefaultHistory;
};

struct RestoreOutcome {
  HistoryVersion restored;
  bool unchanged = false;            // the file held that version already
  bool kept = false;                 // what the file held went into the history
  std::optional<std::string> table;  // the table the file is bound to, if any
};

// Writes version `version` of `dat` back in place of the file: into a file beside it first, then
// by compare-and-swap, so that a file saved meanwhile is kept, and with what the file held going
// into the history as a version replaced by "restore". The table's sync record is left as it is:
// it still describes the file as the table last saw it, so a restored file shows as changed on
// disk. Raises HostError when no such version is kept or the file may not be replaced; `note`
// hears what the database could not keep.
RestoreOutcome Restore(const RestoreRequest& request,
                       const std::function<void(const std::string&)>& note);

}  // namespace vorn::host
