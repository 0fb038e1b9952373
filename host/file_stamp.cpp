#include "host/file_stamp.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/exceptions.h"

namespace vorn::host {

namespace {

// File systems take their times from a clock that moves in ticks of a few milliseconds; one that
// keeps whole seconds only (no nanoseconds at all) is given up on: its stamps are never trusted.
constexpr std::int64_t kTickNs = 20'000'000;

std::int64_t Ns(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t NowNs() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Ns(now);
}

}  // namespace

std::optional<FileStamp> StatFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw EInOutError("cannot look at " + path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<std::int64_t>(st.st_size), Ns(st.st_mtim), Ns(st.st_ctim),
                   static_cast<std::int64_t>(st.st_ino)};
}

std::optional<FileStamp> SettledStat(const std::string& path) {
  std::optional<FileStamp> seen = StatFile(path);
  for (int look = 0; seen && look < 3; ++look) {
    const std::int64_t age = NowNs() - std::max(seen->mtime_ns, seen->ctime_ns);
    if (seen->mtime_ns % 1'000'000'000 == 0 || age < 0 || age >= kTickNs) break;
    std::this_thread::sleep_for(std::chrono::nanoseconds(kTickNs - age));
    seen = StatFile(path);
  }
  return seen;
}

std::optional<FileStamp> StampOrContent(const std::string& path) {
  std::optional<FileStamp> seen = StatFile(path);
  if (!seen || seen->size > kContentCheckedSize) return SettledStat(path);
  const std::int64_t age = NowNs() - std::max(seen->mtime_ns, seen->ctime_ns);
  if (age < 0 || age < kTickNs) seen->mtime_ns = -1;
  return seen;
}

FileState TakeFileStamp(const std::string& path) {
  std::optional<FileState> state = TryTakeFileStamp(path);
  if (!state) throw EInOutError(path + " changed while vorn read it; run the command again");
  return *state;
}

std::optional<FileState> TryTakeFileStamp(const std::string& path) {
  std::optional<FileStamp> before = StatFile(path);
  if (!before) return std::nullopt;
  const std::int64_t newest = std::max(before->mtime_ns, before->ctime_ns);
  const bool whole_seconds = before->mtime_ns % 1'000'000'000 == 0;
  const std::int64_t age = NowNs() - newest;
  // A small file is checked by its content later rather than waited for now.
  const bool by_content =
      !whole_seconds && (age < 0 || age < kTickNs) && before->size <= kContentCheckedSize;
  if (!whole_seconds && !by_content && age >= 0 && age < kTickNs)
    std::this_thread::sleep_for(std::chrono::nanoseconds(kTickNs - age));
  FileState state;
  const FileHashes hashes = HashFileAndLines(path);
  state.hash = hashes.bytes;
  state.lines = hashes.lines;
  const std::optional<FileStamp> after = StatFile(path);
  if (!after || !(*after == *before)) return std::nullopt;
  state.stamp = *before;
  if (whole_seconds || by_content) state.stamp.mtime_ns = -1;
  return state;
}

bool FileUnchanged(const std::string& path, const FileState& recorded) {
  const std::optional<FileStamp> now = StatFile(path);
  if (!now) return false;
  if (recorded.stamp.mtime_ns >= 0 && *now == recorded.stamp) return true;
  if (!recorded.lines) return now->size == recorded.stamp.size && HashFile(path) == recorded.hash;
  const FileHashes hashes = HashFileAndLines(path);
  return hashes.bytes == recorded.hash || hashes.lines == *recorded.lines;
}

}  // namespace vorn::host
