/*
 * Writes single CSV fields and parses CSV text into rows. The append functions add one field each
 * and leave commas and line ends to the caller. parse_csv walks the text once with one position,
 * stores a view per field and checks the field count at each row end, so the text must outlive the
 * result.
 */
#include "csv.h"

#include <charconv>
#include <stdexcept>

namespace vorn_bench {

namespace {

bool needs_quotes(std::string_view text) {
  if (text.empty()) return true;
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f || c == ' ' || c == '"' || c == '\'' || c == ',') return true;
  }
  return false;
}

}  // namespace

void append_csv_text(std::string& out, std::string_view text) {
  if (!needs_quotes(text)) {
    out.append(text);
    return;
  }
  out += '"';
  for (char c : text) {
    // A quote inside the text is doubled: a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_csv_int(std::string& out, std::int64_t value) {
  char digits[24];
  // The longest int64 takes 20 characters, sign included, so the conversion cannot run out of room
  // and its error code is not looked at.
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

CsvDocument parse_csv(std::string_view text) {
  CsvDocument doc;
  std::size_t pos = 0;
  std::size_t line = 1;
  std::size_t row_fields = 0;
  const std::size_t size = text.size();
  auto end_row = [&]() {
    if (doc.columns == 0) {
      doc.columns = row_fields;
    } else if (row_fields != doc.columns) {
      throw std::runtime_error("csv line " + std::to_string(line) + ": " +
                               std::to_string(row_fields) + " fields, expected " +
                               std::to_string(doc.columns));
    }
    row_fields = 0;
    ++line;
  };
  while (pos < size) {
    std::string_view field;
    if (text[pos] == '"') {
      std::size_t start = ++pos;
      bool doubled = false;
      while (true) {
        std::size_t q = text.find('"', pos);
        if (q == std::string_view::npos) {
          throw std::runtime_error("csv line " + std::to_string(line) + ": open quote");
        }
        // Two quotes in a row are data, not the end: in "a""b" the search goes on behind the pair,
        // and field becomes a""b.
        if (q + 1 < size && text[q + 1] == '"') {
          doubled = true;
          pos = q + 2;
          continue;
        }
        field = text.substr(start, q - start);
        pos = q + 1;
        break;
      }
      if (doubled) {
        std::string plain;
        for (std::size_t i = 0; i < field.size(); ++i) {
          plain += field[i];
          if (field[i] == '"') ++i;
        }
        // A deque does not move its elements on push_back, so views into earlier strings stay
        // valid; in a vector, growth could move short strings and their characters.
        doc.unescaped.push_back(std::move(plain));
        field = doc.unescaped.back();
      }
    } else {
      std::size_t start = pos;
      while (pos < size && text[pos] != ',' && text[pos] != '\n' && text[pos] != '\r') ++pos;
      field = text.substr(start, pos - start);
    }
    doc.fields.push_back(field);
    ++row_fields;
    if (pos < size && text[pos] == ',') {
      ++pos;
      if (pos == size) {  // a trailing comma still opens an empty last field
        doc.fields.emplace_back();
        ++row_fields;
        end_row();
      }
      continue;
    }
    // LF, CR and CR LF each end one row, and so does the end of the text.
    if (pos < size && text[pos] == '\r') ++pos;
    if (pos < size && text[pos] == '\n') ++pos;
    end_row();
  }
  return doc;
}

}  // namespace vorn_bench
