#include "platform/db/database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "platform/exceptions.h"

namespace vorn {

std::string QuoteIdentifier(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

void TDatabase::Closer::operator()(sqlite3* db) const noexcept {
  if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
}

TDatabase::TDatabase(TComponent* AOwner) : TComponent(AOwner) {}

TDatabase::~TDatabase() = default;

void TDatabase::Fail(const std::string& context) {
  std::string reason = db_ != nullptr ? sqlite3_errmsg(db_.get()) : "out of memory";
  throw EDatabaseError(context.empty() ? reason : context + ": " + reason);
}

void TDatabase::Open() {
  if (db_ != nullptr) return;
  if (DatabaseName.empty()) throw EDatabaseError("no database file named");
  struct stat st;
  if (::stat(DatabaseName.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw EDatabaseError("cannot open database '" + DatabaseName + "': Is a directory");
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (CreateIfMissing) flags |= SQLITE_OPEN_CREATE;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(DatabaseName.c_str(), &raw, flags, nullptr);
  std::unique_ptr<sqlite3, Closer> db(raw);
  if (rc != SQLITE_OK) {
    std::string reason = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    throw EDatabaseError("cannot open database '" + DatabaseName + "': " + reason);
  }
  sqlite3_extended_result_codes(raw, 1);
  if (BusyTimeout > 0) sqlite3_busy_timeout(raw, BusyTimeout);
  // The first read is what finds out that a file is no database at all; a database that another
  // connection holds is still a database, and the transaction reports it as in use.
  const int probe =
      sqlite3_exec(raw, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
  if (probe != SQLITE_OK && (probe & 0xff) != SQLITE_BUSY && (probe & 0xff) != SQLITE_LOCKED)
    throw EDatabaseError("cannot open database '" + DatabaseName + "': " + sqlite3_errmsg(raw));
  db_ = std::move(db);
}

void TDatabase::Close() {
  db_.reset();
}

sqlite3* TDatabase::Handle() {
  Open();
  return db_.get();
}

void TDatabase::Execute(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(Handle(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string reason = err != nullptr ? err : sqlite3_errmsg(db_.get());
    sqlite3_free(err);
    throw EDatabaseError(reason);
  }
}

void TDatabase::ExecuteQuietly(const std::string& sql) noexcept {
  if (db_ != nullptr) sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
}

Statement TDatabase::Prepare(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(Handle(), sql.c_str(), static_cast<int>(sql.size() + 1),
                         SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
    Fail("");
  return Statement(stmt);
}

bool TDatabase::Step(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail("");
}

TSchemaObject TDatabase::FindObject(std::string_view name) {
  Statement stmt =
      Prepare("SELECT type FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE "
              "AND type IN ('table', 'view') ORDER BY type = 'table' DESC LIMIT 1");
  stmt.BindTextNoCopy(1, name);
  if (!stmt.Step()) return TSchemaObject::kNone;
  const std::string_view type = stmt.ColumnTextView(0);
  if (type == "table") return TSchemaObject::kTable;
  if (type == "view") return TSchemaObject::kView;
  return TSchemaObject::kOther;
}

void TDatabase::Begin(TTransactionKind kind, std::string_view what_for) {
  if (kind == TTransactionKind::kRead) {
    Execute("BEGIN");
    return;
  }
  // Taking the database never waits: another import holds it for its whole run.
  sqlite3* db = Handle();
  sqlite3_busy_timeout(db, 0);
  const int rc = sqlite3_exec(
      db, kind == TTransactionKind::kExclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE", nullptr,
      nullptr, nullptr);
  if (BusyTimeout > 0) sqlite3_busy_timeout(db, BusyTimeout);
  if (rc == SQLITE_OK) return;
  if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
    throw EDatabaseError(std::string(what_for) + " is in use by another connection");
  Fail("cannot start a transaction");
}

void TDatabase::Commit() {
  if (sqlite3_exec(Handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string reason = sqlite3_errmsg(db_.get());
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw EDatabaseError("cannot commit: " + reason);
  }
}

void TDatabase::Rollback() noexcept {
  if (db_ != nullptr && sqlite3_get_autocommit(db_.get()) == 0)
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

bool TDatabase::InTransaction() {
  return sqlite3_get_autocommit(Handle()) == 0;
}

}  // namespace vorn
