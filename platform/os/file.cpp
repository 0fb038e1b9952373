// What File does alike on every system.
#include "platform/os/file.h"

#include <utility>

#include "platform/os/process.h"

namespace vorn::os {

File::~File() {
  CloseQuietly();
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    CloseQuietly();
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File File::CreateBeside(const std::string& target, std::string_view tag) {
  const std::string stem =
      target + ".vorn-" + std::string(tag) + "-" + std::to_string(ProcessId()) + "-";
  for (int n = 0;; ++n) {
    try {
      return CreateNew(stem + std::to_string(n));
    } catch (const EOsError& e) {
      if (e.Code() != Errc::kExists) throw;
    }
  }
}

FileLock::~FileLock() = default;

}  // namespace vorn::os
