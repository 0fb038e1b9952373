#include "platform/db/database.h"

#include <sqlite3.h>
#include <limits>
#include <utility>

#include "platform/exceptions.h"
#include "platform/os/error.h"
#include "platform/os/file.h"
#include "platform/os/path.h"
#include "platform/os/process.h"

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

TDatabase::~TDatabase() {
  Close();
}

void TDatabase::Fail(const std::string& context) {
  throw EDatabaseError(ErrorText(context));
}

std::string TDatabase::InUseText(bool writing, bool waited) const {
  std::string text = "database '" + FileName() + "' is in use: another connection is " +
                     (writing ? "writing to it" : "reading it");
  if (waited)
    text += ", and vorn gave up after waiting " + std::to_string((BusyTimeout + 999) / 1000) +
            " seconds";
  return text + "; try again when it is done";
}

// Whether a file of the database has grown to the size this process may write. SQLite reports a
// write refused for that (EFBIG) as a plain I/O error, and its record of the system error does
// not always survive to the caller.
bool TDatabase::AtFileSizeLimit() const {
  const std::optional<std::int64_t> limit = os::FileSizeLimit();
  if (!limit) return false;
  for (const char* suffix : {"", "-wal", "-journal"}) {
    // Within the largest piece SQLite writes at once (a page) of the limit.
    const std::optional<os::FileFacts> facts = os::FactsOf(DatabaseName + suffix);
    if (facts && facts->size + 65536 >= *limit) return true;
  }
  return false;
}

std::string TDatabase::ErrorText(const std::string& context) {
  if (db_ == nullptr) return context.empty() ? "out of memory" : context + ": out of memory";
  sqlite3* db = db_.get();
  const int code = sqlite3_extended_errcode(db) & 0xff;
  int os_error = sqlite3_system_errno(db);
  if (code == SQLITE_IOERR && os_error == 0)
    sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &os_error);
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return InUseText(true, BusyTimeout > 0);
  // SQLite reports a disk without room (ENOSPC) as SQLITE_FULL, a write beyond the file size the
  // process may write (EFBIG) as an I/O error.
  const os::Errc os_code = os::CodeOfSystemError(os_error);
  if (code == SQLITE_IOERR && (os_code == os::Errc::kTooLarge || AtFileSizeLimit()))
    return "cannot write database '" + FileName() +
           "': the file has reached the largest size this process may write (File too large); "
           "raise the file size limit or free some space and try again";
  if (code == SQLITE_FULL || (code == SQLITE_IOERR && os_code == os::Errc::kNoSpace))
    return "cannot write database '" + FileName() +
           "': the disk is full (No space left on device); free some space and try again";
  std::string reason = sqlite3_errmsg(db);
  return context.empty() ? reason : context + ": " + reason;
}

namespace {
// "file:" URI of a path, for the open parameters only a URI can carry.
std::string FileUri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  std::string absolute = os::AbsolutePath(path);
  // A URI's path begins with '/' and separates with '/', also before a drive letter.
  for (char& c : absolute)
    if (os::IsSeparator(c)) c = '/';
  if (!absolute.starts_with('/')) absolute.insert(0, 1, '/');
  for (unsigned char c : absolute) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '.' || c == '-' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}
}  // namespace

// Opens `name` with `flags` and reads once: the first read is what finds out that a file is no
// database at all. Returns the probe's result code.
int TDatabase::Connect(const std::string& name, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  std::unique_ptr<sqlite3, Closer> db(raw);
  if (rc != SQLITE_OK) {
    std::string reason = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    throw EDatabaseError("cannot open database '" + FileName() + "': " + reason);
  }
  db_ = std::move(db);
  sqlite3_extended_result_codes(raw, 1);
  if (BusyTimeout > 0) sqlite3_busy_timeout(raw, BusyTimeout);
  const int probe =
      sqlite3_exec(raw, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
  if ((probe & 0xff) == SQLITE_BUSY || (probe & 0xff) == SQLITE_LOCKED) {
    // A connection that waits has waited in vain; one that does not leaves it to its
    // transaction to say so.
    if (BusyTimeout == 0) return SQLITE_OK;
    db_.reset();
    throw EDatabaseError(InUseText(true, true));
  }
  return probe;
}

namespace {

// Whether the database's write-ahead log holds anything: a log that is missing or empty leaves
// every committed change in the file itself.
bool LogHoldsChanges(const std::string& path) {
  const std::optional<os::FileFacts> log = os::FactsOf(path + "-wal");
  return log && log->size > 0;
}

}  // namespace

void TDatabase::Open() {
  if (db_ != nullptr) return;
  if (DatabaseName.empty()) throw EDatabaseError("no database file named");
  const std::optional<os::FileFacts> facts = os::FactsOf(DatabaseName);
  if (facts && facts->kind == os::FileKind::kDirectory)
    throw EDatabaseError("cannot open database '" + FileName() + "': Is a directory");
  const int immutable = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const std::string immutable_uri = FileUri(DatabaseName) + "?immutable=1";
  int probe;
  if (ReadOnly && (Immutable || os::OnReadOnlyMedia(DatabaseName)) &&
      !LogHoldsChanges(DatabaseName)) {
    // Nothing can change a file on read-only media, and nothing could take a lock on it.
    probe = Connect(immutable_uri, immutable);
  } else if (ReadOnly) {
    probe = Connect(DatabaseName, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    // A write-ahead-log database whose index file cannot be set up (its folder may not be
    // written): with nothing in the log the file alone holds every committed change, so it is
    // read as a file that nobody changes meanwhile.
    const int code = probe & 0xff;
    if ((code == SQLITE_READONLY || code == SQLITE_CANTOPEN) && !LogHoldsChanges(DatabaseName)) {
      db_.reset();
      probe = Connect(immutable_uri, immutable);
    }
  } else {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (CreateIfMissing) flags |= SQLITE_OPEN_CREATE;
    probe = Connect(DatabaseName, flags);
  }
  if (probe != SQLITE_OK) {
    std::string reason = sqlite3_errmsg(db_.get());
    if (ReadOnly && LogHoldsChanges(DatabaseName))
      reason += " (its write-ahead log " + FileName() +
                "-wal holds changes that vorn can read only with write access to the folder; "
                "open the database once with write access, or copy the folder)";
    db_.reset();
    throw EDatabaseError("cannot open database '" + FileName() + "': " + reason);
  }
  statements_ = std::make_shared<TStatementCache>();
}

void TDatabase::Close() {
  if (statements_ != nullptr) statements_->Close();
  statements_.reset();
  db_.reset();
}

void TDatabase::SetBusyTimeout(int ms) {
  BusyTimeout = ms;
  if (db_ != nullptr) sqlite3_busy_timeout(db_.get(), ms);
}

sqlite3* TDatabase::Handle() {
  Open();
  return db_.get();
}

void TDatabase::Run(const char* sql) {
  if (sqlite3_exec(Handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("");
}

void TDatabase::SchemaTouched(TStatementCache::TSchemaEffect effect) noexcept {
  if (statements_ != nullptr) statements_->SchemaTouched(effect);
}

void TDatabase::Execute(const std::string& sql) {
  // The statements prepared before may not fit the schema the text leaves, whether it fails or not.
  struct Touched {
    TDatabase* db;
    TStatementCache::TSchemaEffect effect;
    ~Touched() { db->SchemaTouched(effect); }
  } touched{this, TStatementCache::EffectOf(sql)};
  Run(sql.c_str());
}

void TDatabase::ExecuteQuietly(const std::string& sql) noexcept {
  if (db_ == nullptr) return;
  sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
  SchemaTouched(TStatementCache::EffectOf(sql));
}

Statement TDatabase::Prepare(const std::string& sql) {
  sqlite3* db = Handle();
  std::uint64_t generation = 0;
  if (sqlite3_stmt* idle = statements_->Take(sql, generation))
    return Statement(idle, statements_, generation);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size() + 1),
                         SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
    Fail("");
  if (stmt == nullptr) return Statement();  // nothing but blanks or comments
  return Statement(stmt, statements_, generation);
}

bool TDatabase::ReadBlob(const std::string& table, const std::string& column, std::int64_t rowid,
                         void* into, std::size_t size) {
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(Handle(), "main", table.c_str(), column.c_str(), rowid, 0, &blob) !=
      SQLITE_OK) {
    sqlite3_blob_close(blob);
    return false;
  }
  const bool whole =
      static_cast<std::size_t>(sqlite3_blob_bytes(blob)) >= size &&
      size <= static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
      (size == 0 || sqlite3_blob_read(blob, into, static_cast<int>(size), 0) == SQLITE_OK);
  sqlite3_blob_close(blob);
  return whole;
}

bool TDatabase::WriteBlob(const std::string& table, const std::string& column, std::int64_t rowid,
                          std::size_t offset, const void* bytes, std::size_t size) {
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(Handle(), "main", table.c_str(), column.c_str(), rowid, 1, &blob) !=
      SQLITE_OK) {
    sqlite3_blob_close(blob);
    return false;
  }
  const std::size_t have = static_cast<std::size_t>(sqlite3_blob_bytes(blob));
  const bool written = offset <= have && size <= have - offset &&
                       sqlite3_blob_write(blob, bytes, static_cast<int>(size),
                                          static_cast<int>(offset)) == SQLITE_OK;
  if (sqlite3_blob_close(blob) != SQLITE_OK) return false;
  return written;
}

TSchemaObject TDatabase::FindObject(std::string_view name) {
  Statement stmt = Prepare(
      "SELECT type FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE "
      "AND type IN ('table', 'view') ORDER BY type = 'table' DESC LIMIT 1");
  stmt.BindTextNoCopy(1, name);
  if (!stmt.Step()) return TSchemaObject::kNone;
  const std::string_view type = stmt.ColumnTextView(0);
  if (type == "table") return TSchemaObject::kTable;
  if (type == "view") return TSchemaObject::kView;
  return TSchemaObject::kOther;
}

bool TDatabase::HasColumn(std::string_view table, std::string_view column) {
  Statement stmt = Prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE");
  stmt.BindTextNoCopy(1, table);
  stmt.BindTextNoCopy(2, column);
  return stmt.Step();
}

void TDatabase::Begin(TTransactionKind kind) {
  // A rollback undoes no change of the schema unless one was made since.
  if (statements_ != nullptr && sqlite3_get_autocommit(db_.get()) != 0)
    touches_at_begin_ = statements_->Touches();
  if (kind == TTransactionKind::kRead) {
    Run("BEGIN");
    return;
  }
  if (kind == TTransactionKind::kWaitingWriter) {
    // The busy timeout waits out another writer; one that holds on past it is named as such.
    Run("BEGIN IMMEDIATE");
    return;
  }
  // Taking the database never waits: another import holds it for its whole run.
  sqlite3* db = Handle();
  sqlite3_busy_timeout(db, 0);
  const int rc =
      sqlite3_exec(db, kind == TTransactionKind::kExclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE",
                   nullptr, nullptr, nullptr);
  bool writing = true;
  if (kind == TTransactionKind::kExclusive &&
      ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)) {
    // Without a write-ahead log a reader also keeps the database from being taken; the lock a
    // writer needs first tells the two apart.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
      writing = false;
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  if (BusyTimeout > 0) sqlite3_busy_timeout(db, BusyTimeout);
  if (rc == SQLITE_OK) return;
  if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
    throw EDatabaseError(InUseText(writing, false));
  Fail("cannot start a transaction");
}

void TDatabase::Commit() {
  if (sqlite3_exec(Handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string text = ErrorText("cannot commit");
    Rollback();
    throw EDatabaseError(text);
  }
}

void TDatabase::Rollback() noexcept {
  if (db_ == nullptr) return;
  if (sqlite3_get_autocommit(db_.get()) == 0)
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  // Also after SQLite rolled the transaction back itself (a full disk, say).
  if (statements_ != nullptr && statements_->Touches() != touches_at_begin_) {
    SchemaTouched(TStatementCache::TSchemaEffect::kChanges);
    touches_at_begin_ = statements_->Touches();
  }
}

bool TDatabase::InTransaction() {
  return sqlite3_get_autocommit(Handle()) == 0;
}

std::unique_ptr<TDatabase> OpenDatabase(const std::string& path, TOpenMode mode,
                                        const TOpenOptions& options) {
  auto db = std::make_unique<TDatabase>();
  db->DatabaseName = path;
  db->ShownName = options.shown;
  db->CreateIfMissing = mode == TOpenMode::kCreate;
  db->ReadOnly = mode == TOpenMode::kReadOnly || mode == TOpenMode::kImmutable;
  db->Immutable = mode == TOpenMode::kImmutable;
  db->BusyTimeout = options.busy_timeout_ms;
  db->Open();
  return db;
}

}  // namespace vorn
