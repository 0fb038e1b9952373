// The console: whether output goes to a terminal, how wide it is, escape sequences, and UTF-8
// text shown as such (the Windows console gets it as UTF-16, whatever its code page).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/exports.h"

namespace vorn::os {

enum class Stream { kOut, kErr };

VORN_PLATFORM_API bool IsTerminal(Stream stream);
// The terminal's width in columns; 0 when unknown or no terminal.
VORN_PLATFORM_API int TerminalWidth(Stream stream);
// Turns on the terminal's handling of escape sequences (colours, erasing a line) where it has to
// be asked for, as on Windows consoles. False when the terminal cannot do them: a progress line
// then goes back with a carriage return alone.
VORN_PLATFORM_API bool EnableEscapeSequences(Stream stream);
// Writes UTF-8 bytes as they are, all of them; a Windows console shows them as the characters
// they stand for (so a call holds whole characters, not part of one). Raises EOsError when the
// output is gone (a closed pipe, a full disk).
VORN_PLATFORM_API void WriteOut(Stream stream, std::string_view utf8);

// Standard output and error pass the bytes written to them as they are: Windows would put a
// carriage return before every line end of the C library's text streams. Nothing on POSIX.
VORN_PLATFORM_API void UseBinaryStandardStreams();

// Sends what the stream carries to the null device while it lives (the C library's writes too),
// then gives the stream back what it had. Not copyable.
class VORN_PLATFORM_API StreamDiscarded {
 public:
  explicit StreamDiscarded(Stream stream);
  ~StreamDiscarded();
  StreamDiscarded(const StreamDiscarded&) = delete;
  StreamDiscarded& operator=(const StreamDiscarded&) = delete;

 private:
  Stream stream_;
  std::intptr_t saved_ = -1;  // a descriptor, or a HANDLE
  std::intptr_t null_ = -1;
  int saved_fd_ = -1;  // the C library's own descriptor, on Windows
};

}  // namespace vorn::os
