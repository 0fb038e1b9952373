/*
 * Starts and queries processes, reads the environment and arranges what happens on SIGINT, SIGTERM
 * and SIGHUP. OnInterrupt runs its handler inside the signal handler, while CleanUpOnInterrupt
 * passes the signal number through a pipe to a waiting thread, which cleans up and then ends the
 * process. Both install handlers for the same three signals, so the later call wins.
 */
#include "platform/os/process.h"

#include "platform/os/posix/posix_error.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace vorn::os {

namespace {
void (*interrupt_handler)() = nullptr;

extern "C" void OnSignal(int) {
  if (interrupt_handler != nullptr) interrupt_handler();
}

// The signal handler only writes the signal's number into a pipe (which is safe there); a thread
// that waits on the other end does the cleanup.
int cleanup_pipe[2] = {-1, -1};

extern "C" void OnCleanUpSignal(int sig) {
  // The signal may arrive between a failed system call and the code that reads its errno, so the
  // value is put back.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(sig);
  if (::write(cleanup_pipe[1], &number, 1) < 0) {
    // Nothing to do in a signal handler; the default action follows when the pipe is gone.
  }
  errno = saved;
}

void CleanUpThenEnd(void (*cleanup)()) {
  unsigned char number = 0;
  while (::read(cleanup_pipe[0], &number, 1) < 0 && errno == EINTR) {
  }
  cleanup();
  // Ended by the signal itself, so that the caller sees what ended the process.
  struct sigaction action {};
  // With the default action restored, sending the signal again ends the process. The _exit below
  // is a fallback with the shell's code, 130 for SIGINT (2).
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(number, &action, nullptr);
  ::kill(::getpid(), number);
  ::_exit(128 + number);
}
}  // namespace

std::int64_t ProcessId() {
  return static_cast<std::int64_t>(::getpid());
}

bool ProcessAlive(std::int64_t pid) {
  // Signal 0 checks without sending anything; EPERM still proves that the process exists. Zero and
  // negative ids would address process groups, so they are refused.
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& cwd, const std::string& in_path, const std::string& out_path,
               const std::string& err_path) {
  // The files are opened before the child changes folder, so relative paths count from this
  // process's folder. A relative program path counts from `cwd`.
  const int in = ::open(in_path.empty() ? "/dev/null" : in_path.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int failure = errno;
  const auto close_all = [&] {
    for (const int fd : {in, out, err})
      if (fd >= 0) ::close(fd);
  };
  if (in < 0 || out < 0 || err < 0) {
    close_all();
    posix::Raise("run", program, failure);
  }
  // The argument list is built before the fork, because the child of a threaded process may not
  // safely allocate memory. execv wants writable strings and a null at the end.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  std::string bin = program;
  argv.push_back(bin.data());
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) _exit(127);
    // dup2 leaves close-on-exec off on the copies, so they survive execv while the originals
    // close.
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(127);
    ::execv(bin.c_str(), argv.data());
    // A failed chdir, dup2 or execv reaches the caller as exit code 127. _exit skips the exit
    // handlers and buffered output inherited from the parent.
    _exit(127);
  }
  const int fork_error = errno;
  close_all();
  if (pid < 0) posix::Raise("run", program, fork_error);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void KillThisProcess() {
  ::raise(SIGKILL);
  std::_Exit(137);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::string ExecutablePath() {
  std::error_code ec;
  // Linux keeps this link to the running executable.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void SetEnv(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) {
  ::unsetenv(name.c_str());
}

std::optional<std::int64_t> FileSizeLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::nullopt;
  return static_cast<std::int64_t>(limit.rlim_cur);
}

// The write then fails with EFBIG, which CodeOf reports as kTooLarge.
void IgnoreFileSizeSignal() {
  ::signal(SIGXFSZ, SIG_IGN);
}

void OnInterrupt(void (*handler)()) {
  // Set before the handlers are installed, so the first signal already finds it.
  interrupt_handler = handler;
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

void CleanUpOnInterrupt(void (*cleanup)()) {
  // The pipe and thread are made once, so the cleanup given then is the one that runs. If the pipe
  // cannot be made, the signals keep their present handling.
  if (cleanup_pipe[0] < 0) {
    if (::pipe2(cleanup_pipe, O_CLOEXEC) != 0) return;
    std::thread(CleanUpThenEnd, cleanup).detach();
  }
  struct sigaction action {};
  action.sa_handler = &OnCleanUpSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace vorn::os
