// The transaction guard: it undoes its work unless committed, also when an error unwinds it, and
// guards inside a transaction nest as savepoints. And the schema look-up that the CLI relies on.
#include "platform/db/transaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/db/database.h"
#include "platform/exceptions.h"
#include "tests/test_support.h"

namespace {

using namespace vorn;

// A scratch database with one table. `dir` is declared before `db`, so the connection is destroyed
// before its directory is removed; Windows does not normally delete a file that is still open.
struct Db {
  test::ScratchDir dir;
  TDatabase db;
  Db() {
    db.DatabaseName = dir.Path("db.sqlite");
    db.Execute("CREATE TABLE t (v TEXT)");
  }
  void Add(const std::string& v) {
    Statement s = db.Prepare("INSERT INTO t VALUES (?1)");
    s.BindText(1, v);
    s.Step();
  }
  // Reads through the same connection that writes, so it also sees the rows of a transaction still
  // open on it.
  std::string Values() {
    std::string out;
    Statement s = db.Prepare("SELECT v FROM t ORDER BY rowid");
    while (s.Step()) out += s.ColumnText(0) + ";";
    return out;
  }
};

TEST(Transaction, UndoesItsWorkUnlessCommitted) {
  // Each kind goes through the same three endings, in a database of its own: committed, left
  // without a commit, and left by an exception. The read kind writes here too, and is held to the
  // same rule.
  for (TTransactionKind kind :
       {TTransactionKind::kRead, TTransactionKind::kImmediate, TTransactionKind::kExclusive}) {
    Db d;
    {
      Transaction kept(d.db, kind);
      d.Add("kept");
      kept.Commit();
    }
    {
      Transaction dropped(d.db, kind);
      d.Add("dropped");
    }
    // Unwinding destroys `failed` before the handler is entered, so the rollback is done by the
    // time the checks below run.
    try {
      Transaction failed(d.db, kind);
      d.Add("failed");
      throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(d.db.InTransaction());
    EXPECT_EQ(d.Values(), "kept;") << static_cast<int>(kind);
  }
}

TEST(Transaction, NestsAsASavepoint) {
  Db d;
  {
    Transaction outer(d.db, TTransactionKind::kExclusive);
    d.Add("outer");
    {
      // The exclusive kind is asked for, but the connection is already in a transaction, so the
      // guard becomes a savepoint and does not try to begin a second one.
      Transaction inner(d.db, TTransactionKind::kExclusive);
      EXPECT_TRUE(inner.IsSavepoint());
      d.Add("inner undone");
    }
    {
      Transaction inner(d.db, TTransactionKind::kExclusive);
      d.Add("inner kept");
      inner.Commit();
    }
    // Ending the inner guards, by undo or by commit, must leave the outer transaction open. Only
    // the row of the undone savepoint is gone.
    EXPECT_TRUE(d.db.InTransaction());
    EXPECT_EQ(d.Values(), "outer;inner kept;");
    outer.Commit();
  }
  EXPECT_EQ(d.Values(), "outer;inner kept;");
  {
    Transaction outer(d.db, TTransactionKind::kImmediate);
    // Both guards share a scope and are destroyed in reverse order, the inner one first. Its
    // commit only hands the row to the outer transaction, which is never committed and takes the
    // row with it.
    Transaction inner(d.db, TTransactionKind::kImmediate);
    d.Add("gone with the outer");
    inner.Commit();
  }
  EXPECT_EQ(d.Values(), "outer;inner kept;");
}

TEST(Transaction, AnExclusiveOneFailsAtOnceWhenAnotherConnectionHoldsTheDatabase) {
  Db d;
  // Held to the end of the test. SQLite's locks also keep apart two connections of the same
  // process, so no second process is needed.
  Transaction held(d.db, TTransactionKind::kExclusive);
  TDatabase other;
  other.DatabaseName = d.db.DatabaseName;
  try {
    Transaction second(other, TTransactionKind::kExclusive);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.what(), "database '" + d.db.DatabaseName +
                            "' is in use: another connection is writing to it; try again when it "
                            "is done");
  }
}

// A waiting writer takes its turn once the other writer lets go, where an immediate one is told at
// once that the database is in use.
TEST(Transaction, AWaitingWriterWaitsForAnotherWriterToLetGo) {
  Db d;
  // The holder waits out the waiting writer's brief looks at the file when it commits, as every
  // connection vorn opens does.
  d.db.BusyTimeout = kWaitForOthersMs;
  auto held = std::make_unique<Transaction>(d.db, TTransactionKind::kImmediate);
  d.Add("first");
  const std::unique_ptr<TDatabase> other = OpenDatabase(d.db.DatabaseName, TOpenMode::kReadWrite);
  // Tried before the thread starts, while the lock is certain to be held.
  EXPECT_THROW(Transaction(*other, TTransactionKind::kImmediate), EDatabaseError);
  std::thread let_go([&] {
    // Leaves the main thread time to reach its wait, so that the writer below meets the lock and
    // does not find the database free.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Commits on the other thread. Until the join, the main thread works through `other` alone and
    // leaves `d.db` and `held` to this one.
    held->Commit();
  });
  {
    Transaction second(*other, TTransactionKind::kWaitingWriter);
    Statement s = other->Prepare("INSERT INTO t VALUES ('second')");
    s.Step();
    second.Commit();
  }
  let_go.join();
  // Only after the join, when the thread no longer uses the guard.
  held.reset();
  EXPECT_EQ(d.Values(), "first;second;");
}

TEST(Transaction, AWaitingWriterGivesUpAfterItsBusyTimeout) {
  Db d;
  // Never committed, so the waiting writer can only end by giving up.
  Transaction held(d.db, TTransactionKind::kImmediate);
  // The message shows the name given here in place of the path, and the short timeout of 10 is
  // told as 1 seconds, not 0.
  const std::unique_ptr<TDatabase> other =
      OpenDatabase(d.db.DatabaseName, TOpenMode::kReadWrite, {"shown.sqlite", 10});
  try {
    Transaction second(*other, TTransactionKind::kWaitingWriter);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()),
              "database 'shown.sqlite' is in use: another connection is writing to it, and vorn "
              "gave up after waiting 1 seconds; try again when it is done");
  }
}

// The modes: a read-only connection writes nothing, neither it nor a read-write one creates a
// missing file, and a creating one does.
TEST(OpenDatabase, OpensInTheModeAsked) {
  test::ScratchDir dir;
  const std::string path = dir.Path("x.sqlite");
  // The two refusals and the look for the file come before the creating open, which would hide a
  // file made by mistake.
  EXPECT_THROW(OpenDatabase(path, TOpenMode::kReadOnly), EDatabaseError);
  EXPECT_THROW(OpenDatabase(path, TOpenMode::kReadWrite), EDatabaseError);
  EXPECT_FALSE(std::filesystem::exists(path));
  // The connection is a temporary, destroyed at the end of the statement, so each mode below
  // starts from a newly opened file.
  OpenDatabase(path, TOpenMode::kCreate)->Execute("CREATE TABLE t (v)");
  OpenDatabase(path, TOpenMode::kReadWrite)->Execute("INSERT INTO t VALUES (1)");
  for (TOpenMode mode : {TOpenMode::kReadOnly, TOpenMode::kImmutable}) {
    const std::unique_ptr<TDatabase> db = OpenDatabase(path, mode);
    Statement count = db->Prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(count.Step());
    // The count is 1 in both rounds, which also shows that the insert refused in the first round
    // left no row.
    EXPECT_EQ(count.ColumnInt64(0), 1);
    EXPECT_THROW(db->Execute("INSERT INTO t VALUES (2)"), EDatabaseError);
  }
}

TEST(TDatabase, FindsTablesAndViewsWithoutRegardToCase) {
  Db d;
  d.db.Execute("CREATE VIEW Seen AS SELECT v FROM t");
  EXPECT_EQ(d.db.FindObject("T"), TSchemaObject::kTable);
  EXPECT_TRUE(d.db.TableExists("t"));
  EXPECT_EQ(d.db.FindObject("seen"), TSchemaObject::kView);
  // False because Seen is a view, not because of its case: FindObject finds it under "seen" above.
  EXPECT_FALSE(d.db.TableExists("SEEN"));
  EXPECT_EQ(d.db.FindObject("nothing"), TSchemaObject::kNone);
  // Put into the query text as it stands, this name would close the quote and add a condition that
  // is true; as a plain value it matches nothing.
  EXPECT_EQ(d.db.FindObject("t' OR '1"), TSchemaObject::kNone);
}

}  // namespace
