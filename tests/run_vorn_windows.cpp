// RunVorn on Windows: vorn.exe started with its arguments quoted for its command line, its
// output captured in files. A child cannot be changed before vorn starts there, and mounts of
// its own do not exist.
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/os/error.h"
#include "platform/os/path.h"
#include "platform/os/process.h"
#include "tests/test_support.h"

namespace vorn::test {

bool PrivateMounts() {
  return false;
}

bool MountReadOnly(const std::string&) {
  return false;
}

void Unmount(const std::string&) {}

bool MakeFifo(const std::string&) {
  return false;
}

RunResult RunVorn(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                  const std::function<void()>& in_child) {
  if (in_child) throw std::logic_error("Windows starts no process with changes of the caller's");
  return RunVornWithInput(args, cwd, "");  // no input: standard input reads as empty
}

// A child gets the environment of the process that starts it: the variable is this process's own
// while vorn starts.
RunResult RunVornWithEnv(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                         const std::string& name, const std::string& value) {
  const ScopedEnv set(name, value);
  return RunVorn(args, cwd);
}

RunResult RunVornWithInput(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                           const std::string& input) {
  ScratchDir capture;
  RunResult r;
  // Wine, with many suites starting programs at once, now and then fails to start one with an
  // internal error that the next try does not meet. vorn has not run then, so it is started
  // again; a program that cannot be started fails every try.
  for (int attempt = 1;; ++attempt) {
    try {
      r.exit_code = os::RunProgram(VORN_BIN, args, os::Utf8Path(cwd), input, capture.Path("out"),
                                   capture.Path("err"));
      break;
    } catch (const os::EOsError&) {
      if (attempt == 3) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    }
  }
  r.out = ReadFile(capture.Path("out"));
  r.err = ReadFile(capture.Path("err"));
  return r;
}

}  // namespace vorn::test
