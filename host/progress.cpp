/*
 * Names the phases for a display, counts a DAT file's records roughly in one pass over its bytes,
 * and formats counts with commas; the three functions share no state.
 */
#include "host/progress.h"

#include <vector>

#include "platform/os/file.h"

namespace vorn::host {

const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::kReading:
      return "reading";
    case Phase::kWriting:
      return "writing";
    case Phase::kProving:
      return "proving";
    case Phase::kCommitting:
      return "committing";
  }
  return "working";
}

std::int64_t EstimateRecords(const std::string& path) {
  // An estimate only: a file that cannot be read has none.
  os::File f;
  try {
    f = os::File::Open(path, os::File::Access::kRead);
  } catch (const os::EOsError&) {
    return 0;
  }
  std::vector<char> buffer(os::PieceSize(f, 1 << 20));
  std::int64_t records = 0;
  // Both flags outlive the read loop, so a line split between two reads is still counted once.
  bool in_body = false, line_start = true;
  size_t n;
  for (;;) {
    try {
      n = f.Read(buffer.data(), buffer.size());
    } catch (const os::EOsError&) {
      // A read that fails midway keeps the count so far.
      break;
    }
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (line_start) {
        if (c == '{') in_body = true;
        if (in_body && c != '{' && c != '}' && c != '/' && c != '\r' && c != '\n') ++records;
      }
      line_start = c == '\n';
    }
  }
  return records;
}

std::string GroupedNumber(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // 2418 has four digits: at i = 1 three remain, so the comma goes before the 4, giving 2,418.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

}  // namespace vorn::host
