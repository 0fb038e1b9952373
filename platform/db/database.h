// TDatabase: one SQLite connection, and the transaction a host or a table holds on it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/component.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vorn {

// A prepared statement that finalizes itself.
struct StatementDeleter {
  void operator()(sqlite3_stmt* stmt) const;
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Quotes an identifier for SQL text ("a""b"); the only way a name reaches a statement.
std::string QuoteIdentifier(std::string_view name);

// Owns the connection (opened on first use, closed by Close or the destructor). A transaction
// still open when the connection closes is rolled back. Single-threaded, as the framework is.
class TDatabase : public TComponent {
 public:
  explicit TDatabase(TComponent* AOwner = nullptr);
  ~TDatabase() override;

  std::string DatabaseName;     // path of the database file
  bool CreateIfMissing = true;  // when false, opening a missing file is an error
  // Milliseconds a statement waits for a lock that another connection holds (0: it fails at
  // once). An exclusive transaction never waits.
  int BusyTimeout = 0;

  void Open();
  void Close();
  bool Connected() const { return db_ != nullptr; }
  sqlite3* Handle();  // opens on first use

  // Runs SQL text that carries no outside values.
  void Execute(const std::string& sql);
  Statement Prepare(const std::string& sql);
  // Steps a statement; true while it yields a row. Failures raise EDatabaseError.
  bool Step(sqlite3_stmt* stmt);

  // An exclusive transaction: fails at once with "... is in use" when another connection holds
  // the database. Commit and Rollback end it.
  void StartTransaction(std::string_view what_for);
  void Commit();
  void Rollback();
  bool InTransaction();

  [[noreturn]] void Fail(const std::string& context);

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace vorn
