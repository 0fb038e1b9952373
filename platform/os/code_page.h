// Single-byte code pages through the system's own tables: iconv on POSIX, the national language
// support tables on Windows.
#pragma once

#include <array>
#include <string>

#include "platform/exports.h"

namespace vorn::os {

// A byte the code page leaves undefined.
inline constexpr char32_t kUndefinedByte = 0xFFFFFFFF;
// A byte that is no character on its own: the first of a longer sequence, or more than one
// character.
inline constexpr char32_t kNotSingleByte = 0xFFFFFFFE;

// The code point of every byte value 0..255 on its own, in the code page `name` ("CP1252",
// "IBM437", "ISO-8859-1", ...). A byte the code page leaves undefined is kUndefinedByte, or the
// code point of its own value where the system's table maps it so (Windows maps cp1252's 0x81 to
// U+0081); a caller that maps undefined bytes to their own value gets the same table from both.
// False when the system knows no such code page.
VORN_PLATFORM_API bool SingleByteTable(const std::string& name, std::array<char32_t, 256>& table);

}  // namespace vorn::os
