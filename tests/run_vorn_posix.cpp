// RunVorn on POSIX: the vorn executable in a child process, its output captured in files. POSIX
// only by nature: the caller may change the child (its rights, its mounts) before vorn starts.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/test_support.h"

namespace vorn::test {

// Moves the calling process itself into a mount namespace of its own, so it belongs in in_child,
// not in the test process. Without the right to do that directly, it tries again inside a new user
// namespace, where it becomes root.
bool PrivateMounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    // Read before unshare, since the ids read as unmapped in the new user namespace until the maps
    // are written.
    const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // The kernel refuses an unprivileged gid_map until setgroups is denied. A map line such as "0
    // 1000 1" makes user 1000 root inside.
    WriteFile("/proc/self/setgroups", "deny");
    WriteFile("/proc/self/uid_map", "0 " + uid + " 1");
    WriteFile("/proc/self/gid_map", "0 " + gid + " 1");
  }
  // Where the tree is shared, mounts made here would otherwise spread back to the parent
  // namespace.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, const std::function<void()>& in_child) {
  ScratchDir capture;
  const std::string out_path = capture.Path("out"), err_path = capture.Path("err");
  // Opened here, so that a child that gives up its rights still writes them.
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || err < 0) throw std::runtime_error("cannot capture the output of vorn");
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Runs before chdir, so cwd is resolved under the child's new mounts and rights.
    if (in_child) in_child();
    if (::chdir(cwd.c_str()) != 0) _exit(127);
    if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) _exit(127);
    std::vector<char*> argv;
    std::string bin = binary;
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    _exit(127);
  }
  ::close(out);
  ::close(err);
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult r;
  // A child killed by a signal reports as a shell would: signal 9 gives 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(out_path);
  r.err = ReadFile(err_path);
  return r;
}

RunResult RunVorn(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                  const std::function<void()>& in_child) {
  return RunProgram(VORN_BIN, args, cwd, in_child);
}

// Takes two steps because a first bind mount ignores the read-only flag; the remount applies it.
bool MountReadOnly(const std::string& dir) {
  return ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void Unmount(const std::string& dir) {
  ::umount2(dir.c_str(), MNT_DETACH);
}

bool MakeFifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

RunResult RunVornWithEnv(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                         const std::string& name, const std::string& value) {
  return RunVorn(args, cwd, [name, value] { ::setenv(name.c_str(), value.c_str(), 1); });
}

RunResult RunVornWithInput(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                           const std::string& input) {
  // Opens the file before RunProgram changes directory, so a relative input path starts from the
  // test's directory, not from cwd. Exit code 126 tells this failure from the 127 of RunProgram.
  return RunVorn(args, cwd, [input] {
    const int fd = ::open(input.c_str(), O_RDONLY);
    if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) _exit(126);
  });
}

}  // namespace vorn::test
