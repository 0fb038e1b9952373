// What an interrupted run leaves behind is removed before it ends: the files a writer stages
// beside a file until they are renamed in place, and the lock of an export. Ctrl+C or a
// termination request during an export would otherwise leave a staged copy as large as the file
// beside it until the next export of that file.
#pragma once

#include <mutex>
#include <string>

#include "platform/exports.h"

namespace vorn {

// Registers a file (or an empty folder) to be removed should the process be interrupted, until it
// is forgotten (once it has its final name or has been removed). Thread-safe.
VORN_PLATFORM_API void RemoveOnInterrupt(const std::string& path);
VORN_PLATFORM_API void ForgetOnInterrupt(const std::string& path);

// While one lives, an interruption waits for it to go before anything is removed and the process
// ends: for steps that must not be cut short in the middle, such as putting a set of finished
// files in place and recording them. Not copyable.
class VORN_PLATFORM_API TInterruptHold {
 public:
  TInterruptHold();
  ~TInterruptHold();
  TInterruptHold(const TInterruptHold&) = delete;
  TInterruptHold& operator=(const TInterruptHold&) = delete;
};

// Sets the process up so that an interruption removes every registered file, then ends it as the
// interruption would have. For the program's start; a library leaves the choice to its host.
VORN_PLATFORM_API void CleanUpOnInterrupt();

}  // namespace vorn
