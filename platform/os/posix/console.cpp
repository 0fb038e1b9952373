/*
 * Writes text to standard output or error, asks the terminal behind them for its properties, and
 * silences a stream for a while. All of it works on the file descriptors; StreamDiscarded also
 * flushes the C library's buffers, because stdio holds text back above the descriptor.
 */
#include "platform/os/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/os/posix/posix_error.h"

namespace vorn::os {

namespace {
int Fd(Stream stream) {
  return stream == Stream::kOut ? STDOUT_FILENO : STDERR_FILENO;
}
const char* Name(Stream stream) {
  return stream == Stream::kOut ? "standard output" : "standard error";
}
}  // namespace

bool IsTerminal(Stream stream) {
  return ::isatty(Fd(stream)) == 1;
}

int TerminalWidth(Stream stream) {
  winsize size{};
  // The request fails on a file or pipe, which gives width 0.
  if (::ioctl(Fd(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool EnableEscapeSequences(Stream stream) {
  return IsTerminal(stream);
}

void WriteOut(Stream stream, std::string_view utf8) {
  while (!utf8.empty()) {
    const ssize_t n = ::write(Fd(stream), utf8.data(), utf8.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept at once, since building the strings below may change errno.
      const int err = errno;
      std::string reason = std::strerror(err);
      throw EOsError(std::string("cannot write to ") + Name(stream) + ": " + reason,
                     posix::CodeOf(err), reason);
    }
    // A pipe or terminal may take only part of the text; the loop goes on with the rest.
    utf8.remove_prefix(static_cast<size_t>(n));
  }
}

void UseBinaryStandardStreams() {}

StreamDiscarded::StreamDiscarded(Stream stream) : stream_(stream) {
  // Text buffered before this point still belongs to the real stream, so it goes out before the
  // switch.
  std::fflush(stream == Stream::kOut ? stdout : stderr);
  saved_ = ::dup(Fd(stream));
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, Fd(stream));
    ::close(null);
  }
}

StreamDiscarded::~StreamDiscarded() {
  // Flushed while the descriptor still leads to /dev/null, so text buffered meanwhile is dropped
  // and does not appear after the restore.
  std::fflush(stream_ == Stream::kOut ? stdout : stderr);
  if (saved_ < 0) return;
  ::dup2(static_cast<int>(saved_), Fd(stream_));
  ::close(static_cast<int>(saved_));
}

}  // namespace vorn::os
