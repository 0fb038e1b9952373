// A connection hands out again the statements let go of: as if prepared anew (no bindings, no
// read transaction, the schema as it is now), one per user at a time, and none keeps the
// connection from closing for good.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/db/database.h"
#include "platform/db/transaction.h"
#include "platform/exceptions.h"
#include "tests/test_support.h"

namespace {

using namespace vorn;

struct Db {
  test::ScratchDir dir;
  TDatabase db;
  explicit Db(bool log = false) {
    db.DatabaseName = dir.Path("db.sqlite");
    if (log) db.Execute("PRAGMA journal_mode=WAL");
    db.Execute("CREATE TABLE t (a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'x'), (2, 'y')");
  }
  std::string Columns(const std::string& sql) {
    Statement s = db.Prepare(sql);
    std::string out;
    for (int c = 0; c < s.ColumnCount(); ++c) out += s.ColumnName(c) + ";";
    return out;
  }
};

TEST(StatementCache, AStatementHandedOutAgainIsAsNew) {
  Db d;
  const std::string sql = "SELECT count(*), ?1 IS NULL FROM t WHERE a > ?2";
  {
    Statement s = d.db.Prepare(sql);
    s.BindInt64(1, 5);
    s.BindInt64(2, 1);
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.ColumnInt64(0), 1);
    // Let go with its row pending and its values bound.
  }
  // No read transaction is left behind: another connection can take the database.
  TDatabase other;
  other.DatabaseName = d.db.DatabaseName;
  other.StartTransaction();
  other.Rollback();

  Statement again = d.db.Prepare(sql);
  ASSERT_TRUE(again.Step());
  EXPECT_EQ(again.ColumnInt64(0), 0);  // ?2 is NULL again
  EXPECT_EQ(again.ColumnInt64(1), 1);

  // The same text in use twice at once: two statements, each with its own state.
  Statement inner = d.db.Prepare(sql);
  inner.BindInt64(2, 0);
  ASSERT_TRUE(inner.Step());
  EXPECT_EQ(inner.ColumnInt64(0), 2);
  EXPECT_EQ(again.ColumnInt64(0), 0);
  EXPECT_FALSE(again.Step());
}

// A statement prepared before a change of the schema gives the columns, and the errors, of the
// schema after it, however the change was made or undone.
TEST(StatementCache, AChangedSchemaIsSeenAtOnce) {
  const std::string select = "SELECT * FROM t";
  Db d;
  ASSERT_EQ(d.Columns(select), "a;b;");

  d.db.Execute("ALTER TABLE t RENAME COLUMN b TO c");
  EXPECT_EQ(d.Columns(select), "a;c;") << "executed";

  d.db.Prepare("ALTER TABLE t ADD COLUMN d").Step();
  EXPECT_EQ(d.Columns(select), "a;c;d;") << "prepared";

  {
    Transaction undone(d.db, TTransactionKind::kExclusive);
    d.db.Execute("ALTER TABLE t DROP COLUMN d");
    EXPECT_EQ(d.Columns(select), "a;c;");
  }
  EXPECT_EQ(d.Columns(select), "a;c;d;") << "rolled back";

  {
    Transaction outer(d.db, TTransactionKind::kExclusive);
    {
      Transaction inner(d.db, TTransactionKind::kExclusive);  // a savepoint
      d.db.Execute("DROP TABLE t");
      EXPECT_THROW(d.db.Prepare(select), EDatabaseError);
    }
    EXPECT_EQ(d.Columns(select), "a;c;d;") << "rolled back to a savepoint";
    outer.Commit();
  }

  {
    Transaction undone(d.db, TTransactionKind::kExclusive);
    d.db.Execute("CREATE TABLE u (x)");
    EXPECT_EQ(d.Columns("SELECT * FROM u"), "x;");
  }
  EXPECT_THROW(d.db.Prepare("SELECT * FROM u"), EDatabaseError) << "a new table rolled back";

  d.db.Execute("CREATE TEMP TABLE t (x)");
  EXPECT_EQ(d.Columns(select), "x;") << "hidden by a temporary table";
  d.db.Execute("DROP TABLE temp.t");

  d.db.Execute("DROP TABLE t");
  EXPECT_THROW(d.db.Prepare(select), EDatabaseError) << "dropped";
}

// The connection's idle statements are finalized before it closes: the last connection of a
// database with a write-ahead log still folds the log in and removes it. A statement that
// outlives the connection finalizes itself.
TEST(StatementCache, ClosingLeavesNoStatementBehind) {
  Db d(true);
  std::optional<Statement> late;
  d.db.Execute("INSERT INTO t VALUES (3, 'z')");
  ASSERT_TRUE(std::filesystem::exists(d.db.DatabaseName + "-wal"));
  {
    Statement s = d.db.Prepare("SELECT * FROM t");
    ASSERT_TRUE(s.Step());
  }
  d.db.Close();
  EXPECT_FALSE(std::filesystem::exists(d.db.DatabaseName + "-wal"));

  {
    auto db = std::make_unique<TDatabase>();
    db->DatabaseName = d.db.DatabaseName;
    late = db->Prepare("SELECT count(*) FROM t");
  }
  late.reset();
  EXPECT_FALSE(std::filesystem::exists(d.db.DatabaseName + "-wal"));
}

}  // namespace
