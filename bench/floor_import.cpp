// vorn_bench_floor_import: the least an import into SQLite must do, as a
// yardstick for `vorn import`: the whole input in memory, one prepared
// INSERT, one transaction, integers bound as integers.
#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "csv.h"
#include "file_io.h"
#include "sqlite_handle.h"

namespace {

using namespace vorn_bench;

// Loads the CSV, creates the table and inserts the rows. text is declared first because fields of
// doc point into it, and both must live until the last insert has run.
void run(const std::string& db_path, const std::string& csv_path, const std::string& table,
         const std::string& schema_sql) {
  const std::string text = read_file(csv_path);
  const CsvDocument doc = parse_csv(text);
  // An empty file gives no columns and so no rows; a file with a header alone passes and imports
  // nothing.
  if (doc.rows() == 0) throw std::runtime_error(csv_path + ": no header row");

  DatabasePtr db = open_database(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  exec(db.get(), schema_sql);

  // The declared types decide how each value is bound, as the importer's layout would.
  std::vector<bool> integer;
  {
    // The probe is only prepared, never stepped: declared types are known without reading a row.
    // The inner block finalises it before the transaction starts.
    StatementPtr probe = prepare(db.get(), "SELECT * FROM " + quote_identifier(table));
    const int count = sqlite3_column_count(probe.get());
    for (int i = 0; i < count; ++i) {
      const char* type = sqlite3_column_decltype(probe.get(), i);
      // SQLite returns a null type for a column declared without one; such a column is bound as
      // text.
      integer.push_back(type != nullptr && sqlite3_stricmp(type, "INTEGER") == 0);
    }
  }
  if (integer.size() != doc.columns) {
    throw std::runtime_error(csv_path + ": " + std::to_string(doc.columns) +
                             " columns, table has " + std::to_string(integer.size()));
  }

  std::string sql = "INSERT INTO " + quote_identifier(table) + " VALUES (";
  for (std::size_t i = 0; i < integer.size(); ++i) sql += i == 0 ? "?" : ",?";
  sql += ")";

  // One transaction for all rows, as each INSERT would otherwise commit on its own. An error
  // throws past COMMIT, and closing the connection rolls the rows back.
  exec(db.get(), "BEGIN");
  StatementPtr insert = prepare(db.get(), sql);
  sqlite3_stmt* stmt = insert.get();
  // Row 0 holds the column names.
  for (std::size_t row = 1; row < doc.rows(); ++row) {
    const std::string_view* fields = &doc.fields[row * doc.columns];
    for (std::size_t col = 0; col < doc.columns; ++col) {
      const int index = static_cast<int>(col) + 1;
      std::string_view field = fields[col];
      std::int64_t number = 0;
      auto parsed = std::from_chars(field.data(), field.data() + field.size(), number);
      int rc;
      // Only a field that is a number from end to end is bound as an integer: 12 is, while 12a is
      // bound as text even for an INTEGER column.
      if (integer[col] && !field.empty() && parsed.ec == std::errc() &&
          parsed.ptr == field.data() + field.size()) {
        rc = sqlite3_bind_int64(stmt, index, number);
      } else {
        // SQLITE_STATIC makes SQLite use the bytes where they are, in text or doc.unescaped,
        // without a copy.
        rc = sqlite3_bind_text(stmt, index, field.data(), static_cast<int>(field.size()),
                               SQLITE_STATIC);
      }
      check(db.get(), rc, "bind");
    }
    check(db.get(), sqlite3_step(stmt), "insert");
    // A statement must be reset before its parameters can be bound again.
    check(db.get(), sqlite3_reset(stmt), "reset");
  }
  insert.reset();
  exec(db.get(), "COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: vorn_bench_floor_import DB CSV TABLE CREATE-SQL|@FILE\n"
                 "Imports CSV (first row: column names) into a new table made by CREATE-SQL.\n");
    return 2;
  }
  try {
    std::string schema = argv[4];
    if (!schema.empty() && schema[0] == '@') schema = read_file(schema.substr(1));
    run(argv[1], argv[2], argv[3], schema);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn_bench_floor_import: %s\n", e.what());
    return 1;
  }
}
