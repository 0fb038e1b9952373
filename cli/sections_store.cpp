/*
 * Each list is flattened to one blob, and the two blobs share a row keyed by the table's name.
 * Storing creates the side table on first use, while loading only reads, so it also works on a
 * read-only connection.
 */
#include "cli/sections_store.h"

#include <sqlite3.h>

#include <string_view>

namespace vorn::cli {

namespace {
// Lines are byte strings without line feeds, so each is stored followed by one.
std::string Pack(const TStringList& lines) {
  std::string out;
  // An empty list gives no bytes, but a list of one empty line gives "\n", so the two stay
  // distinct.
  for (const std::string& l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

// Inverts Pack: "a\n\n" gives "a" and an empty line. Bytes after the last line feed would be
// dropped.
void Unpack(std::string_view blob, TStringList& lines) {
  lines.Clear();
  size_t start = 0;
  for (size_t i = 0; i < blob.size(); ++i) {
    if (blob[i] == '\n') {
      lines.Add(blob.substr(start, i - start));
      start = i + 1;
    }
  }
}

// SQLITE_STATIC makes no copy, so `bytes` must outlive the statement's last step. An empty string
// still has a non-null pointer, so it binds a zero-length blob, which NOT NULL accepts.
void Bind(sqlite3_stmt* stmt, int index, const std::string& bytes) {
  sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}
}  // namespace

void StoreSections(TDatabase& db, const std::string& table, const TStringList& header,
                   const TStringList& trailer) {
  db.Execute(std::string("CREATE TABLE IF NOT EXISTS ") + QuoteIdentifier(kSectionsTable) +
             " (table_name TEXT PRIMARY KEY, header BLOB NOT NULL, trailer BLOB NOT NULL)");
  Statement stmt = db.Prepare(std::string("INSERT OR REPLACE INTO ") +
                              QuoteIdentifier(kSectionsTable) + " VALUES (?1, ?2, ?3)");
  const std::string h = Pack(header), t = Pack(trailer);
  sqlite3_bind_text(stmt.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
  Bind(stmt.get(), 2, h);
  Bind(stmt.get(), 3, t);
  db.Step(stmt.get());
}

void LoadSections(TDatabase& db, const std::string& table, TStringList& header,
                  TStringList& trailer) {
  header.Clear();
  trailer.Clear();
  // Preparing the SELECT below would fail if the side table did not exist.
  Statement exists = db.Prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
  sqlite3_bind_text(exists.get(), 1, kSectionsTable, -1, SQLITE_STATIC);
  if (!db.Step(exists.get())) return;
  Statement stmt = db.Prepare(std::string("SELECT header, trailer FROM ") +
                              QuoteIdentifier(kSectionsTable) + " WHERE table_name = ?1");
  sqlite3_bind_text(stmt.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
  if (!db.Step(stmt.get())) return;
  auto blob = [&](int col) {
    // SQLite returns a null pointer for a zero-length blob; with size 0 the view is simply empty.
    const void* p = sqlite3_column_blob(stmt.get(), col);
    return std::string_view(static_cast<const char*>(p),
                            static_cast<size_t>(sqlite3_column_bytes(stmt.get(), col)));
  };
  Unpack(blob(0), header);
  Unpack(blob(1), trailer);
}

}  // namespace vorn::cli
