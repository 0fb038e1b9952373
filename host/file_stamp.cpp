#include "host/file_stamp.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/exceptions.h"
#include "platform/os/file.h"

namespace vorn::host {

namespace {

// File systems take their times from a clock that moves in ticks of a few milliseconds; one that
// keeps whole seconds only (no nanoseconds at all) is given up on: its stamps are never trusted.
constexpr std::int64_t kTickNs = 20'000'000;

}  // namespace

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<FileStamp> StatFile(const std::string& path) {
  std::optional<os::FileFacts> f;
  try {
    f = os::FactsIfThere(path);
  } catch (const os::EOsError& e) {
    throw EInOutError("cannot look at " + path + ": " + e.Reason());
  }
  if (!f || f->kind != os::FileKind::kRegular) return std::nullopt;
  return FileStamp{f->size, f->modified_ns, f->changed_ns, static_cast<std::int64_t>(f->id.index)};
}

bool WithinTick(const FileStamp& seen) {
  const std::int64_t age = NowNs() - std::max(seen.mtime_ns, seen.ctime_ns);
  return seen.mtime_ns % 1'000'000'000 != 0 && age >= 0 && age < kTickNs;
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
  // The same bytes mostly: their hash alone is quick, the lines' only for a file that differs.
  if (now->size == recorded.stamp.size && HashFile(path) == recorded.hash) return true;
  return HashFileAndLines(path).lines == *recorded.lines;
}

}  // namespace vorn::host
