#include "platform/text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/memory_file.h"

namespace vorn {

namespace {
constexpr size_t kBufferSize = 1 << 20;

std::string Reason(int err) {
  return std::strerror(err);
}

// The THeldText objects alive, by the path they hold back.
std::mutex held_mutex;
std::map<std::string, THeldText*>& HeldTexts() {
  static std::map<std::string, THeldText*> held;
  return held;
}

THeldText* HeldFor(const std::string& path) {
  const std::lock_guard<std::mutex> lock(held_mutex);
  const auto it = HeldTexts().find(path);
  return it == HeldTexts().end() ? nullptr : it->second;
}

// Whether the staged file `name` (NAME.vorn-new-PID-N) belongs to a process that is gone.
bool StagedByDeadProcess(const std::string& name, size_t prefix) {
  const char* pid_text = name.c_str() + prefix;
  char* end = nullptr;
  const long pid = std::strtol(pid_text, &end, 10);
  if (end == pid_text || *end != '-' || pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes what runs that were killed left staged beside `target`: files of their own names that
// no live process writes. Only names go; a link under such a name is never followed.
void RemoveStaleStaging(const std::string& target) {
  const size_t cut = target.rfind('/');
  const std::string folder = cut == std::string::npos ? "." : target.substr(0, cut + 1);
  const std::string prefix =
      (cut == std::string::npos ? target : target.substr(cut + 1)) + kStagingInfix;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind(prefix, 0) == 0 && StagedByDeadProcess(name, prefix.size()))
      stale.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : stale)
    ::unlink((cut == std::string::npos ? name : folder + name).c_str());
}

// Creates a staging file of this run's own beside `target`, never one that exists.
int OpenStaging(const std::string& target, std::string& staged) {
  RemoveStaleStaging(target);
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    staged = target + kStagingInfix + std::to_string(::getpid()) + "-" +
             std::to_string(serial.fetch_add(1));
    const int fd =
        ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The path as a message shows it: quoted, or "(in memory)" for a memory file.
std::string Quoted(const std::string& path) {
  return IsMemoryPath(path) ? DisplayPath(path) : "'" + path + "'";
}
}  // namespace

TTextReader::~TTextReader() {
  if (fd_ >= 0) ::close(fd_);
}

void TTextReader::Reset(const std::string& path) {
  Close();
  path_ = path;
  if (IsMemoryPath(path)) {
    memory_ = memory_file::Find(path);
    if (!memory_)
      throw EInOutError("cannot open " + Quoted(path) + " for reading: " + Reason(ENOENT));
    // The whole content is the one buffer, already at its end: Fill never reads.
    data_ = memory_->data();
    pos_ = 0;
    len_ = memory_->size();
    at_end_ = true;
    return;
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    throw EInOutError("cannot open " + Quoted(path) + " for reading: " + Reason(err));
  }
  if (!buf_) buf_ = std::make_unique<char[]>(kBufferSize);
  data_ = buf_.get();
  pos_ = len_ = 0;
  at_end_ = false;
}

bool TTextReader::Fill() {
  if (at_end_) return false;
  ssize_t n;
  do {
    n = ::read(fd_, buf_.get(), kBufferSize);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int err = errno;
    throw EInOutError("cannot read " + Quoted(path_) + ": " + Reason(err));
  }
  pos_ = 0;
  len_ = static_cast<size_t>(n);
  if (n == 0) at_end_ = true;
  return n > 0;
}

bool TTextReader::Eof() {
  if (fd_ < 0 && !memory_) throw EInOutError("file not open");
  return pos_ == len_ && !Fill();
}

void TTextReader::ReadLn(std::string& line) {
  if (fd_ < 0 && !memory_) throw EInOutError("file not open");
  line.clear();
  for (;;) {
    if (pos_ == len_ && !Fill()) {
      // A CR that ends the file ends its last line, as CR LF would.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return;
    }
    const char* start = data_ + pos_;
    const void* nl = std::memchr(start, '\n', len_ - pos_);
    if (nl != nullptr) {
      const size_t n = static_cast<size_t>(static_cast<const char*>(nl) - start);
      line.append(start, n);
      pos_ += n + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return;
    }
    line.append(start, len_ - pos_);
    pos_ = len_;
  }
}

void TTextReader::Close() {
  memory_.reset();
  if (fd_ >= 0) {
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) {
      const int err = errno;
      throw EInOutError("cannot close " + Quoted(path_) + ": " + Reason(err));
    }
  }
}

std::string TTextWriter::TempPathFor(const std::string& path) {
  return path + ".vorn-tmp";
}

// The temporary file is removed while its lock is still held, so that no waiting writer opens it.
TTextWriter::~TTextWriter() {
  if (fd_ >= 0) {
    if (!direct_) ::unlink(temp_.c_str());
    ::close(fd_);
  }
}

void TTextWriter::Fail(const std::string& what, int err) {
  if (fd_ >= 0) {
    if (!direct_) ::unlink(temp_.c_str());
    ::close(fd_);
    fd_ = -1;
  }
  throw EInOutError("cannot " + what + " " + Quoted(path_) + ": " + Reason(err));
}

// Opens the temporary file for this writer alone. Another writer of the same file holds its lock
// until it has renamed the file over the target, so a writer that waited finds a new file there
// and starts again. A symbolic link or a second hard link under the temporary name is removed,
// never written through, and a name that is no regular file is an error.
int TTextWriter::OpenTemp() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd =
        ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == ELOOP && ::unlink(temp_.c_str()) == 0) continue;
      return -1;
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
      errno = err;
      return -1;
    }
    const bool same = ::lstat(temp_.c_str(), &named) == 0 && named.st_dev == mine.st_dev &&
                      named.st_ino == mine.st_ino;
    if (same && mine.st_nlink == 1 && ::fcntl(fd, F_SETFL, 0) == 0 && ::ftruncate(fd, 0) == 0)
      return fd;
    if (same) ::unlink(temp_.c_str());
    ::close(fd);
  }
  errno = EBUSY;
  return -1;
}

void TTextWriter::Rewrite(const std::string& path) {
  if (fd_ >= 0) {
    if (!direct_) ::unlink(temp_.c_str());
    ::close(fd_);
    fd_ = -1;
  }
  in_memory_ = false;
  direct_ = false;
  sink_.reset();
  held_ = nullptr;
  path_ = path;
  if (IsMemoryPath(path)) {
    if (!memory_file::Find(path))
      throw EInOutError("cannot create " + Quoted(path) + ": " + Reason(ENOENT));
    in_memory_ = true;
    sink_ = memory_file::SinkOf(path);
    buf_.clear();
    return;
  }
  // Replace the file a symbolic link points to, not the link itself.
  target_ = path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) target_ = resolved;
  temp_ = TempPathFor(target_);
  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode))
    throw EInOutError("cannot write '" + path + "': Is a directory");
  // A pipe or a device is written into: there is no file to replace, and a rename would put a
  // regular file in its place.
  direct_ = exists && !S_ISREG(st.st_mode);
  if (direct_) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("open", errno);
    buf_.clear();
    buf_.reserve(kBufferSize);
    return;
  }
  held_ = HeldFor(path_);
  // A held text goes into a file of this run's own, so that no other run ever takes it over; a
  // plain writer takes turns with the others on the one temporary name.
  fd_ = held_ != nullptr ? OpenStaging(target_, temp_) : OpenTemp();
  if (fd_ < 0) {
    const int err = errno;
    // The file itself may well be writable: what failed is the new file beside it. A link is
    // replaced where it leads, so that folder is the one named.
    if (err == EACCES || err == EPERM || err == EROFS) {
      struct stat link;
      const bool is_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
      const std::string& shown = is_link ? target_ : path;
      const size_t cut = shown.rfind('/');
      const std::string folder =
          cut == std::string::npos ? "." : (cut == 0 ? "/" : shown.substr(0, cut));
      throw EInOutError("cannot write " + Quoted(path) + ": its folder " + Quoted(folder) +
                        " is not writable (" + Reason(err) +
                        "); vorn writes the new content into a new file beside it, then "
                        "replaces the file with that");
    }
    held_ = nullptr;
    Fail("create", err);
  }
  if (exists && ::fchmod(fd_, st.st_mode & 07777) != 0) Fail("write", errno);
  buf_.clear();
  buf_.reserve(kBufferSize);
}

void TTextWriter::Flush() {
  WriteOut(buf_);
  buf_.clear();
}

void TTextWriter::WriteOut(std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void TTextWriter::Write(std::string_view bytes) {
  if (fd_ < 0) {
    if (!in_memory_) throw EInOutError("file not open");
    buf_.append(bytes);
    Pass();
    return;
  }
  if (buf_.size() + bytes.size() <= kBufferSize) {
    buf_.append(bytes);
    return;
  }
  Flush();
  WriteOut(bytes);
}

void TTextWriter::Reserve(size_t bytes) {
  if (fd_ < 0 && in_memory_ && !sink_) buf_.reserve(buf_.size() + bytes);
}

void TTextWriter::Pass() {
  if (sink_ && buf_.size() >= kBufferSize) {
    (*sink_)(buf_);
    buf_.clear();
  }
}

void TTextWriter::WriteLn(std::string_view line) {
  if (fd_ < 0) {
    if (!in_memory_) throw EInOutError("file not open");
    buf_.append(line);
    buf_.append("\r\n");
    Pass();
    return;
  }
  if (buf_.size() + line.size() + 2 > kBufferSize) Flush();
  if (line.size() + 2 > kBufferSize) {
    buf_.append(line);
    buf_.append("\r\n");
    Flush();
    return;
  }
  buf_.append(line);
  buf_.append("\r\n");
}

void TTextWriter::Close() {
  if (fd_ < 0) {
    if (!in_memory_) return;
    in_memory_ = false;
    if (sink_) {
      const auto sink = std::move(sink_);
      (*sink)(buf_);
      buf_.clear();
      return;
    }
    const bool stored = memory_file::Store(path_, std::move(buf_));
    buf_.clear();
    if (!stored) throw EInOutError("cannot write " + Quoted(path_) + ": " + Reason(ENOENT));
    return;
  }
  Flush();
  if (direct_) {
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) Fail("write", errno);
    return;
  }
  if (::fdatasync(fd_) != 0) Fail("write", errno);
  if (held_ != nullptr) {
    // Synced and still locked; the holder renames or removes it.
    if (held_->fd_ >= 0) {
      ::unlink(held_->temp_.c_str());
      ::close(held_->fd_);
    }
    held_->target_ = target_;
    held_->temp_ = temp_;
    held_->fd_ = fd_;
    fd_ = -1;
    held_ = nullptr;
    return;
  }
  // The lock is held until the file has its final name, so no other writer opens it meanwhile.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail("replace", errno);
  // The content is synced and in place; closing only lets the lock go.
  ::close(fd_);
  fd_ = -1;
}

THeldText::THeldText(std::string path) : path_(std::move(path)) {
  const std::lock_guard<std::mutex> lock(held_mutex);
  HeldTexts()[path_] = this;
}

THeldText::~THeldText() {
  {
    const std::lock_guard<std::mutex> lock(held_mutex);
    const auto it = HeldTexts().find(path_);
    if (it != HeldTexts().end() && it->second == this) HeldTexts().erase(it);
  }
  if (fd_ >= 0) {
    ::unlink(temp_.c_str());
    ::close(fd_);
  }
}

void THeldText::Commit() {
  if (fd_ < 0) throw EInOutError("cannot write " + Quoted(path_) + ": nothing was written");
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp_.c_str());
    ::close(fd_);
    fd_ = -1;
    throw EInOutError("cannot replace " + Quoted(path_) + ": " + Reason(err));
  }
  ::close(fd_);
  fd_ = -1;
}

std::string THeldText::Release() {
  if (fd_ < 0) throw EInOutError("cannot write " + Quoted(path_) + ": nothing was written");
  ::close(fd_);
  fd_ = -1;
  return std::exchange(temp_, std::string());
}

}  // namespace vorn
