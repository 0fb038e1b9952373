#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/exceptions.h"

namespace vorn {

namespace {
constexpr size_t kBufferSize = 1 << 20;

std::string Reason(int err) {
  return std::strerror(err);
}
}  // namespace

TTextReader::~TTextReader() {
  if (fd_ >= 0) ::close(fd_);
}

void TTextReader::Reset(const std::string& path) {
  Close();
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    throw EInOutError("cannot open '" + path + "' for reading: " + Reason(err));
  }
  if (!buf_) buf_ = std::make_unique<char[]>(kBufferSize);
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
    throw EInOutError("cannot read '" + path_ + "': " + Reason(err));
  }
  pos_ = 0;
  len_ = static_cast<size_t>(n);
  if (n == 0) at_end_ = true;
  return n > 0;
}

bool TTextReader::Eof() {
  if (fd_ < 0) throw EInOutError("file not open");
  return pos_ == len_ && !Fill();
}

void TTextReader::ReadLn(std::string& line) {
  if (fd_ < 0) throw EInOutError("file not open");
  line.clear();
  for (;;) {
    if (pos_ == len_ && !Fill()) break;
    const char* start = buf_.get() + pos_;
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
  if (fd_ >= 0) {
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) {
      const int err = errno;
      throw EInOutError("cannot close '" + path_ + "': " + Reason(err));
    }
  }
}

std::string TTextWriter::TempPathFor(const std::string& path) {
  return path + ".vorn-tmp";
}

TTextWriter::~TTextWriter() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

void TTextWriter::Fail(const std::string& what, int err) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
  }
  throw EInOutError("cannot " + what + " '" + path_ + "': " + Reason(err));
}

void TTextWriter::Rewrite(const std::string& path) {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
    fd_ = -1;
  }
  path_ = path;
  // Replace the file a symbolic link points to, not the link itself.
  target_ = path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) target_ = resolved;
  temp_ = TempPathFor(target_);
  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode))
    throw EInOutError("cannot write '" + path + "': Is a directory");
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) Fail("create", errno);
  if (exists && ::fchmod(fd_, st.st_mode & 07777) != 0) Fail("write", errno);
  buf_.clear();
  buf_.reserve(kBufferSize);
}

void TTextWriter::Flush() {
  const char* p = buf_.data();
  size_t left = buf_.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  buf_.clear();
}

void TTextWriter::WriteLn(std::string_view line) {
  if (fd_ < 0) throw EInOutError("file not open");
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
  if (fd_ < 0) return;
  Flush();
  if (::fsync(fd_) != 0) Fail("write", errno);
  if (::close(fd_) != 0) {
    fd_ = -1;
    const int err = errno;
    ::unlink(temp_.c_str());
    throw EInOutError("cannot write '" + path_ + "': " + Reason(err));
  }
  fd_ = -1;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp_.c_str());
    throw EInOutError("cannot replace '" + path_ + "': " + Reason(err));
  }
}

}  // namespace vorn
