#include "host/sections_store.h"

#include <string_view>

#include "host/view_source.h"

namespace vorn::host {

namespace {
// Lines are byte strings without line feeds, so each is stored followed by one.
std::string Pack(const TStringList& lines) {
  std::string out;
  for (const std::string_view l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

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

}  // namespace

void StoreSections(TDatabase& db, const std::string& table, const TStringList& header,
                   const TStringList& trailer, const std::string& encoding) {
  // Looked up first: a CREATE of a table that is there is still parsed, and counts as a change of
  // the schema for the statements the connection keeps.
  const bool existed = db.FindObject(kSectionsTable) != TSchemaObject::kNone;
  if (!existed)
    db.Execute(std::string("CREATE TABLE IF NOT EXISTS ") + QuoteIdentifier(kSectionsTable) +
               " (table_name TEXT PRIMARY KEY, header BLOB NOT NULL, trailer BLOB NOT NULL, "
               "encoding TEXT)");
  // Databases written before encodings were kept lack the column.
  if (existed && !db.HasColumn(kSectionsTable, "encoding"))
    db.Execute("ALTER TABLE " + QuoteIdentifier(kSectionsTable) + " ADD COLUMN encoding TEXT");
  // The table's name in other letters is the same table: what was kept under it goes.
  Statement drop = db.Prepare(std::string("DELETE FROM ") + QuoteIdentifier(kSectionsTable) +
                              " WHERE table_name = ?1 COLLATE NOCASE");
  drop.BindTextNoCopy(1, table);
  drop.Step();
  Statement stmt =
      db.Prepare(std::string("INSERT OR REPLACE INTO ") + QuoteIdentifier(kSectionsTable) +
                 " (table_name, header, trailer, encoding) VALUES (?1, ?2, ?3, ?4)");
  const std::string h = Pack(header), t = Pack(trailer);
  stmt.BindTextNoCopy(1, table);
  stmt.BindBlobNoCopy(2, h);
  stmt.BindBlobNoCopy(3, t);
  if (encoding.empty())
    stmt.BindNull(4);
  else
    stmt.BindTextNoCopy(4, encoding);
  stmt.Step();
}

void LoadSections(TDatabase& db, const std::string& table, TStringList& header,
                  TStringList& trailer) {
  header.Clear();
  trailer.Clear();
  if (!db.TableExists(kSectionsTable)) return;
  Statement stmt =
      db.Prepare(std::string("SELECT header, trailer FROM ") + QuoteIdentifier(kSectionsTable) +
                 " WHERE table_name = ?1 COLLATE NOCASE"
                 " ORDER BY table_name = ?1 DESC LIMIT 1");
  // A view is exported with what is kept for the one table it reads.
  const std::string source = SectionsSource(db, table);
  stmt.BindTextNoCopy(1, source);
  if (!stmt.Step()) return;
  Unpack(stmt.ColumnBlob(0), header);
  Unpack(stmt.ColumnBlob(1), trailer);
}

std::optional<std::string> LoadEncoding(TDatabase& db, const std::string& table) {
  if (!db.TableExists(kSectionsTable)) return std::nullopt;
  Statement stmt = db.Prepare(
      std::string("SELECT ") + (db.HasColumn(kSectionsTable, "encoding") ? "encoding" : "NULL") +
      " FROM " + QuoteIdentifier(kSectionsTable) +
      " WHERE table_name = ?1 COLLATE NOCASE ORDER BY table_name = ?1 DESC LIMIT 1");
  const std::string source = SectionsSource(db, table);
  stmt.BindTextNoCopy(1, source);
  if (!stmt.Step()) return std::nullopt;
  return stmt.ColumnText(0);  // NULL: the import took bytes as they are
}

}  // namespace vorn::host
