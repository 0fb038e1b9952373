// Where an export may write: a DAT file, never the database it reads from, never a file the user
// may not write. A target that is no regular file (a pipe, a device) is written into directly.
#pragma once

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/file_stamp.h"
#include "platform/os/file.h"

namespace vorn::host {

// The path that stands for standard output.
inline constexpr const char* kStandardOutput = "-";

// Raises HostError when `dat` must not be written by an export of `database`: it is the
// database file or one of its -wal, -shm, -journal files (the same file by device and inode where
// both exist, the same normalised path otherwise), it is a link to nothing (the message names
// where it points), or it exists and may not be written. A file
// without any write permission counts as read-only even for root, whom the kernel would let write
// it: renaming a new file over it would defeat what the mode says.
void CheckExportTarget(const std::string& dat, const std::string& database);

// Raises HostError when an export of `kind` must not replace `dat` unasked: `dat` is an existing,
// non-empty regular file that does not read as a DAT file of that kind (by the content detection
// `vorn init` uses: a body that reads as several kinds counts when `kind` is among them). The
// message says what the file looks like instead and the command that would fit it; the facts'
// reason says it in a few words. The caller asks only for a file that is not the one the table is
// bound to, and not with --force.
void CheckExportOverFile(const std::string& dat, const std::string& kind);

// Writes the finished text: to standard output for "-", into a pipe or device as it stands, and
// over a regular file only once the new content is complete (see TTextWriter).
void WriteExport(const std::string& dat, std::string_view text);

// `name` among the system's temporary files; EInOutError when the system names no such folder.
std::string TemporaryPath(const std::string& name);

// A path in the folder for temporary files ($TMPDIR, else /tmp), unique to this process, for a
// text that is built and proven before it goes to a target that is no regular file (or nowhere):
// held there by a THeldText, it is never held whole in memory.
std::string ScratchTextPath();
// Writes the file at `from` to `dat` (standard output for "-", or a pipe or device) in pieces.
void CopyExport(const std::string& dat, const std::string& from);

// Raises HostError when a rename could not put a new file in place of `target` (named `shown` in
// the message), as far as can be told before trying: its folder is not writable, it is a
// directory, or it is immutable or append-only.
void CheckReplaceable(const std::string& target, const std::string& shown);

// A target as an export first saw it, before any check read it: the file that its replacement
// must find still there (or that there was none).
struct TargetState {
  bool exists = false;
  FileStamp stamp;
};
// Looks at the file at `path` (through links) so that a later change shows: see SettledStat.
TargetState ObserveTarget(const std::string& path);
// The same, begun now and taken when the result is asked for: a file changed within the clock's
// tick is waited for on a thread of its own, while the caller goes on with what reads nothing of
// it.
std::shared_future<TargetState> ObserveTargetSoon(const std::string& path);

// A finished file beside its target, which this object removes unless it is taken (to be put in
// place), also should the process be interrupted meanwhile. Movable, not copyable.
class StagedFile {
 public:
  explicit StagedFile(std::string path) : path_(std::move(path)) {}
  ~StagedFile();
  StagedFile(StagedFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  const std::string& Path() const { return path_; }
  // The path, which the caller owns from now on.
  std::string Take();

 private:
  std::string path_;
};

// A finished file and the file it is to replace.
struct Replacement {
  std::string from;
  std::string to;     // where the target resolves, links followed
  std::string shown;  // the target as messages name it
  TargetState expected;
};

// Puts every file in place, in order, once CheckReplaceable has passed for each of them, calling
// `replaced` with the index of each file once it is in place. Each replacement is a
// compare-and-swap: the target must still be the file `expected` describes at the moment it is
// replaced (one that did not exist must still not exist), else it is kept as it is. The swap is
// an exchange of the two names (os::ExchangeFiles), after which the file swapped out is
// checked and swapped back when it is not the expected one; where the file system cannot exchange
// (EINVAL), the target is checked just before a plain rename. A replacement that fails removes the
// finished files not yet in place and raises HostError naming the files already replaced and the
// one that failed, and why.
void ReplaceAll(const std::vector<Replacement>& files,
                const std::function<void(size_t)>& replaced = {});

// The lock file of a folder's exports (see ExportLock).
inline constexpr const char* kExportLockName = ".vorn-lock";

// Keeps exports of the files of one folder from running at once: an advisory lock on the file
// kExportLockName in `dir`, held from before the first file is staged until the last one is in
// place, with the holder's process id in it, and removed as it is let go. Waits up to `wait_ms` for
// another holder, then raises HostError naming it. A folder where the lock file cannot be made
// goes without (the compare-and-swap still keeps every file's last writer). Not copyable.
class ExportLock {
 public:
  explicit ExportLock(const std::string& dir, int wait_ms = 5000);
  ~ExportLock();
  ExportLock(const ExportLock&) = delete;
  ExportLock& operator=(const ExportLock&) = delete;

 private:
  std::string path_;
  std::optional<os::FileLock> lock_;
};

}  // namespace vorn::host
