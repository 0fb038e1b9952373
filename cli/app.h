// The vorn command line: parses the arguments into a request, calls the host's command, prints
// its result, and ends with the exit status of cli/exit_status.h.
#pragma once

namespace vorn::cli {

int Run(int argc, char** argv);

}  // namespace vorn::cli
