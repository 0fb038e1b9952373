// What `vorn` remembers of a DAT file it synchronised with, and how it finds out cheaply whether
// the file is still the same: size and times first, the content hash only when they differ.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/content_hash.h"

namespace vorn::host {

// The file system's view of a file. Any rewrite changes the modification or change time (and a
// rename over it the inode), so equal stamps mean an unchanged file, except for a rewrite of the
// same size within the file system's clock tick of the moment the stamp was taken; TakeFileStamp
// waits that tick out, or marks the stamp as one to be checked by content.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;  // -1: not to be trusted, compare the content
  std::int64_t ctime_ns = 0;
  std::int64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

// Whether `recorded` names the file `seen` now: the same stamp, or for a stamp kept untrusted (its
// content decides) the same size, inode and change time.
inline bool NamesSameFile(const FileStamp& recorded, const FileStamp& seen) {
  return recorded == seen || (recorded.mtime_ns == -1 && recorded.size == seen.size &&
                              recorded.ctime_ns == seen.ctime_ns && recorded.inode == seen.inode);
}

// Now, in ns since 1970, by the clock the file system takes its times from.
std::int64_t NowNs();

// nullopt when nothing is at path (or it is not a regular file); EInOutError for other failures.
std::optional<FileStamp> StatFile(const std::string& path);

// Whether a change made to the file now could leave `seen` as it is: it was changed within the
// clock tick of now (and its file system keeps more than whole seconds).
bool WithinTick(const FileStamp& seen);
// The stamp of a file, taken so that any later change of its content shows in it: a file changed
// within the clock tick of now is given the rest of its tick first. nullopt as StatFile.
std::optional<FileStamp> SettledStat(const std::string& path);
// The same, except that a small file (at most kContentCheckedSize bytes) changed within the tick
// is not waited for: its stamp is marked to be checked by content, which costs little to read.
std::optional<FileStamp> StampOrContent(const std::string& path);
inline constexpr std::int64_t kContentCheckedSize = 8 << 20;

struct FileState {
  FileStamp stamp;
  Hash128 hash;
  // The hash of its lines as an import reads them (see LinesHasher); nullopt in records kept
  // before it was.
  std::optional<Hash128> lines;
};

// The stamp and content hash of a file as it is now, taken so that a later change shows in the
// stamp: a file written moments ago is given its clock tick to pass first, and a file that
// changes while it is hashed raises EInOutError.
FileState TakeFileStamp(const std::string& path);
// The same, but nullopt when the file is missing or changes while it is hashed.
std::optional<FileState> TryTakeFileStamp(const std::string& path);

// True when the file at path still has the content `recorded` describes, or lines an import reads
// the same (only their line ends changed); the file is read only when the stamp differs. False for
// a missing file.
bool FileUnchanged(const std::string& path, const FileState& recorded);

}  // namespace vorn::host
