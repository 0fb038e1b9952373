/*
 * Builds a table from each of the 256 byte values to its Unicode character by asking iconv to
 * convert the bytes one at a time. Bytes without a character, and bytes that do not stand alone as
 * one, get marker values instead.
 */
#include "platform/os/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace vorn::os {

bool SingleByteTable(const std::string& name, std::array<char32_t, 256>& table) {
  iconv_t cd = ::iconv_open("UTF-32LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  const std::unique_ptr<void, int (*)(iconv_t)> closer(cd, ::iconv_close);
  // The converter is reset for each byte, so that state left by a failed or unfinished one cannot
  // colour the next.
  for (int b = 0; b < 256; ++b) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in_byte = static_cast<char>(b);
    char* in = &in_byte;
    size_t in_left = 1;
    unsigned char out_buf[16];
    char* out = reinterpret_cast<char*>(out_buf);
    size_t out_left = sizeof out_buf;
    if (::iconv(cd, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1)) {
      // EILSEQ means the byte is invalid; another error, such as EINVAL for a lead byte, means
      // more bytes were expected.
      table[static_cast<size_t>(b)] = errno == EILSEQ ? kUndefinedByte : kNotSingleByte;
      continue;
    }
    // Some converters hold a character back until they know what follows it.
    ::iconv(cd, nullptr, nullptr, &out, &out_left);
    if (sizeof out_buf - out_left != 4) {
      table[static_cast<size_t>(b)] = kNotSingleByte;
      continue;
    }
    // UTF-32LE puts the low byte first: AC 20 00 00 becomes 0x20AC.
    table[static_cast<size_t>(b)] = static_cast<char32_t>(out_buf[0]) |
                                    (char32_t{out_buf[1]} << 8) | (char32_t{out_buf[2]} << 16) |
                                    (char32_t{out_buf[3]} << 24);
  }
  return true;
}

}  // namespace vorn::os
