// What File does alike on every system.
#include "platform/os/file.h"

#include <atomic>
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
  // Numbered across the whole run, so that no two files of one run ever bear the same name.
  static std::atomic<unsigned> serial{0};
  for (;;) {
    try {
      return CreateNew(stem + std::to_string(serial.fetch_add(1)));
    } catch (const EOsError& e) {
      if (e.Code() != Errc::kExists) throw;
    }
  }
}

FileLock::~FileLock() = default;

}  // namespace vorn::os
