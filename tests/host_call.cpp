#include "tests/host_call.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace vorn::test {

InDir::InDir(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

InDir::~InDir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

DiscardedStdout::DiscardedStdout() {
  std::fflush(stdout);
  saved_ = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, 1);
  ::close(null);
}

DiscardedStdout::~DiscardedStdout() {
  std::fflush(stdout);
  ::dup2(saved_, 1);
  ::close(saved_);
}

}  // namespace vorn::test
