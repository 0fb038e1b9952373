// Fixed-width pieces of DAT lines.
#pragma once

#include <string>
#include <string_view>

namespace vorn::core {

// Appends blanks while the line is shorter than width.
inline void PadTo(std::string& line, size_t width) {
  if (line.size() < width) line.append(width - line.size(), ' ');
}

// Appends v right-aligned in a field of `width` characters. A value that fills or exceeds the
// field gets no blank before it, unless `keep_apart`: then it gets one, so that it cannot run into
// an unquoted value before it.
inline void AppendField(std::string& line, std::string_view v, size_t width, bool keep_apart) {
  if (v.size() < width)
    line.append(width - v.size(), ' ');
  else if (keep_apart)
    line += ' ';
  line += v;
}

}  // namespace vorn::core
