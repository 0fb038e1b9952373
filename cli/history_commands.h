// `vorn history [FILE]` and `vorn restore FILE [--version N]`: the earlier contents of the DAT
// files that exports replaced, and putting one back.
#pragma once

#include "cli/transfer.h"

namespace vorn::cli {

// Inside a project (as for the other commands) the database is the project's unless --db is
// given (`db_given`), and FILE may be written as the entry's path.
int History(const Options& o, bool db_given);
int Restore(const Options& o, bool db_given);

}  // namespace vorn::cli
