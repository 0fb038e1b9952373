/*
 * Remembers the current directory before changing it, and restores it without throwing on
 * destruction.
 */
#include "tests/host_call.h"

namespace vorn::test {

InDir::InDir(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

InDir::~InDir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

}  // namespace vorn::test
