// The table fingerprint: read in pieces by several connections it is the one a single read gives,
// it changes with any value, storage class, column name or place of a row in the columns it
// takes, and with nothing in the others.
#include "host/table_fingerprint.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "tests/test_support.h"

namespace {

using vorn::TDatabase;
using vorn::host::Hash128;
using vorn::host::ParallelTableFingerprint;
using vorn::host::TableFingerprint;
using vorn::test::ScratchDir;

struct Db {
  Db() {
    db.DatabaseName = dir.Path("t.sqlite");
    db.Execute("CREATE TABLE t (a INTEGER, b TEXT, c)");
    // Enough rows for several pieces, with every storage class.
    db.Execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO t SELECT i, 'row ' || i, CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN i * 0.5 "
        "WHEN 2 THEN x'00ff' ELSE 'x' END FROM n");
  }
  Hash128 Single() { return TableFingerprint(db, "t", columns); }
  std::optional<Hash128> Parallel() {
    return ParallelTableFingerprint(db.DatabaseName, "t", columns, [](TDatabase&) { return true; });
  }
  ScratchDir dir;
  TDatabase db;
  std::vector<std::string> columns;  // empty: every column
};

TEST(TableFingerprint, PiecesAddUpToTheSingleRead) {
  for (const std::vector<std::string>& columns :
       {std::vector<std::string>{}, std::vector<std::string>{"c", "a"}}) {
    SCOPED_TRACE(columns.empty() ? "every column" : "two columns");
    Db d;
    d.columns = columns;
    const Hash128 whole = d.Single();
    EXPECT_EQ(d.Parallel(), whole);
    // Gaps in the rowids move the piece bounds, not the result.
    d.db.Execute("DELETE FROM t WHERE rowid BETWEEN 3000 AND 9000");
    EXPECT_NE(d.Single(), whole);
    EXPECT_EQ(d.Parallel(), d.Single());
  }
}

TEST(TableFingerprint, AConnectionThatSeesOtherRowsGivesNoFingerprint) {
  Db d;
  // The first connection; and the second, where there are cores for more than one (nothing else
  // runs beside it here, so every core reads).
  const int last = std::thread::hardware_concurrency() < 2 ? 1 : 2;
  for (int failing = 1; failing <= last; ++failing) {
    int calls = 0;
    EXPECT_EQ(
        ParallelTableFingerprint(
            d.db.DatabaseName, "t", {}, [&](TDatabase&) { return ++calls != failing; }, false),
        std::nullopt)
        << "connection " << failing;
    EXPECT_GE(calls, failing);
  }
}

TEST(TableFingerprint, AnyChangeChangesIt) {
  const std::pair<const char*, const char*> changes[] = {
      {"a value", "UPDATE t SET a = a + 1 WHERE rowid = 7"},
      {"a storage class", "UPDATE t SET c = CAST(c AS TEXT) WHERE rowid = 5"},
      {"NULL for an empty text", "UPDATE t SET b = NULL WHERE rowid = 5"},
      {"two rows swapped",
       "UPDATE t SET a = CASE rowid WHEN 1 THEN 2 ELSE 1 END, b = CASE rowid WHEN 1 THEN 'row 2' "
       "ELSE 'row 1' END, c = CASE rowid WHEN 1 THEN x'00ff' ELSE 0.5 END WHERE rowid IN (1, 2)"},
      {"a column renamed", "ALTER TABLE t RENAME COLUMN c TO d"},
      {"a row added", "INSERT INTO t VALUES (0, '', NULL)"},
  };
  Db d;
  const Hash128 before = d.Single();
  for (const auto& [what, sql] : changes) {
    SCOPED_TRACE(what);
    d.db.Execute("SAVEPOINT s");
    d.db.Execute(sql);
    EXPECT_NE(d.Single(), before);
    d.db.Execute("ROLLBACK TO s; RELEASE s");
    EXPECT_EQ(d.Single(), before);
  }
}

// A column of the user's own, added later with or without values, is no data of the format: the
// fingerprint of the columns the format writes stays, and still sees each of theirs.
TEST(TableFingerprint, ColumnsNotTakenAreNoChange) {
  Db d;
  d.columns = vorn::host::WrittenColumns({{"a", "INTEGER"}, {"b", "TEXT"}, {"c", ""}},
                                         {{"A", "INTEGER"}, {"B", "TEXT"}}, -1, -1);
  ASSERT_EQ(d.columns, (std::vector<std::string>{"a", "b"}));
  const Hash128 before = d.Single();
  d.db.Execute("UPDATE t SET c = 'other' WHERE rowid < 100");
  d.db.Execute("ALTER TABLE t ADD COLUMN Comment TEXT");
  EXPECT_EQ(d.Single(), before);
  d.db.Execute("UPDATE t SET Comment = 'mine' WHERE rowid = 3");
  EXPECT_EQ(d.Single(), before);
  d.db.Execute("UPDATE t SET b = 'row 0' WHERE rowid = 3");
  EXPECT_NE(d.Single(), before);
  // A column the format reaches by its place counts whatever its name.
  EXPECT_EQ(vorn::host::WrittenColumns({{"a", ""}, {"mine", ""}, {"x", ""}}, {{"a", ""}}, 1, 1),
            (std::vector<std::string>{"a", "mine"}));
}

}  // namespace
