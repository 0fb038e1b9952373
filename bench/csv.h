// The CSV dialect shared by the generator and the import floor: comma
// separated, LF line ends, text quoted the way the sqlite3 shell quotes it in
// -csv mode, so that a dump of an imported table compares line for line.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_bench {

void append_csv_text(std::string& out, std::string_view text);
void append_csv_int(std::string& out, std::int64_t value);

// Fields of a parsed CSV document. Unquoted fields and quoted fields without
// doubled quotes point into the source text; the others into `unescaped`.
struct CsvDocument {
  std::size_t columns = 0;
  std::vector<std::string_view> fields;  // row-major, `columns` per row
  std::deque<std::string> unescaped;
  std::size_t rows() const { return columns == 0 ? 0 : fields.size() / columns; }
};

// Parses `text`; every row must have as many fields as the first one.
// Throws std::runtime_error with the 1-based line of the first bad row.
CsvDocument parse_csv(std::string_view text);

}  // namespace vorn_bench
