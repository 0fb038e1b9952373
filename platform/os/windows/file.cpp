#include "platform/os/file.h"

#include <utility>

#include "platform/os/path.h"
#include "platform/os/process.h"
#include "platform/os/windows/windows_system.h"

namespace vorn::os {

using windows::Handle;
using windows::Raise;
using windows::SystemPath;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// How long a writer waits for another that holds the same temporary file (or a file held open
// by another program) before it gives up.
constexpr int kWaitSteps = 3000;
constexpr DWORD kWaitStepMs = 20;

HANDLE ToHandle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

std::intptr_t FromHandle(HANDLE h) {
  return reinterpret_cast<std::intptr_t>(h);
}

// 100 ns steps since 1601 to ns since 1970.
std::int64_t Ns(std::int64_t ticks) {
  return (ticks - 116444736000000000LL) * 100;
}

std::int64_t Ns(const FILETIME& t) {
  return Ns(static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                      t.dwLowDateTime));
}

bool FactsOfHandle(HANDLE h, FileFacts& f) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    f = FileFacts{};
    f.kind = FileKind::kOther;
    return true;
  }
  if (!::GetFileInformationByHandle(h, &info)) return false;
  f.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileKind::kSymbolicLink
           : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FileKind::kDirectory
                                                                       : FileKind::kRegular;
  f.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                     info.nFileSizeLow);
  f.modified_ns = Ns(info.ftLastWriteTime);
  f.changed_ns = f.modified_ns;
  FILE_BASIC_INFO basic;
  if (::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    f.changed_ns = Ns(basic.ChangeTime.QuadPart);
  f.id = {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  f.links = info.nNumberOfLinks;
  f.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  f.permissions = f.read_only ? 0444 : 0666;
  return true;
}

std::optional<FileFacts> Facts(const std::string& path, DWORD flags) {
  if (path.empty()) return std::nullopt;
  Handle h(::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
  FileFacts f;
  if (!h.Valid() || !FactsOfHandle(h.Get(), f)) return std::nullopt;
  return f;
}

// Why a file could not be replaced or removed: a read-only file and one that another program
// holds open both come back as "access denied", and only the second passes with time.
DWORD WhyNotReplaced(const std::string& target, DWORD error) {
  if (error != ERROR_ACCESS_DENIED) return error;
  const DWORD attributes = ::GetFileAttributesW(SystemPath(target).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return error;
  Handle h(::CreateFileW(SystemPath(target).c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return !h.Valid() && ::GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION
                                                                   : error;
}

[[noreturn]] void RaiseNotReplaced(const std::string& target, DWORD error) {
  Raise("replace", target, WhyNotReplaced(target, error));
}

bool ReadOnlyAttribute(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// A file with the read-only attribute is not replaced, as Windows itself refuses it (Wine lets
// the rename through).
bool Move(const std::string& from, const std::string& to, DWORD flags) {
  if ((flags & MOVEFILE_REPLACE_EXISTING) != 0 && ReadOnlyAttribute(to)) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return ::MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                       flags | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

std::optional<FileFacts> FactsOf(const std::string& path) {
  return Facts(path, 0);
}

std::optional<FileFacts> FactsIfThere(const std::string& path) {
  if (path.empty()) return std::nullopt;
  Handle h(::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.Valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME)
      return std::nullopt;
    Raise("look at", path, error);
  }
  FileFacts f;
  if (!FactsOfHandle(h.Get(), f)) Raise("look at", path, ::GetLastError());
  return f;
}

std::optional<FileFacts> LinkFactsOf(const std::string& path) {
  return Facts(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

bool SameFile(const std::string& a, const std::string& b) {
  const auto fa = FactsOf(a), fb = FactsOf(b);
  return fa && fb && fa->kind != FileKind::kOther && fa->id == fb->id;
}

bool IsWritableFile(const std::string& path) {
  const auto f = FactsOf(path);
  if (!f || f->read_only) return false;
  Handle h(::CreateFileW(SystemPath(path).c_str(), FILE_WRITE_DATA, kShareAll, nullptr,
                         OPEN_EXISTING, 0, nullptr));
  // Held open by another program is not a matter of rights.
  return h.Valid() || ::GetLastError() == ERROR_SHARING_VIOLATION;
}

namespace {

// Rights on Windows are lists that only a try reads right: a file of its own that the system
// removes once it is closed. ERROR_SUCCESS when it could be made.
DWORD ProbeFolder(const std::string& folder) {
  std::string base = folder.empty() ? std::string(".") : folder;
  if (!IsSeparator(base.back())) base += '\\';
  for (int n = 0; n < 100; ++n) {
    const std::string probe =
        base + ".vorn-probe-" + std::to_string(ProcessId()) + "-" + std::to_string(n);
    Handle h(::CreateFileW(SystemPath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (h.Valid()) return ERROR_SUCCESS;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS) return error;
  }
  return ERROR_FILE_EXISTS;
}

}  // namespace

bool IsWritableFolder(const std::string& folder) {
  return ProbeFolder(folder) == ERROR_SUCCESS;
}

void RequireWritableFolder(const std::string& folder) {
  const DWORD error = ProbeFolder(folder);
  if (error != ERROR_SUCCESS) Raise("write into", folder.empty() ? "." : folder, error);
}

bool OnReadOnlyMedia(const std::string& path) {
  // The volume that holds the file, by the root of its full path.
  std::wstring full = SystemPath(AbsolutePath(path));
  wchar_t root[MAX_PATH + 1];
  if (!::GetVolumePathNameW(full.c_str(), root, MAX_PATH + 1)) return false;
  DWORD flags = 0;
  if (!::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
    return false;
  return (flags & FILE_READ_ONLY_VOLUME) != 0;
}

std::optional<Protection> ProtectionOf(const std::string& path) {
  const auto f = FactsOf(path);
  if (!f || f->kind != FileKind::kRegular) return std::nullopt;
  Protection p;
  p.read_only = f->read_only;
  // A rename over the file needs it opened for deletion, which a program that holds it open
  // without sharing that refuses.
  Handle h(::CreateFileW(SystemPath(path).c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  p.in_use = !h.Valid() && ::GetLastError() == ERROR_SHARING_VIOLATION;
  return p;
}

void SetReadOnly(const std::string& path, bool read_only) {
  const std::wstring p = SystemPath(path);
  const DWORD attributes = ::GetFileAttributesW(p.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) Raise("change", path, ::GetLastError());
  const DWORD wanted = read_only ? (attributes | FILE_ATTRIBUTE_READONLY)
                                 : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (!::SetFileAttributesW(p.c_str(), wanted)) Raise("change", path, ::GetLastError());
}

void CreateFolders(const std::string& path) {
  // Each folder from the top down; those that are there already are passed.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    const std::string part = path.substr(0, i);
    if (part.empty() || part.back() == ':' || (part.size() <= 2 && IsSeparator(part[0]))) continue;
    if (::CreateDirectoryW(SystemPath(part).c_str(), nullptr)) continue;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
      const auto f = FactsOf(part);
      if (f && f->kind == FileKind::kDirectory) continue;
    }
    // A prefix such as \\server\share may not be creatable, and need not be.
    if (error == ERROR_ACCESS_DENIED && i < path.size()) continue;
    Raise("create", part, error);
  }
}

bool RemoveFile(const std::string& path) noexcept {
  try {
    return !path.empty() && ::DeleteFileW(SystemPath(path).c_str()) != 0;
  } catch (...) {
    return false;
  }
}

void RenameFile(const std::string& from, const std::string& to) {
  if (!Move(from, to, MOVEFILE_REPLACE_EXISTING)) RaiseNotReplaced(to, ::GetLastError());
}

void SyncFile(const std::string& path) {
  // FlushFileBuffers takes a handle that may write.
  File::Open(path, File::Access::kWriteInPlace).Sync();
}

// Renames here are written through (MOVEFILE_WRITE_THROUGH).
void SyncFolderOf(const std::string&) noexcept {}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (Move(from, to, 0)) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  Raise("create", to, error);
}

// The target is held against writers and deleters while it is checked; the rename follows once
// the hold is let go, since a file open anywhere cannot be replaced.
bool ExchangeFiles(const std::string&, const std::string&) {
  return false;
}

bool ReplaceIfUnchanged(const std::string& source, const std::string& target,
                        const std::optional<FileFacts>& expected) {
  if (!expected) return RenameNoReplace(source, target);
  {
    Handle h(::CreateFileW(SystemPath(target).c_str(), FILE_READ_ATTRIBUTES | GENERIC_READ,
                           FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr));
    if (!h.Valid()) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
      RaiseNotReplaced(target, error);
    }
    FileFacts now;
    if (!FactsOfHandle(h.Get(), now)) Raise("read", target, ::GetLastError());
    if (!Unchanged(now, *expected)) return false;
  }
  RenameFile(source, target);
  return true;
}

File File::Open(const std::string& path, Access access) {
  const bool write = access == Access::kWriteInPlace;
  HANDLE h = ::CreateFileW(SystemPath(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                           kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (write) Raise("open", path, error);
    Raise("open", path, error, " for reading");
  }
  return File(FromHandle(h), path);
}

File File::CreateNew(const std::string& path) {
  HANDLE h = ::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE | GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) Raise("create", path, ::GetLastError());
  return File(FromHandle(h), path);
}

// No other writer may open the file while this one has it (it is shared for reading and for
// the rename alone), so a second writer waits until the first has renamed or removed it, then
// starts on a new file.
File File::OpenTemporary(const std::string& path) {
  const std::wstring name = SystemPath(path);
  DWORD last = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kWaitSteps; ++attempt) {
    HANDLE raw = ::CreateFileW(name.c_str(), GENERIC_WRITE | GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
      last = ::GetLastError();
      // Held by another writer, or removed by one and not yet gone.
      if (last == ERROR_SHARING_VIOLATION || last == ERROR_ACCESS_DENIED) {
        if (last == ERROR_ACCESS_DENIED && attempt >= 10) break;
        ::Sleep(kWaitStepMs);
        continue;
      }
      Raise("create", path, last);
    }
    File file(FromHandle(raw), path);
    FileFacts f;
    if (!FactsOfHandle(raw, f)) Raise("create", path, ::GetLastError());
    if (f.kind == FileKind::kDirectory || f.kind == FileKind::kOther)
      Raise("create", path, ERROR_FILE_EXISTS);
    if (f.kind == FileKind::kSymbolicLink || f.links != 1) {
      file.RemoveName();
      file.CloseQuietly();
      continue;
    }
    FILE_END_OF_FILE_INFO end{};
    if (!::SetFileInformationByHandle(raw, FileEndOfFileInfo, &end, sizeof end))
      Raise("create", path, ::GetLastError());
    return file;
  }
  Raise("create", path, last == ERROR_SUCCESS ? ERROR_SHARING_VIOLATION : last);
}

size_t File::Read(char* buffer, size_t size) {
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
  if (!::ReadFile(ToHandle(handle_), buffer, want, &n, nullptr)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    Raise("read", path_, error);
  }
  return n;
}

void File::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(bytes.size() > (1u << 30) ? (1u << 30) : bytes.size());
    DWORD n = 0;
    if (!::WriteFile(ToHandle(handle_), bytes.data(), want, &n, nullptr))
      Raise("write", path_, ::GetLastError());
    bytes.remove_prefix(n);
  }
}

void File::Truncate() {
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(ToHandle(handle_), start, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(ToHandle(handle_)))
    Raise("write", path_, ::GetLastError());
}

void File::Sync() {
  if (!::FlushFileBuffers(ToHandle(handle_))) Raise("write", path_, ::GetLastError());
}

FileFacts File::Facts() const {
  FileFacts f;
  if (!FactsOfHandle(ToHandle(handle_), f)) Raise("read", path_, ::GetLastError());
  return f;
}

void File::SetPermissions(std::uint32_t) {}

// A writer that has just put its own file in place may not have closed it yet; the rename waits
// a moment for that before it says that the target is held open.
void File::RenameOver(const std::string& target) {
  for (int attempt = 0;; ++attempt) {
    if (Move(path_, target, MOVEFILE_REPLACE_EXISTING)) break;
    const DWORD error = ::GetLastError();
    const bool may_pass = error == ERROR_SHARING_VIOLATION ||
                          (error == ERROR_ACCESS_DENIED && os::FactsOf(target).has_value() &&
                           !ReadOnlyAttribute(target));
    if (!may_pass || attempt >= 50) RaiseNotReplaced(target, error);
    ::Sleep(kWaitStepMs);
  }
  path_ = target;
}

void File::RemoveName() noexcept {
  if (IsOpen()) RemoveFile(path_);
}

void File::Close() {
  if (!IsOpen()) return;
  if (!::CloseHandle(ToHandle(std::exchange(handle_, -1)))) Raise("close", path_, ::GetLastError());
}

void File::CloseQuietly() noexcept {
  if (IsOpen()) ::CloseHandle(ToHandle(std::exchange(handle_, -1)));
}

namespace {
// The lock is on one byte far past any content, so that others still read what the holder wrote
// into the file (a byte range lock keeps other handles from reading it).
OVERLAPPED LockedRange() {
  OVERLAPPED at{};
  at.OffsetHigh = 0x40000000;
  return at;
}

HANDLE OpenLockFile(const std::string& path) {
  HANDLE h =
      ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) Raise("lock", path, ::GetLastError());
  FileFacts f;
  if (FactsOfHandle(h, f) && f.kind == FileKind::kSymbolicLink) {
    ::CloseHandle(h);
    Raise("lock", path, ERROR_CANT_RESOLVE_FILENAME);
  }
  return h;
}
}  // namespace

FileLock FileLock::Acquire(const std::string& path) {
  File file(FromHandle(OpenLockFile(path)), path);
  OVERLAPPED at = LockedRange();
  if (!::LockFileEx(ToHandle(file.handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at))
    Raise("lock", path, ::GetLastError());
  return FileLock(std::move(file));
}

std::optional<FileLock> FileLock::TryAcquire(const std::string& path) {
  File file(FromHandle(OpenLockFile(path)), path);
  OVERLAPPED at = LockedRange();
  if (!::LockFileEx(ToHandle(file.handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    1, 0, &at)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return std::nullopt;
    Raise("lock", path, error);
  }
  return FileLock(std::move(file));
}

}  // namespace vorn::os
