// TDatabase: one SQLite connection, and the transaction a host or a table holds on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/component.h"
#include "platform/db/statement.h"
#include "platform/db/transaction.h"

struct sqlite3;

namespace vorn {

// Quotes an identifier for SQL text ("a""b"); the only way a name reaches a statement.
std::string QuoteIdentifier(std::string_view name);

// What a name stands for in a database's schema.
enum class TSchemaObject { kNone, kTable, kView, kOther };

// How OpenDatabase opens a database file.
enum class TOpenMode {
  kReadOnly,   // reads only; a database on read-only media is opened as immutable
  kImmutable,  // reads a file that nothing changes meanwhile: no locks, no log
  kReadWrite,  // reads and writes a database that exists
  kCreate,     // the same, creating the file when it is missing
};

// How long a connection waits for another one that holds the database, by default: long enough
// for an export to wait out a closing connection tidying its log, short enough to say so soon.
inline constexpr int kWaitForOthersMs = 5000;

struct TOpenOptions {
  std::string shown;                       // how messages name the file (empty: its path)
  int busy_timeout_ms = kWaitForOthersMs;  // 0: a statement fails at once on another's lock
};

// Owns the connection (opened on first use, closed by Close or the destructor). A transaction
// still open when the connection closes is rolled back. Callers hold transactions through a
// Transaction guard; the Begin/Commit/Rollback members are what the guard is made of. Not
// copyable. Single-threaded, as the framework is.
class TDatabase : public TComponent {
 public:
  explicit TDatabase(TComponent* AOwner = nullptr);
  ~TDatabase() override;

  std::string DatabaseName;     // path of the database file
  std::string ShownName;        // how messages name the file (empty: DatabaseName)
  bool CreateIfMissing = true;  // when false, opening a missing file is an error
  // A connection that only reads (SQLite's read-only open): it also opens a database that neither
  // it nor its directory lets it write, and one on read-only media, which it opens as immutable.
  // A write-ahead log that cannot be set up is read as the file alone when the log holds nothing.
  bool ReadOnly = false;
  // With ReadOnly: open as a file that nothing changes meanwhile (no locks, no log), as on
  // read-only media, whatever the medium.
  bool Immutable = false;
  // Milliseconds a statement waits for a lock that another connection holds (0: it fails at
  // once). An exclusive transaction never waits.
  int BusyTimeout = 0;

  void Open();
  void Close();
  // Sets BusyTimeout, also for the connection already open.
  void SetBusyTimeout(int ms);
  bool Connected() const { return db_ != nullptr; }

  // Runs SQL text that carries no outside values.
  void Execute(const std::string& sql);
  // The same for clean-up paths: failures are ignored.
  void ExecuteQuietly(const std::string& sql) noexcept;
  // A statement of `sql`: one prepared before from the same text and let go since, or a new one.
  Statement Prepare(const std::string& sql);
  // Reads `size` bytes of the value in `column` of the record `rowid` of `table` straight into
  // `into`, without SQLite holding a copy of the whole value; false when the record is missing or
  // its value is shorter.
  bool ReadBlob(const std::string& table, const std::string& column, std::int64_t rowid, void* into,
                std::size_t size);
  // Writes `size` bytes over the value in `column` of the record `rowid` of `table`, from byte
  // `offset` on, inside the caller's write transaction; false when the value is too short.
  bool WriteBlob(const std::string& table, const std::string& column, std::int64_t rowid,
                 std::size_t offset, const void* bytes, std::size_t size);

  // Whether `name` is a table, a view or something else of the schema, compared without regard
  // to letter case as SQLite compares names.
  TSchemaObject FindObject(std::string_view name);
  bool TableExists(std::string_view name) { return FindObject(name) == TSchemaObject::kTable; }
  // Whether table `table` has a column named `column` (a column added in a later version of a
  // table that older databases lack).
  bool HasColumn(std::string_view table, std::string_view column);

  // Starts a transaction of that kind. An exclusive or immediate one fails at once with "database
  // ... is in use" when another connection holds the database; a waiting writer waits for it up
  // to the busy timeout first.
  void Begin(TTransactionKind kind);
  // An exclusive transaction, as Begin(kExclusive).
  void StartTransaction() { Begin(TTransactionKind::kExclusive); }
  // Commits; a commit that fails is rolled back and raises EDatabaseError.
  void Commit();
  // Rolls an open transaction back; does nothing without one. Never throws.
  void Rollback() noexcept;
  bool InTransaction();

  [[noreturn]] void Fail(const std::string& context);
  // The last failure said for a modder: a lock another connection holds and a full disk are
  // named as such, with the file and what to do; anything else in SQLite's own words, after
  // `context` ("context: reason").
  std::string ErrorText(const std::string& context = "");
  const std::string& FileName() const { return ShownName.empty() ? DatabaseName : ShownName; }

 private:
  // The raw connection stays inside the database layer.
  friend class TInsertWriter;
  friend class TTable;
  sqlite3* Handle();  // opens on first use

  void Run(const char* sql);  // Execute, for texts that leave the schema as it is
  void SchemaTouched(TStatementCache::TSchemaEffect effect) noexcept;
  std::string InUseText(bool writing, bool waited) const;
  int Connect(const std::string& name, int flags);
  bool AtFileSizeLimit() const;
  struct Closer {
    void operator()(sqlite3* db) const noexcept;  // rolls back what is open, then closes
  };
  std::unique_ptr<sqlite3, Closer> db_;
  std::shared_ptr<TStatementCache> statements_;  // the open connection's idle statements
  std::uint64_t touches_at_begin_ = 0;           // its statements that touched the schema, at Begin
};

// The one way the host opens a database: `path` in `mode`, connected before it returns (raising
// EDatabaseError when it cannot be opened, with the shown name and SQLite's or the system's
// reason).
std::unique_ptr<TDatabase> OpenDatabase(const std::string& path, TOpenMode mode,
                                        const TOpenOptions& options = {});

}  // namespace vorn
