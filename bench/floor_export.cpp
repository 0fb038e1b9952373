// vorn_bench_floor_export: the least an export from SQLite must do, as a
// yardstick for `vorn export`: every row in key order, every value as text.
#include <charconv>
#include <cstdio>
#include <exception>
#include <string>

#include "file_io.h"
#include "sqlite_handle.h"

namespace {

using namespace vorn_bench;

// Streams the table one row at a time through the writer's buffer, so the memory used here does
// not grow with the number of rows.
void run(const std::string& db_path, const std::string& table, const std::string& out_path) {
  DatabasePtr db = open_database(db_path, SQLITE_OPEN_READONLY);
  StatementPtr select =
      prepare(db.get(), "SELECT * FROM " + quote_identifier(table) + " ORDER BY rowid");
  sqlite3_stmt* stmt = select.get();
  const int columns = sqlite3_column_count(stmt);
  BufferedWriter out(out_path);
  std::string& buf = out.buffer();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    for (int col = 0; col < columns; ++col) {
      if (col > 0) buf += ' ';
      // The type is asked first, because sqlite3_column_text may convert the value.
      if (sqlite3_column_type(stmt, col) == SQLITE_INTEGER) {
        char digits[24];
        auto result =
            std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(stmt, col));
        buf.append(digits, result.ptr);
      } else {
        // The text must be fetched before its length, so that sqlite3_column_bytes counts the
        // bytes of that UTF-8 form. NULL gives a null pointer and adds nothing between the blanks.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        if (text != nullptr)
          buf.append(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
      }
    }
    buf += "\r\n";
    out.maybe_flush();
  }
  // The loop ends on any code but a row; SQLITE_DONE passes here and an error throws.
  check(db.get(), rc, "select");
  out.close();
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 means wrong usage, 1 a failed run.
  if (argc != 4) {
    std::fprintf(stderr, "usage: vorn_bench_floor_export DB TABLE OUT\n");
    return 2;
  }
  try {
    run(argv[1], argv[2], argv[3]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn_bench_floor_export: %s\n", e.what());
    return 1;
  }
}
