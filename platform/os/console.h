// The console: whether output goes to a terminal, how wide it is, escape sequences, and UTF-8
// text shown as such (the Windows console gets it as UTF-16, whatever its code page).
#pragma once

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

}  // namespace vorn::os
