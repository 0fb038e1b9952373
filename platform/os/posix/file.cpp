/*
 * Looks up file facts, changes names and permissions, and carries out the reading, writing and
 * locking of File and FileLock with direct Linux calls. Queries such as FactsOf answer a failure
 * with nullopt or false; operations that must succeed go through Raise, which turns errno into an
 * EOsError. The pieces allow a file to be replaced whole: write to one from OpenTemporary, Sync
 * it, RenameOver the target, then SyncFolderOf. Syncing before the rename matters, as the name
 * could otherwise reach the disk ahead of the contents.
 */
#include "platform/os/file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/os/posix/posix_error.h"
#include "platform/os/process.h"

namespace vorn::os {

using posix::Raise;

namespace {

std::int64_t Ns(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileFacts FactsOfStat(const struct stat& st) {
  FileFacts f;
  f.kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
           : S_ISDIR(st.st_mode) ? FileKind::kDirectory
           : S_ISLNK(st.st_mode) ? FileKind::kSymbolicLink
                                 : FileKind::kOther;
  f.size = static_cast<std::int64_t>(st.st_size);
  f.modified_ns = Ns(st.st_mtim);
  f.changed_ns = Ns(st.st_ctim);
  // An inode number is unique only within its device, so the identity needs both.
  f.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  f.links = static_cast<std::uint32_t>(st.st_nlink);
  f.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
  // Read-only means that no one has a write bit: 0444 and 0555 count, 0464 does not.
  f.read_only = (st.st_mode & 0222) == 0;
  return f;
}

int Fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

}  // namespace

std::optional<FileFacts> FactsOf(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FactsOfStat(st);
}

std::optional<FileFacts> FactsIfThere(const std::string& path) {
  struct stat st;
  if (path.empty()) return std::nullopt;
  if (::stat(path.c_str(), &st) != 0) {
    // Only a missing name, or a parent that is no folder, counts as absent. Other failures, such
    // as a folder that may not be searched, raise, so a caller does not take an unreadable file
    // for a missing one.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    Raise("look at", path, errno);
  }
  return FactsOfStat(st);
}

std::optional<FileFacts> LinkFactsOf(const std::string& path) {
  // lstat describes a symbolic link itself, where FactsOf describes what it points to.
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FactsOfStat(st);
}

bool SameFile(const std::string& a, const std::string& b) {
  // Two names that both fail to resolve are not the same file.
  const auto fa = FactsOf(a), fb = FactsOf(b);
  return fa && fb && fa->id == fb->id;
}

bool IsWritableFile(const std::string& path) {
  const auto f = FactsOf(path);
  // The mode is checked as well because access() grants root writing even to a file without write
  // bits.
  return f && !f->read_only && ::access(path.c_str(), W_OK) == 0;
}

bool IsWritableFolder(const std::string& folder) {
  // Adding a name to a folder takes search permission as well as write permission.
  return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

void RequireWritableFolder(const std::string& folder) {
  const std::string f = folder.empty() ? std::string(".") : folder;
  if (::access(f.c_str(), W_OK | X_OK) != 0) Raise("write into", f, errno);
}

bool OnReadOnlyMedia(const std::string& path) {
  struct statvfs fs;
  return ::statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

std::optional<Protection> ProtectionOf(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, and O_NOFOLLOW makes a
  // symbolic link fail, which gives nullopt.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  Protection p;
  p.read_only = (st.st_mode & 0222) == 0;
  int flags = 0;
  // A file system without these flags has none set.
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    p.immutable = (flags & FS_IMMUTABLE_FL) != 0;
    p.append_only = (flags & FS_APPEND_FL) != 0;
  }
  ::close(fd);
  return p;
}

void SetReadOnly(const std::string& path, bool read_only) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) Raise("change", path, errno);
  // Making a file read-only clears all three write bits, but undoing it gives back only the
  // owner's: 0664 becomes 0444, then 0644. The set-id and sticky bits stay.
  const mode_t mode = read_only ? (st.st_mode & 07555) : (st.st_mode | 0200);
  if (::chmod(path.c_str(), mode & 07777) != 0) Raise("change", path, errno);
}

void CreateFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) Raise("create", path, ec.value());
}

bool RemoveFile(const std::string& path) noexcept {
  return !path.empty() && ::unlink(path.c_str()) == 0;
}

void RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) Raise("replace", to, errno);
}

void SyncFile(const std::string& path) {
  File::Open(path, File::Access::kRead).Sync();
}

// A rename or a new name is an entry in the folder, so it survives a crash only once the folder
// itself is synced. Failures are ignored, as the file is already in place.
void SyncFolderOf(const std::string& path) noexcept {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  // The kernel checks and renames in one step, so a file created by another process in between is
  // not overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) Raise("create", to, errno);
  // A file system that cannot rename without replacing: a hard link fails on a taken name.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    Raise("create", to, errno);
  }
  ::unlink(from.c_str());
  return true;
}

bool ExchangeFiles(const std::string& a, const std::string& b) {
  // Both names exist throughout the swap. False means only that the kernel or file system cannot
  // do it, which leaves the caller free to choose another way; other errors raise.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return false;
  Raise("replace", b, errno);
}

bool ReplaceIfUnchanged(const std::string& source, const std::string& target,
                        const std::optional<FileFacts>& expected) {
  // No expected facts means the target must not exist yet.
  if (!expected) return RenameNoReplace(source, target);
  const auto before = LinkFactsOf(target);
  // Refusing here spares the swap when the target has visibly changed already. The check after the
  // swap catches a change made between the two.
  if (!before || !Unchanged(*before, *expected)) return false;
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    // `source` names what was the target now: it must be the expected file, else it goes back.
    // A rename sets the change time, so the identity, size and content time decide here.
    const auto taken = LinkFactsOf(source);
    if (taken && taken->id == expected->id && taken->size == expected->size &&
        taken->modified_ns == expected->modified_ns) {
      ::unlink(source.c_str());
      return true;
    }
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
      Raise("restore", target, errno);
    return false;
  }
  // ENOENT may concern either name. If the target is still there, the source is the missing one,
  // and that raises below.
  if (errno == ENOENT && !LinkFactsOf(target)) return false;  // the target is gone
  if (errno != EINVAL && errno != ENOSYS) Raise("replace", target, errno);
  // A file system that cannot exchange: the check and the rename are two steps.
  const auto now = LinkFactsOf(target);
  if (!now || !Unchanged(*now, *expected)) return false;
  RenameFile(source, target);
  return true;
}

File File::Open(const std::string& path, Access access) {
  int flags = O_CLOEXEC;
  if (access == Access::kRead) flags |= O_RDONLY;
  if (access == Access::kReadNoWait) flags |= O_RDONLY | O_NONBLOCK;
  // Without O_CREAT and O_TRUNC the file must exist and keeps its contents.
  if (access == Access::kWriteInPlace) flags |= O_WRONLY;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    if (access == Access::kWriteInPlace) Raise("open", path, errno);
    Raise("open", path, errno, " for reading");
  }
  // Non-blocking mode was wanted for the open alone; later reads wait for data as usual.
  if (access == Access::kReadNoWait) ::fcntl(fd, F_SETFL, 0);
  return File(fd, path);
}

File File::CreateNew(const std::string& path) {
  // O_EXCL refuses any name already taken, even a symbolic link that leads nowhere. The process's
  // umask may narrow 0644 further.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Raise("create", path, errno);
  return File(fd, path);
}

// The lock is taken on the open file and kept until it is closed. A writer that waited for it
// may find the name removed or renamed meanwhile: it then starts again on the file now there.
File File::OpenTemporary(const std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // O_TRUNC is left out on purpose: another writer may hold the lock, and emptying the file
    // before owning it would destroy that writer's bytes.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
      // ELOOP comes from O_NOFOLLOW when the name is a symbolic link. The link is removed, not its
      // target, and the next attempt makes a regular file.
      if (errno == ELOOP && ::unlink(path.c_str()) == 0) continue;
      Raise("create", path, errno);
    }
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    // A file system without locks still gets a complete file from a single writer.
    const bool locked = rc == 0 || errno == ENOLCK || errno == EOPNOTSUPP;
    struct stat mine, named;
    int err = 0;
    if (!locked || ::fstat(fd, &mine) != 0)
      err = errno;
    else if (!S_ISREG(mine.st_mode))
      err = EEXIST;  // a device or pipe under the temporary name is no one's to overwrite
    if (err != 0) {
      ::close(fd);
      Raise("create", path, err);
    }
    // Compares the locked file with the one the name leads to now. They differ when the previous
    // holder renamed its file over the target while this call waited; writing to it would then
    // change the finished file.
    const bool same = ::lstat(path.c_str(), &named) == 0 && named.st_dev == mine.st_dev &&
                      named.st_ino == mine.st_ino;
    // A second hard link would let the truncation reach a file known under another name, so only a
    // file with a single link is reused.
    if (same && mine.st_nlink == 1 && ::fcntl(fd, F_SETFL, 0) == 0 && ::ftruncate(fd, 0) == 0)
      return File(fd, path);
    // The name leads to a file that cannot be reused, so it is freed and the next attempt creates
    // a new one.
    if (same) ::unlink(path.c_str());
    ::close(fd);
  }
  Raise("create", path, EBUSY);
}

// Returns 0 at the end of the file, and may return fewer bytes than asked for before it.
size_t File::Read(char* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::read(Fd(handle_), buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) Raise("read", path_, errno);
  return static_cast<size_t>(n);
}

void File::Write(std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(Fd(handle_), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise("write", path_, errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void File::Truncate() {
  // The position goes back to 0 too; otherwise the next write would land at the old offset and
  // leave a gap of zeros before it.
  if (::ftruncate(Fd(handle_), 0) != 0 || ::lseek(Fd(handle_), 0, SEEK_SET) != 0)
    Raise("write", path_, errno);
}

void File::Sync() {
  // fdatasync flushes the contents and the metadata needed to read them back, such as the size,
  // but may leave out the times.
  if (::fdatasync(Fd(handle_)) != 0) Raise("write", path_, errno);
}

FileFacts File::Facts() const {
  struct stat st;
  if (::fstat(Fd(handle_), &st) != 0) Raise("read", path_, errno);
  return FactsOfStat(st);
}

void File::SetPermissions(std::uint32_t permissions) {
  // Unlike the mode given at creation, this one is not narrowed by the umask.
  if (::fchmod(Fd(handle_), static_cast<mode_t>(permissions & 07777)) != 0)
    Raise("write", path_, errno);
}

void File::RenameOver(const std::string& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) Raise("replace", target, errno);
  // Later messages and RemoveName then refer to the name the file now has.
  path_ = target;
}

void File::RemoveName() noexcept {
  // Works only while the file is open, so it has to come before Close.
  if (IsOpen()) ::unlink(path_.c_str());
}

void File::Close() {
  if (!IsOpen()) return;
  // The handle is cleared before the result is known, so a failed close is not tried again on a
  // number that may already belong to another file.
  const int rc = ::close(Fd(std::exchange(handle_, -1)));
  if (rc != 0) Raise("close", path_, errno);
}

void File::CloseQuietly() noexcept {
  if (IsOpen()) ::close(Fd(std::exchange(handle_, -1)));
}

// Waits until the lock is free. The lock belongs to this opening of the file, so a second Acquire
// of the same path waits even within one process.
FileLock FileLock::Acquire(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) Raise("lock", path, errno);
  File file(fd, path);
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) Raise("lock", path, errno);
  return FileLock(std::move(file));
}

std::optional<FileLock> FileLock::TryAcquire(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) Raise("lock", path, errno);
  File file(fd, path);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Only a lock held elsewhere gives nullopt; other failures raise.
    if (errno == EWOULDBLOCK) return std::nullopt;
    Raise("lock", path, errno);
  }
  return FileLock(std::move(file));
}

}  // namespace vorn::os
