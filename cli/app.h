// The vorn command line.
#pragma once

namespace vorn::cli {

// Exit statuses, decided here alone.
enum ExitCode : int {
  kCompleted = 0,  // the command ran and reported completion
  kRefused = 1,    // a processor refused with a warning
  kFailed = 2,     // an error: bad usage, bad input, a database or file failure
};

int Run(int argc, char** argv);

// For hosts that run processors in process: loads both packages from beside the running
// executable and installs them on the palette, once, for the rest of the process.
void InstallPackages();

}  // namespace vorn::cli
