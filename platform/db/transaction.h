// Transaction: a guard that rolls its transaction back unless it was committed.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

class TDatabase;

enum class TTransactionKind {
  kRead,       // BEGIN: a consistent view for several reads; takes no lock up front
  kImmediate,  // BEGIN IMMEDIATE: a writer; others may still read
  // BEGIN IMMEDIATE after waiting, up to the connection's busy timeout, for another writer: for a
  // short write beside work that others do (a record kept after an export)
  kWaitingWriter,
  kExclusive,  // BEGIN EXCLUSIVE: the database for this connection alone, or "... is in use"
};

// Starts a transaction on construction; when the connection already has one, a savepoint inside
// it instead, so that guards nest. Commit ends it (RELEASE for a savepoint); destruction or
// Rollback without a commit undoes everything done since it started, and never throws. The
// database must outlive the guard, and nested guards end in reverse order of their start.
// Single-threaded, as its connection.
class Transaction {
 public:
  Transaction(TDatabase& db, TTransactionKind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Commit();
  void Rollback() noexcept;
  bool IsSavepoint() const { return savepoint_; }
  bool Active() const { return active_; }

 private:
  TDatabase& db_;
  bool savepoint_ = false;
  bool active_ = false;
};

}  // namespace vorn
