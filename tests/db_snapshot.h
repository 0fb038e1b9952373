// Reads a database file behind vorn's back, the way another tool would: every table's rows with
// their storage classes, and SQLite's own integrity check.
#pragma once

#include <sqlite3.h>

#include <string>

namespace vorn::test {

// Every table (by name) and its rows in rowid order, each value tagged with its storage class;
// "<no database>" when the file cannot be read as one.
inline std::string Snapshot(const std::string& db_path) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "<no database>";
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* tables = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name",
                         -1, &tables, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "<no database>";
  }
  while (sqlite3_step(tables) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(tables, 0));
    out += "[" + name + "]\n";
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT * FROM " + quoted + " ORDER BY rowid").c_str(), -1, &rows,
                           nullptr) != SQLITE_OK) {
      out += "<unreadable>\n";
      continue;
    }
    while (sqlite3_step(rows) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(rows); ++c) {
        out += std::to_string(sqlite3_column_type(rows, c)) + ":";
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, c));
        if (text != nullptr) out.append(text, static_cast<size_t>(sqlite3_column_bytes(rows, c)));
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(rows);
  }
  sqlite3_finalize(tables);
  sqlite3_close(db);
  return out;
}

// "ok" for a sound database, SQLite's findings otherwise.
inline std::string IntegrityCheck(const std::string& db_path) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    out = sqlite3_errmsg(db);
    sqlite3_close(db);
    return out;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(
      db, "PRAGMA integrity_check",
      [](void* o, int, char** v, char**) {
        auto* s = static_cast<std::string*>(o);
        if (!s->empty()) *s += '\n';
        *s += v[0] != nullptr ? v[0] : "NULL";
        return 0;
      },
      &out, nullptr);
  if (out.empty()) out = sqlite3_errmsg(db);
  sqlite3_close(db);
  return out;
}

}  // namespace vorn::test
