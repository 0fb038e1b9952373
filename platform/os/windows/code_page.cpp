#include "platform/os/code_page.h"

#include <cstdlib>
#include <string_view>

#include "platform/os/windows/windows_system.h"

namespace vorn::os {

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The number after `prefix`, or 0.
unsigned NumberAfter(const std::string& name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return 0;
  unsigned n = 0;
  for (char c : std::string_view(name).substr(prefix.size())) {
    if (c < '0' || c > '9' || n > 100000) return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

// The system's number for a code page under the names the C library's converters use.
UINT CodePageNumber(const std::string& name) {
  const std::string n = Upper(name);
  for (std::string_view prefix : {"CP", "IBM", "WINDOWS-"})
    if (const unsigned number = NumberAfter(n, prefix)) return number;
  if (const unsigned part = NumberAfter(n, "ISO-8859-"))
    return part >= 1 && part <= 15 ? 28590 + part : 0;
  if (n == "KOI8-R") return 20866;
  if (n == "KOI8-U") return 21866;
  if (n == "ASCII" || n == "US-ASCII") return 20127;
  return 0;
}

}  // namespace

bool SingleByteTable(const std::string& name, std::array<char32_t, 256>& table) {
  const UINT cp = CodePageNumber(name);
  if (cp == 0 || cp == CP_UTF8 || !::IsValidCodePage(cp)) return false;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    wchar_t out[4];
    const int n = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &byte, 1, out, 4);
    char32_t& entry = table[static_cast<size_t>(b)];
    if (n == 1) {
      // The system's tables give bytes they leave undefined a character of the private use
      // area; iconv refuses them.
      entry = out[0] >= 0xE000 && out[0] <= 0xF8FF ? kUndefinedByte : char32_t{out[0]};
    } else if (n == 0 && ::IsDBCSLeadByteEx(cp, static_cast<BYTE>(b))) {
      entry = kNotSingleByte;
    } else if (n == 0) {
      entry = kUndefinedByte;
    } else {
      entry = kNotSingleByte;
    }
  }
  return true;
}

}  // namespace vorn::os
