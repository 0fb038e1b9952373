// The running process: its id, its executable, its environment, and how it hears of an
// interruption (a signal on POSIX, a console control event on Windows).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/exports.h"

namespace vorn::os {

VORN_PLATFORM_API std::int64_t ProcessId();
// Whether a process of that id runs (or may run: one this process may not look at counts as
// running).
VORN_PLATFORM_API bool ProcessAlive(std::int64_t pid);
// The program's arguments in UTF-8: on Windows from the command line the system keeps in UTF-16
// (`argv` holds them in the ANSI code page, which loses what it cannot show), elsewhere `argv`.
VORN_PLATFORM_API std::vector<std::string> Utf8Arguments(int argc, char** argv);
// The absolute path of the running executable; empty when the system does not tell.
VORN_PLATFORM_API std::string ExecutablePath();
// An environment variable's value (UTF-8), or nullopt when it is not set.
VORN_PLATFORM_API std::optional<std::string> GetEnv(const std::string& name);
VORN_PLATFORM_API void SetEnv(const std::string& name, const std::string& value);
VORN_PLATFORM_API void UnsetEnv(const std::string& name);
// The largest file this process may write (RLIMIT_FSIZE), or nullopt when there is no limit.
VORN_PLATFORM_API std::optional<std::int64_t> FileSizeLimit();
// Lets a write past that limit fail as an error instead of ending the process (SIGXFSZ);
// nothing to do on Windows.
VORN_PLATFORM_API void IgnoreFileSizeSignal();
// Runs the program at `program` with `args` in the folder `cwd`, its standard input read from the
// file `in_path` (empty: none at all) and its standard output and error written into the files
// `out_path` and `err_path`, and waits for it to
// end. Returns its exit code (128 plus the signal's number when a signal ended it). Raises
// EOsError when it cannot be started. On Windows the arguments reach it quoted as its C runtime
// takes them apart again.
VORN_PLATFORM_API int RunProgram(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& cwd, const std::string& in_path,
                                 const std::string& out_path, const std::string& err_path);
// Ends this process at once, as a kill would: no clean-up of any kind runs.
[[noreturn]] VORN_PLATFORM_API void KillThisProcess();
// Calls `handler` when the user interrupts the process (Ctrl+C, a termination request). It runs
// in a signal handler or the console's control thread: it may only set a flag.
VORN_PLATFORM_API void OnInterrupt(void (*handler)());
// Runs `cleanup` on a thread of its own when the user interrupts the process (Ctrl+C, a
// termination request, a closed terminal), then ends the process as the interruption would have
// ended it. Unlike OnInterrupt's handler, `cleanup` may do what any thread may (remove files, take
// a lock); it must return. Replaces what OnInterrupt set up.
VORN_PLATFORM_API void CleanUpOnInterrupt(void (*cleanup)());

}  // namespace vorn::os
