#include "platform/db/transaction.h"

#include "platform/db/database.h"

namespace vorn {

namespace {
// Savepoints of one name nest: ROLLBACK TO and RELEASE reach the most recent one.
constexpr const char* kSavepoint = "vorn_savepoint";
}  // namespace

Transaction::Transaction(TDatabase& db, TTransactionKind kind) : db_(db) {
  if (db_.InTransaction()) {
    db_.Execute(std::string("SAVEPOINT ") + kSavepoint);
    savepoint_ = true;
  } else {
    db_.Begin(kind);
  }
  active_ = true;
}

Transaction::~Transaction() {
  Rollback();
}

void Transaction::Commit() {
  if (!active_) return;
  if (savepoint_)
    db_.Execute(std::string("RELEASE ") + kSavepoint);
  else
    db_.Commit();
  active_ = false;
}

void Transaction::Rollback() noexcept {
  if (!active_) return;
  active_ = false;
  if (savepoint_)
    db_.ExecuteQuietly(std::string("ROLLBACK TO ") + kSavepoint + "; RELEASE " + kSavepoint);
  else
    db_.Rollback();
}

}  // namespace vorn
