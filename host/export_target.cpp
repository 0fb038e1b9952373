#include "host/export_target.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "host/errors.h"
#include "host/file_stamp.h"
#include "host/kind_detect.h"
#include "platform/interrupt_cleanup.h"
#include "platform/os/file.h"
#include "platform/os/path.h"
#include "platform/os/process.h"
#include "platform/text_file.h"

namespace vorn::host {

namespace {

std::string Normalised(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return path;
  std::filesystem::path n = std::filesystem::weakly_canonical(p, ec);
  return (ec ? p.lexically_normal() : n).string();
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool has_a = ::stat(a.c_str(), &sa) == 0, has_b = ::stat(b.c_str(), &sb) == 0;
  if (has_a && has_b) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return Normalised(a) == Normalised(b);
}

}  // namespace

void CheckExportTarget(const std::string& dat, const std::string& database) {
  if (dat == kStandardOutput) return;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string file = database + suffix;
    if (SameFile(dat, file))
      throw HostError(
          ErrorClass::kRefused,
          dat + " is " + (*suffix == '\0' ? "the database file " : "") +
              (*suffix == '\0' ? database
                               : "a file of the database " + database + " (" + file + ")") +
              "; an export writes a DAT file: give it another name");
  }
  // A link that leads nowhere: a rename would put a file in place of the link, and writing where
  // it points would create a file in a place nobody named (a link from someone else's folder may
  // point anywhere).
  const std::optional<os::FileFacts> link = os::LinkFactsOf(dat);
  if (link && link->kind == os::FileKind::kSymbolicLink && !os::FactsOf(dat)) {
    std::error_code ec;
    const std::string to = os::Utf8Path(std::filesystem::read_symlink(os::FsPath(dat), ec));
    throw HostError(ErrorClass::kRefused,
                    dat + " is a link to " + (ec ? std::string("a file") : "'" + to + "'") +
                        ", which does not exist; vorn does not replace the link, nor create a "
                        "file where it points, and nothing was written. Create the file it points "
                        "to, remove the link, or name another file",
                    {.value = to, .reason = "a link to nothing"}, dat);
  }
  struct stat st;
  if (::stat(dat.c_str(), &st) != 0) return;  // a new file; its directory decides
  if (S_ISDIR(st.st_mode))
    throw HostError(ErrorClass::kRefused,
                    "cannot write '" + dat + "': Is a directory; name the DAT file to write");
  const bool writable = ::access(dat.c_str(), W_OK) == 0 && (st.st_mode & 0222) != 0;
  if (!writable)
    throw HostError(ErrorClass::kRefused,
                    dat +
                        " is read-only; vorn does not replace it. Make it writable "
                        "(chmod u+w) or export to another file");
}

void CheckExportOverFile(const std::string& dat, const std::string& kind) {
  if (dat == kStandardOutput) return;
  const std::optional<FileStamp> stamp = StatFile(dat);
  if (!stamp || stamp->size == 0) return;  // a new file, a pipe or device, or an empty file
  const Detection d = DetectKindOfFile(dat);
  // A body without records is what an export of an empty table writes, whatever its kind.
  if (d.verdict != Detection::Verdict::kNoBody && d.no_records) return;
  const auto& c = d.candidates;
  const auto refuse = [&](const std::string& message, const std::string& reason) {
    return HostError(ErrorClass::kRefused, message, {.reason = reason}, dat);
  };
  switch (d.verdict) {
    case Detection::Verdict::kDecided:
      if (d.kind == kind) return;
      throw refuse(dat + " looks like a " + d.kind + " file, not " + kind +
                       "; nothing was written. Export it as `vorn export " + d.kind + " " + dat +
                       "`, name another file for the " + kind +
                       " table, or give --force to write over it anyway",
                   "looks like a " + d.kind + " file");
    case Detection::Verdict::kUndecided:
      if (std::find(c.begin(), c.end(), kind) != c.end()) return;
      throw refuse(dat + " looks like a " + CandidateList(c) + " file, not " + kind +
                       "; nothing was written. Name another file for the " + kind +
                       " table, or give --force to write over it anyway",
                   "looks like a " + CandidateList(c) + " file");
    case Detection::Verdict::kUnknown:
      throw refuse(dat + " has a body of no kind vorn knows, so it is no " + kind +
                       " file; nothing was written. Name another file, or give --force to write "
                       "over it anyway",
                   "a body of no kind vorn knows");
    case Detection::Verdict::kNoBody:
      throw refuse(dat + " is no DAT file (" + d.reason + "), so it is no " + kind +
                       " file; nothing was written. Name another file, or give --force to write "
                       "over it anyway",
                   d.reason);
  }
}

void WriteExport(const std::string& dat, std::string_view text) {
  if (dat != kStandardOutput) {
    TTextWriter file;
    file.Rewrite(dat);
    file.Write(text);
    file.Close();
    return;
  }
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

std::string ScratchTextPath() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) throw EInOutError("cannot find the folder for temporary files: " + ec.message());
  return os::Utf8Path(folder / ("vorn-text-" + std::to_string(os::ProcessId()) + ".dat"));
}

void CopyExport(const std::string& dat, const std::string& from) {
  std::string piece(1 << 20, '\0');
  std::optional<TTextWriter> out;
  if (dat != kStandardOutput) {
    out.emplace();
    out->Rewrite(dat);
  }
  try {
    os::File in = os::File::Open(from, os::File::Access::kRead);
    for (size_t n; (n = in.Read(piece.data(), piece.size())) > 0;) {
      const std::string_view bytes(piece.data(), n);
      if (out)
        out->Write(bytes);
      else
        WriteExport(dat, bytes);
    }
  } catch (const os::EOsError& e) {
    throw EInOutError("cannot read " + from + ": " + e.Reason());
  }
  if (out) out->Close();
}

void CheckReplaceable(const std::string& target, const std::string& shown) {
  namespace fs = std::filesystem;
  const fs::path parent = fs::path(target).parent_path();
  const fs::path shown_parent = fs::path(shown).parent_path();
  if (::access(parent.empty() ? "." : parent.c_str(), W_OK | X_OK) != 0)
    throw HostError("cannot replace " + shown + ": its folder '" +
                    (shown_parent.empty() ? "." : shown_parent.string()) + "' is not writable (" +
                    std::strerror(errno) +
                    "); vorn writes the new content beside the file, then replaces the file "
                    "with it");
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0) return;  // a new file
  if (S_ISDIR(st.st_mode))
    throw HostError("cannot replace " + shown + ": it is a directory; name the DAT file to write");
  const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  int flags = 0;
  const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  if (known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0)
    throw HostError("cannot replace " + shown + ": it is marked " +
                    ((flags & FS_IMMUTABLE_FL) != 0 ? "immutable" : "append-only") +
                    " (lsattr shows it; chattr -i or -a lifts it)");
}

TargetState ObserveTarget(const std::string& path) {
  TargetState t;
  if (const std::optional<FileStamp> stamp = SettledStat(path)) {
    t.exists = true;
    t.stamp = *stamp;
  }
  return t;
}

StagedFile::~StagedFile() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  ForgetOnInterrupt(path_);
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) {
      ::unlink(path_.c_str());
      ForgetOnInterrupt(path_);
    }
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

// The caller puts the file in place under a TInterruptHold, or removes it.
std::string StagedFile::Take() {
  ForgetOnInterrupt(path_);
  return std::exchange(path_, {});
}

namespace {

enum class Swap {
  kReplaced,
  kChanged,       // the target is not the expected file; it was kept, the finished file removed
  kChangedTwice,  // and it changed again while vorn put it back: `from` holds a version of it
};

struct stat StatOrZero(const std::string& path, bool* found) {
  struct stat st {};
  *found = ::stat(path.c_str(), &st) == 0;
  return st;
}

// The file as stat saw it still is the one `expected` describes. A rename (ours) changes the
// change time, so a file swapped out is known by its inode, size and modification time.
bool IsExpected(const struct stat& st, const FileStamp& expected, bool with_ctime) {
  const std::int64_t mtime =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  const std::int64_t ctime =
      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return S_ISREG(st.st_mode) && static_cast<std::int64_t>(st.st_ino) == expected.inode &&
         static_cast<std::int64_t>(st.st_size) == expected.size && mtime == expected.mtime_ns &&
         (!with_ctime || ctime == expected.ctime_ns);
}

bool Unsupported(int err) {
  return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

// Raises the system's error of the last call, for the caller's message.
[[noreturn]] void Throw(int err) {
  throw std::system_error(err, std::generic_category());
}

Swap SwapIn(const Replacement& f) {
  bool found = false;
  if (!f.expected.exists) {
    // A file that did not exist must not exist now: nothing overwrites one that appeared.
    if (::renameat2(AT_FDCWD, f.from.c_str(), AT_FDCWD, f.to.c_str(), RENAME_NOREPLACE) == 0)
      return Swap::kReplaced;
    if (errno == EEXIST) return Swap::kChanged;
    if (!Unsupported(errno)) Throw(errno);
    if (::link(f.from.c_str(), f.to.c_str()) == 0) {
      ::unlink(f.from.c_str());
      return Swap::kReplaced;
    }
    if (errno == EEXIST) return Swap::kChanged;
    StatOrZero(f.to, &found);
    if (found) return Swap::kChanged;
    if (std::rename(f.from.c_str(), f.to.c_str()) != 0) Throw(errno);
    return Swap::kReplaced;
  }
  // Looked at once more with its change time, which only the swap itself may move from here on.
  const struct stat before = StatOrZero(f.to, &found);
  if (!found || !IsExpected(before, f.expected.stamp, true)) return Swap::kChanged;
  bool mine_found = false;
  const struct stat mine = StatOrZero(f.from, &mine_found);
  if (!mine_found) Throw(ENOENT);
  if (::renameat2(AT_FDCWD, f.from.c_str(), AT_FDCWD, f.to.c_str(), RENAME_EXCHANGE) != 0) {
    if (!Unsupported(errno)) Throw(errno);
    // No exchange on this file system: the narrowest window left is a look just before the
    // rename.
    const struct stat last = StatOrZero(f.to, &found);
    if (!found || !IsExpected(last, f.expected.stamp, true)) return Swap::kChanged;
    if (std::rename(f.from.c_str(), f.to.c_str()) != 0) Throw(errno);
    return Swap::kReplaced;
  }
  const struct stat out = StatOrZero(f.from, &found);
  if (found && IsExpected(out, f.expected.stamp, false)) {
    ::unlink(f.from.c_str());
    return Swap::kReplaced;
  }
  // Someone saved the file since it was looked at: theirs goes back in place.
  if (::renameat2(AT_FDCWD, f.from.c_str(), AT_FDCWD, f.to.c_str(), RENAME_EXCHANGE) != 0)
    Throw(errno);
  const struct stat back = StatOrZero(f.from, &found);
  if (found && back.st_ino == mine.st_ino && back.st_dev == mine.st_dev) {
    ::unlink(f.from.c_str());
    return Swap::kChanged;
  }
  return Swap::kChangedTwice;
}

// For tests: VORN_TEST_REPLACE_HOOK "pause:MS" pauses before each replacement, so that a test
// can save the file at that very moment; "kill:N" ends the process at once once N files are in
// place (0: before the first), as a kill in the rename phase would.
void TestHook(size_t replaced, size_t total) {
  const char* hook = std::getenv("VORN_TEST_REPLACE_HOOK");
  if (hook == nullptr) return;
  const std::string_view h(hook);
  if (h.starts_with("pause:") && replaced < total)
    ::usleep(static_cast<useconds_t>(std::atoi(hook + 6)) * 1000);
  if (h.starts_with("kill:") && static_cast<size_t>(std::atoi(hook + 5)) == replaced)
    ::raise(SIGKILL);
}

}  // namespace

void ReplaceAll(const std::vector<Replacement>& files,
                const std::function<void(size_t)>& replaced) {
  auto discard = [&](size_t from) {
    for (size_t j = from; j < files.size(); ++j) ::unlink(files[j].from.c_str());
  };
  try {
    for (const Replacement& f : files) CheckReplaceable(f.to, f.shown);
  } catch (...) {
    discard(0);
    throw;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    std::string reason;
    Swap outcome = Swap::kChanged;
    TestHook(i, files.size());
    try {
      outcome = SwapIn(files[i]);
    } catch (const std::system_error& e) {
      reason = std::strerror(e.code().value());
    }
    if (reason.empty() && outcome == Swap::kReplaced) {
      if (replaced) replaced(i);
      if (i + 1 == files.size()) TestHook(files.size(), files.size());
      continue;
    }
    const bool changed = reason.empty();
    if (changed)
      reason =
          "it changed while vorn exported it (an editor or another program saved it meanwhile); "
          "what it holds now is kept";
    if (outcome == Swap::kChangedTwice)
      reason += ", and the version saved before that is in " + files[i].from;
    discard(i + (outcome == Swap::kChangedTwice ? 1 : 0));
    std::string done;
    for (size_t j = 0; j < i; ++j) done += (j == 0 ? "" : ", ") + files[j].shown;
    std::string text = "cannot replace " + files[i].shown + ": " + reason + "; ";
    if (files.size() == 1)
      text = text.substr(0, text.size() - 2) + ", and nothing was written";
    else if (i == 0)
      text += "no file was replaced before it";
    else
      text += "already replaced: " + done + " (" + std::to_string(i) + " of " +
              std::to_string(files.size()) + " files)";
    if (files.size() > 1) {
      text += "; " + files[i].shown;
      if (i + 1 < files.size())
        text += " and the " + std::to_string(files.size() - i - 1) +
                (files.size() - i - 1 == 1 ? " file" : " files") + " after it kept their content";
      else
        text += " kept its content";
    }
    text += changed ? ": look at the change (vorn diff) and run the export again"
                    : ": fix what keeps " + files[i].shown +
                          " from being replaced and run the export again";
    throw HostError(text);
  }
}

ExportLock::ExportLock(const std::string& dir, int wait_ms)
    : path_((dir.empty() ? std::string(".") : dir) + "/.vorn-lock") {
  for (int waited = 0;;) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      // The holder before removed the file as it let go: a lock on that one guards nothing.
      struct stat mine, named;
      if (::fstat(fd_, &mine) == 0 && ::stat(path_.c_str(), &named) == 0 &&
          mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
        break;
      ::close(fd_);
      continue;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      // A file system without locks: the compare-and-swap alone guards the files.
      ::close(fd_);
      fd_ = -1;
      return;
    }
    if (waited >= wait_ms) {
      char pid[32] = {};
      const ssize_t n = ::pread(fd_, pid, sizeof pid - 1, 0);
      ::close(fd_);
      fd_ = -1;
      std::string holder = n > 0 ? std::string(pid, static_cast<size_t>(n)) : "";
      while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
      const int seconds = (wait_ms + 999) / 1000;
      throw HostError("another vorn" + (holder.empty() ? "" : " (process " + holder + ")") +
                      " is exporting files of " + (dir.empty() ? "." : dir) +
                      ", and vorn gave up after waiting " + std::to_string(seconds) +
                      (seconds == 1 ? " second" : " seconds") +
                      "; nothing was written. Run the export again when it is done");
    }
    ::close(fd_);
    ::usleep(20000);
    waited += 20;
  }
  RemoveOnInterrupt(path_);
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.data(), pid.size(), 0) < 0) {
    // The process id only serves the message of a run that waits.
  }
}

ExportLock::~ExportLock() {
  if (fd_ < 0) return;
  // Removed while still held, so that a run that waits for it finds it gone and starts over.
  ::unlink(path_.c_str());
  ForgetOnInterrupt(path_);
  ::close(fd_);
}

}  // namespace vorn::host
