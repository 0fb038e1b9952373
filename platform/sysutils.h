// Conversions and file checks the processors rely on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

// Decimal text: no leading zeros, a leading minus sign for negative numbers, nothing else.
std::string IntToStr(std::int64_t number);
// Decimal text to a 32-bit integer: an optional sign, then one or more digits (leading zeros
// allowed). Anything else, or a value outside the 32-bit range, raises EConvertError.
std::int32_t StrToInt(std::string_view text);
// The same for the common case, inline: an optional minus and up to nine digits are read here,
// anything else (errors included) by StrToInt.
inline std::int32_t StrToIntFast(std::string_view text) {
  const size_t n = text.size();
  const size_t i = n > 0 && text[0] == '-' ? 1 : 0;
  if (n == i || n - i > 9) return StrToInt(text);
  std::int32_t v = 0;
  for (size_t k = i; k < n; ++k) {
    const unsigned d = static_cast<unsigned char>(text[k]) - unsigned{'0'};
    if (d > 9) return StrToInt(text);
    v = v * 10 + static_cast<std::int32_t>(d);
  }
  return i == 1 ? -v : v;
}
// True when a regular file (or a link to one) exists at path; false for directories. True for a
// registered memory file (platform/memory_file.h).
bool FileExists(const std::string& path);
// Appends the UTF-8 bytes of a code point (one that UTF-8 can hold).
void AppendUtf8(std::string& out, std::uint32_t cp);

}  // namespace vorn
