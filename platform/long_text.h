// Long texts held once: a line of many megabytes is read into one buffer, and the lists, tokens and
// record values that hold it or a part of it share that buffer instead of copying it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vorn {

// A text that is a part of a shared buffer, which it keeps alive. The buffer's bytes never change.
struct LongText {
  std::shared_ptr<const std::string> owner;  // empty when the text is not shared
  std::string_view text;
  explicit operator bool() const { return owner != nullptr; }
};

// From this length on a text is worth sharing rather than copying.
inline constexpr size_t kLongTextBytes = 1 << 20;

// Takes the string over as a shared buffer that LongTextOf finds while anything holds it.
std::shared_ptr<const std::string> ShareLongText(std::string&& bytes);

// `part` as a share of the buffer it lies in, or an empty LongText where it lies in none (or is
// shorter than kLongTextBytes, which is never looked up).
LongText LongTextOf(std::string_view part);

}  // namespace vorn
