/*
 * Writes to the standard streams, queries the console behind them and silences a stream for a
 * while. A successful GetConsoleMode is the test for a console throughout, since it fails on files
 * and pipes. Failed writes pass their error code to RaiseWrite, which throws it as EOsError.
 */
#include "platform/os/console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/os/windows/windows_system.h"

namespace vorn::os {

namespace {
HANDLE HandleOf(Stream stream) {
  return ::GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}
const char* Name(Stream stream) {
  return stream == Stream::kOut ? "standard output" : "standard error";
}
[[noreturn]] void RaiseWrite(Stream stream, DWORD error) {
  const std::string reason = windows::ReasonOf(error);
  throw EOsError(std::string("cannot write to ") + Name(stream) + ": " + reason,
                 windows::CodeOf(error), reason);
}
}  // namespace

bool IsTerminal(Stream stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(HandleOf(stream), &mode) != 0;
}

int TerminalWidth(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(HandleOf(stream), &info)) return 0;
  // Measures the visible window, not the wider scroll buffer. Both edges are inclusive, so columns
  // 0 to 119 give 120.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool EnableEscapeSequences(Stream stream) {
  const HANDLE h = HandleOf(stream);
  DWORD mode = 0;
  if (!::GetConsoleMode(h, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  // Adds one flag to the current mode so that the other settings stay. A console that does not
  // know the flag refuses it, which gives false.
  return ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// A console takes the text as UTF-16, so that it shows the characters whatever its code page; a
// file or pipe gets the UTF-8 bytes themselves.
void WriteOut(Stream stream, std::string_view utf8) {
  const HANDLE h = HandleOf(stream);
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) {
    // Converted whole before it is cut up, so no UTF-8 sequence is split between two conversions.
    std::wstring text = windows::Wide(std::string(utf8));
    std::wstring_view left(text);
    while (!left.empty()) {
      DWORD n = 0;
      // Long text goes out in pieces: 20000 units are offered as 8192, 8192 and 3616.
      const DWORD want = static_cast<DWORD>(left.size() > 8192 ? 8192 : left.size());
      if (!::WriteConsoleW(h, left.data(), want, &n, nullptr)) RaiseWrite(stream, ::GetLastError());
      left.remove_prefix(n);
    }
    return;
  }
  while (!utf8.empty()) {
    DWORD n = 0;
    // The length parameter has 32 bits, so the size is capped before the cast; a larger one would
    // lose its upper bits.
    const DWORD want = static_cast<DWORD>(utf8.size() > (1u << 30) ? (1u << 30) : utf8.size());
    if (!::WriteFile(h, utf8.data(), want, &n, nullptr)) RaiseWrite(stream, ::GetLastError());
    utf8.remove_prefix(n);
  }
}

// In text mode the C library would write each "\n" as "\r\n".
void UseBinaryStandardStreams() {
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
}

// The system's handle and the C library's descriptor both, as vorn writes through either.
StreamDiscarded::StreamDiscarded(Stream stream) : stream_(stream) {
  // Sends out what was buffered earlier while the stream still leads to its real target.
  std::fflush(stream == Stream::kOut ? stdout : stderr);
  const DWORD which = stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  saved_ = reinterpret_cast<std::intptr_t>(::GetStdHandle(which));
  HANDLE null = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  // Nothing has been switched yet, and the destructor takes a null_ of -1 as the sign to restore
  // nothing.
  if (null == INVALID_HANDLE_VALUE) return;
  null_ = reinterpret_cast<std::intptr_t>(null);
  ::SetStdHandle(which, null);
  saved_fd_ = ::_dup(stream == Stream::kOut ? 1 : 2);
  const int fd = ::_open("NUL", _O_WRONLY);
  if (fd >= 0) {
    ::_dup2(fd, stream == Stream::kOut ? 1 : 2);
    ::_close(fd);
  }
}

StreamDiscarded::~StreamDiscarded() {
  // Comes before the restore, so that text buffered in the meantime still goes to NUL.
  std::fflush(stream_ == Stream::kOut ? stdout : stderr);
  if (null_ == -1) return;
  ::SetStdHandle(stream_ == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE,
                 reinterpret_cast<HANDLE>(saved_));
  ::CloseHandle(reinterpret_cast<HANDLE>(null_));
  // The descriptor is restored only if a copy of it could be made.
  if (saved_fd_ >= 0) {
    ::_dup2(saved_fd_, stream_ == Stream::kOut ? 1 : 2);
    ::_close(saved_fd_);
  }
}

}  // namespace vorn::os
