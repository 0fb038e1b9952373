// Files through the operating system: open, read, write, flush to disk, replace by rename (plain,
// without replacing, and only while the target is unchanged), names beside a target, what the
// system knows of a file, and advisory locks. Every failure raises EOsError naming the path and
// giving the system's reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/exports.h"
#include "platform/os/error.h"

namespace vorn::os {

enum class FileKind : std::uint8_t { kRegular, kDirectory, kSymbolicLink, kOther };

// Which file a name stands for: device and inode on POSIX, volume serial and file index on
// Windows. Two names with the same identity are one file.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

struct FileFacts {
  FileKind kind = FileKind::kOther;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;  // content last written, in ns since 1970
  std::int64_t changed_ns = 0;   // content or facts last changed (the inode's or the file's)
  FileId id;
  std::uint32_t links = 1;
  bool read_only = false;         // no write permission bits, or the read-only attribute
  std::uint32_t permissions = 0;  // POSIX mode bits (07777); 0644 or 0444 on Windows
};

// The same file in the same state: same identity, size and times.
inline bool Unchanged(const FileFacts& a, const FileFacts& b) {
  return a.id == b.id && a.size == b.size && a.modified_ns == b.modified_ns &&
         a.changed_ns == b.changed_ns;
}

// What a name stands for, following links; nullopt when nothing (reachable) is there.
VORN_PLATFORM_API std::optional<FileFacts> FactsOf(const std::string& path);
// The same, but only nothing at the name (or a folder on the way missing) is nullopt: any other
// failure to look (no right to, say) raises EOsError.
VORN_PLATFORM_API std::optional<FileFacts> FactsIfThere(const std::string& path);
// The same for the name itself: a link is kSymbolicLink, not what it leads to.
VORN_PLATFORM_API std::optional<FileFacts> LinkFactsOf(const std::string& path);
// Whether both names lead to one existing file (hard links, links, other spellings).
VORN_PLATFORM_API bool SameFile(const std::string& a, const std::string& b);
// Whether this process may write the existing file: rights and, on Windows, no read-only
// attribute.
VORN_PLATFORM_API bool IsWritableFile(const std::string& path);
// Whether this process may create and rename files in the folder.
VORN_PLATFORM_API bool IsWritableFolder(const std::string& folder);
// The same as a failure: raises EOsError with the system's reason (kAccessDenied,
// kReadOnlyMedia, kNotFound ...) when this process may not create files in the folder.
VORN_PLATFORM_API void RequireWritableFolder(const std::string& folder);
// Whether the file system that holds `path` is mounted (or, on Windows, the volume is) read-only:
// nothing at all can change the file there.
VORN_PLATFORM_API bool OnReadOnlyMedia(const std::string& path);

// What keeps a file from being replaced besides rights: the Linux immutable and append-only
// flags, the read-only attribute (Windows) or missing write bits (POSIX).
struct Protection {
  bool read_only = false;
  bool immutable = false;
  bool append_only = false;
  // Held open by another program that does not share it for deletion (the game running, an
  // editor): Windows replaces no such file.
  bool in_use = false;
};
// nullopt when the file cannot be looked at or is no regular file.
VORN_PLATFORM_API std::optional<Protection> ProtectionOf(const std::string& path);
// Sets or clears the read-only attribute (Windows) or every write bit (POSIX).
VORN_PLATFORM_API void SetReadOnly(const std::string& path, bool read_only);

// Creates the folder and every folder above it that is missing.
VORN_PLATFORM_API void CreateFolders(const std::string& path);

// Makes what the closed file at `path` holds durable, as File::Sync does for an open one; it need
// not be writable where the system syncs through a descriptor for reading.
VORN_PLATFORM_API void SyncFile(const std::string& path);
// Makes the names in the folder holding `path` durable, so that a rename into it is not undone
// by a power cut after vorn said it was done. Where the system cannot, or renames write through
// already (Windows), nothing happens.
VORN_PLATFORM_API void SyncFolderOf(const std::string& path) noexcept;
// Removes a file's name; false when it could not (it is gone already, say).
VORN_PLATFORM_API bool RemoveFile(const std::string& path) noexcept;
// Renames `from` over `to`, replacing the file there in one step.
VORN_PLATFORM_API void RenameFile(const std::string& from, const std::string& to);
// Renames `from` to `to` only if nothing is at `to`; false (and nothing changed) when something
// is.
VORN_PLATFORM_API bool RenameNoReplace(const std::string& from, const std::string& to);
// Exchanges the two names in one step (Linux renameat2). False, with nothing changed, where the
// system or file system cannot: Windows, and file systems without the exchange.
VORN_PLATFORM_API bool ExchangeFiles(const std::string& a, const std::string& b);
// Puts `source` in place of `target` only if `target` is still the file `expected` describes
// (nullopt: only if nothing is there). Returns false, with both files as they were, when the
// target is another file or has changed. On Linux the two are exchanged in one step and swapped
// back if the one taken out is not the expected one; elsewhere the check holds the target against
// writers until just before the rename.
VORN_PLATFORM_API bool ReplaceIfUnchanged(const std::string& source, const std::string& target,
                                          const std::optional<FileFacts>& expected);

// An open file; owns its descriptor (handle) and closes it on destruction. Movable, not
// copyable. Not for use by two threads at once.
class VORN_PLATFORM_API File {
 public:
  enum class Access : std::uint8_t {
    kRead,          // from the start
    kReadNoWait,    // the same, but opening a pipe or device never waits for a peer
    kWriteInPlace,  // an existing file, pipe or device, written where it is
  };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static File Open(const std::string& path, Access access);
  // A new file for writing; raises EOsError with kExists when the name is taken.
  static File CreateNew(const std::string& path);
  // A new file beside `target` under a name of this process's own
  // (`TARGET.vorn-TAG-PID-N`), for writing.
  static File CreateBeside(const std::string& target, std::string_view tag);
  // The temporary file of a writer that replaces a file by rename: created or taken over, held
  // for this writer alone (another writer of it waits until this one has renamed or removed it,
  // then starts on a new file), a regular file with this one name, and empty. A link or a second
  // hard link under the name is removed, never written through.
  static File OpenTemporary(const std::string& path);

  bool IsOpen() const { return handle_ != -1; }
  const std::string& Path() const { return path_; }

  // Up to `size` bytes; 0 at the end.
  size_t Read(char* buffer, size_t size);
  void Write(std::string_view bytes);
  // Empties the file; what is written next starts it again.
  void Truncate();
  // Puts the written content on the disk.
  void Sync();
  FileFacts Facts() const;
  // POSIX permission bits; nothing on Windows, where a file has none.
  void SetPermissions(std::uint32_t permissions);
  // Renames the file over `target` while it stays open (and held): its name is `target` then.
  void RenameOver(const std::string& target);
  // Removes the file's name while it is open; best effort.
  void RemoveName() noexcept;
  // Closes, raising EOsError when the system reports a failure (a write that did not make it).
  void Close();
  void CloseQuietly() noexcept;

 private:
  friend class FileLock;
  File(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}

  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE
  std::string path_;
};

// Up to `size` bytes, fewer only at the end of the file (a read may return fewer on its own).
inline size_t ReadFull(File& file, char* buffer, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    const size_t n = file.Read(buffer + filled, size - filled);
    if (n == 0) break;
    filled += n;
  }
  return filled;
}

// The size of a buffer for reading `file` in pieces of at most `most` bytes: for a regular file
// no more than it holds and a byte, so that a small file costs no buffer (nor page faults) of a
// large one's size. A file that grows meanwhile takes more pieces; a pipe or device gets `most`.
inline size_t PieceSize(const File& file, size_t most) {
  FileFacts facts;
  try {
    facts = file.Facts();
  } catch (const EOsError&) {
    return most;  // the read says what is wrong
  }
  if (facts.kind != FileKind::kRegular || facts.size < 0) return most;
  const auto size = static_cast<std::uint64_t>(facts.size);
  return size < most ? static_cast<size_t>(size) + 1 : most;
}

// An advisory lock on a lock file (created when missing; a link under its name is refused), held
// while the object lives. Locks of other processes on the same file exclude it; it does not keep
// anyone from reading or writing the file itself.
class VORN_PLATFORM_API FileLock {
 public:
  // Waits for the lock.
  static FileLock Acquire(const std::string& path);
  // nullopt when another holds it.
  static std::optional<FileLock> TryAcquire(const std::string& path);

  // The lock file itself, open for reading and writing (its holder may keep a note in it).
  File& Held() { return file_; }

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  ~FileLock();

 private:
  explicit FileLock(File file) : file_(std::move(file)) {}
  File file_;
};

}  // namespace vorn::os
