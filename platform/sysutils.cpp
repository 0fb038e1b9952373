/*
 * Turns integers into decimal text and back, checks whether a path names a file, and encodes code
 * points as UTF-8. The functions share no state. Parsing sends every rejection through one helper,
 * so the EConvertError carries the whole input, not just the bad character.
 */
#include "platform/sysutils.h"

#include <charconv>

#include "platform/exceptions.h"
#include "platform/memory_file.h"
#include "platform/os/file.h"

namespace vorn {

std::string IntToStr(std::int64_t number) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, number);
  return std::string(buf, res.ptr);
}

namespace {
[[noreturn]] void NotAnInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value",
                      std::string(text));
}
}  // namespace

std::int32_t StrToInt(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) NotAnInteger(text);
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') NotAnInteger(text);
    magnitude = magnitude * 10 + (c - '0');
    // Checked at each digit, so the 64-bit magnitude cannot overflow however long the text.
    // 2147483648 passes here because it is valid when negative; the check after the loop rejects
    // it when positive.
    if (magnitude > 2147483648LL) NotAnInteger(text);
  }
  const std::int64_t result = negative ? -magnitude : magnitude;
  if (result > 2147483647LL) NotAnInteger(text);
  return static_cast<std::int32_t>(result);
}

bool FileExists(const std::string& path) {
  if (IsMemoryPath(path)) return memory_file::Find(path) != nullptr;
  const std::optional<os::FileFacts> facts = os::FactsOf(path);
  return facts && facts->kind == os::FileKind::kRegular;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC becomes E2 82 AC: its top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace vorn
