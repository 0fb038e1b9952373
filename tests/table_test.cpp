// TTable as the drivers use it: the import and export call sequences, store-or-drop, field access
// and conversion, field definitions, exclusive use and rollback.
#include "platform/db/table.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "tests/test_support.h"

namespace {

using namespace vorn;

struct Db {
  test::ScratchDir dir;
  TDatabase db;
  TTable t;
  explicit Db(const std::string& create =
                  "CREATE TABLE t (ID INTEGER PRIMARY KEY, Name TEXT, "
                  "N INTEGER DEFAULT 5)") {
    db.DatabaseName = dir.Path("db.sqlite");
    db.Execute(create);
    t.Database = &db;
    t.TableName = "t";
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    Statement s = db.Prepare("SELECT * FROM t ORDER BY rowid");
    while (s.Step()) {
      std::string r;
      for (int c = 0; c < s.ColumnCount(); ++c) {
        if (c) r += '|';
        r += s.IsNull(c) ? "NULL" : s.ColumnText(c);
      }
      rows.push_back(r);
    }
    return rows;
  }
};

TEST(TTable, ImportSequenceStoresAssignedRecordsAndDropsEmptyOnes) {
  Db d;
  d.db.Execute("INSERT INTO t VALUES (9, 'old', 1)");
  TTable& t = d.t;
  t.Close();
  t.SetExclusive(true);
  t.Open();
  t.Edit();
  t.EmptyTable();
  t.First();
  EXPECT_TRUE(t.Eof());
  t.Insert();
  for (int i = 0; i < 3; ++i) {
    if (i != 1) {  // the second pending record gets nothing and must leave no trace
      t.Edit();
      t.FieldByName("id").SetAsInteger(i);
      t.FieldByName("NAME").SetAsString("r" + std::to_string(i));
      t.Post();
    }
    t.Next();
    t.Append();
  }
  t.Close();
  t.SetExclusive(false);
  EXPECT_FALSE(t.Active());
  // Unassigned columns take the table's defaults.
  EXPECT_EQ(d.Rows(), (std::vector<std::string>{"0|r0|5", "2|r2|5"}));
}

// Records of changing columns each store through a statement of their own columns, also after
// the table was closed and opened again.
TEST(TTable, RecordsOfOtherColumnsStoreTheirOwnColumns) {
  Db d;
  auto store = [&](int id, const char* name, int n) {
    d.t.Insert();
    d.t.FieldByName("ID").SetAsInteger(id);
    if (name != nullptr) d.t.FieldByName("Name").SetAsString(name);
    if (n >= 0) d.t.FieldByName("N").SetAsInteger(n);
    d.t.Post();
  };
  d.t.Open();
  store(1, "a", -1);
  store(2, "b", -1);
  store(3, nullptr, 7);
  store(4, "d", -1);
  store(5, "e", 8);
  d.t.Close();
  d.t.Open();
  store(6, nullptr, 9);
  store(7, "g", -1);
  d.t.Close();
  EXPECT_EQ(d.Rows(), (std::vector<std::string>{"1|a|5", "2|b|5", "3|NULL|7", "4|d|5", "5|e|8",
                                                "6|NULL|9", "7|g|5"}));
}

TEST(TTable, NextStoresAPendingRecordThatHasAnAssignment) {
  Db d;
  d.t.Open();
  d.t.Insert();
  d.t.FieldByName("Name").SetAsString("via next");
  d.t.Next();
  d.t.Insert();  // nothing assigned: Close drops it
  d.t.Close();
  EXPECT_EQ(d.Rows(), std::vector<std::string>{"1|via next|5"});
}

TEST(TTable, ExportSequenceWalksInPrimaryKeyOrder) {
  Db d;
  d.db.Execute("INSERT INTO t VALUES (3, 'c', NULL), (1, 'a', -12), (2, NULL, 0)");
  TTable& t = d.t;
  t.Open();
  t.Refresh();
  t.First();
  t.Edit();
  std::vector<std::string> seen;
  while (!t.Eof()) {
    seen.push_back(t.FieldByName("Name").AsString() + ":" +
                   std::to_string(t.FieldByName("N").AsInteger()));
    t.Next();
  }
  t.Close();
  EXPECT_EQ(seen, (std::vector<std::string>{"a:-12", ":0", "c:0"}));
}

TEST(TTable, RowidOrderWithoutPrimaryKeyAndEditUpdates) {
  Db d("CREATE TABLE t (Name TEXT, N INTEGER)");
  d.db.Execute("INSERT INTO t VALUES ('z', 1), ('a', 2)");
  d.t.Open();
  EXPECT_EQ(d.t.FieldByName("Name").AsString(), "z");
  d.t.Edit();
  d.t.FieldByName("N").SetAsInteger(10);
  EXPECT_EQ(d.t.FieldByName("N").AsInteger(), 10);
  d.t.Post();
  d.t.Next();
  EXPECT_EQ(d.t.FieldByName("Name").AsString(), "a");
  d.t.Next();
  EXPECT_TRUE(d.t.Eof());
  d.t.Close();
  EXPECT_EQ(d.Rows(), (std::vector<std::string>{"z|10", "a|2"}));
}

TEST(TTable, FieldErrorsAndConversions) {
  Db d;
  d.db.Execute("INSERT INTO t VALUES (1, 'abc', NULL)");
  d.t.Open();
  try {
    d.t.FieldByName("Missing");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("'Missing'"), std::string::npos);
  }
  try {
    d.t.FieldByName("Name").AsInteger();
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    // The value and the column, as fields beside the message.
    EXPECT_EQ(e.Value(), "abc");
    EXPECT_EQ(e.Column(), "Name");
  }
  EXPECT_EQ(d.t.FieldByName("N").AsString(), "");
  EXPECT_EQ(d.t.FieldByName("N").AsInteger(), 0);
  EXPECT_EQ(d.t.FieldByName("ID").AsString(), "1");
  EXPECT_THROW(d.t.FieldByName("Name").SetAsString("x"), EDatabaseError);  // not editing
  d.t.Close();
  EXPECT_THROW(d.t.FieldByName("Name"), EDatabaseError);  // closed
}

// The stored values as they lie on the cursor; nothing while a record is being inserted.
TEST(TTable, StoredValuesComeStraightOffTheCursor) {
  Db d("CREATE TABLE t (ID INTEGER PRIMARY KEY, Name TEXT, N, R REAL, B BLOB)");
  d.db.Execute("INSERT INTO t VALUES (1, 'a b', 3000000000, 2.5, x'00ff')");
  d.db.Execute("INSERT INTO t VALUES (2, NULL, '12', NULL, NULL)");
  d.t.Open();
  using S = TTable::TStored;
  EXPECT_EQ(d.t.Stored(0).kind, S::kInteger);
  EXPECT_EQ(d.t.Stored(1).text, "a b");
  EXPECT_EQ(d.t.Stored(2).integer, 3000000000);
  EXPECT_EQ(d.t.Stored(3).kind, S::kReal);
  EXPECT_EQ(d.t.Stored(4).text, std::string_view("\0\xff", 2));
  d.t.Next();
  EXPECT_EQ(d.t.Stored(1).kind, S::kNull);
  EXPECT_EQ(d.t.Stored(2).kind, S::kText);
  EXPECT_EQ(d.t.Stored(2).text, "12");
  d.t.Insert();
  EXPECT_EQ(d.t.Stored(0).kind, S::kNull);
  d.t.Cancel();
  d.t.Next();
  ASSERT_TRUE(d.t.Eof());
  EXPECT_EQ(d.t.Stored(0).kind, S::kNull);
}

// A walk that reads ahead on a thread of its own reads every record as a walk of the cursor does:
// each kind of value, its conversions and their errors, over several batches (one of them ended
// by a long text), and again from the start.
TEST(TTable, AWalkReadAheadReadsWhatTheCursorReads) {
  Db d("CREATE TABLE t (ID INTEGER PRIMARY KEY, Name TEXT, N, R REAL, B BLOB)");
  d.db.Execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
      "INSERT INTO t SELECT i, CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN 'name ' || i "
      "WHEN 2 THEN '-' || i ELSE '' END, CASE i % 3 WHEN 0 THEN i * 1000000 WHEN 1 THEN "
      "'1' || i ELSE 2.5 END, CASE WHEN i % 5 = 0 THEN i / 4.0 END, "
      "CASE WHEN i % 7 = 0 THEN x'00ff41' END FROM n");
  d.db.Execute("UPDATE t SET Name = printf('%.*c', 1500000, 'x') WHERE ID = 1300");
  // The walk reading ahead has its connection to itself: the plain walk has another.
  TTable plain;
  plain.DatabaseName = d.dir.Path("db.sqlite");
  plain.TableName = "t";
  d.t.ReadAhead = true;
  // Each read, or the error it raises, as text.
  auto reads = [](TTable& t, const char* column) {
    TField& f = t.FieldByName(column);
    std::string out = f.IsNull() ? "null|" : "value|";
    out += f.AsString() + "|";
    try {
      out += std::to_string(f.AsInteger());
    } catch (const Exception& e) {
      out += e.what();
    }
    return out;
  };
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "from the open" : "from the start again");
    if (pass == 0) {
      d.t.Open();
      plain.Open();
    } else {
      d.t.First();
      plain.First();
    }
    int records = 0;
    for (; !plain.Eof(); plain.Next(), d.t.Next(), ++records) {
      ASSERT_FALSE(d.t.Eof()) << records;
      for (const char* c : {"ID", "Name", "N", "R", "B"}) ASSERT_EQ(reads(d.t, c), reads(plain, c));
      for (int c = 0; c < 5; ++c) {
        ASSERT_EQ(d.t.Stored(c).kind, plain.Stored(c).kind);
        ASSERT_EQ(d.t.Stored(c).integer, plain.Stored(c).integer);
        ASSERT_EQ(d.t.Stored(c).text, plain.Stored(c).text);
      }
      // Halfway through the first pass, the second starts over.
      if (pass == 0 && records == 1800) break;
    }
    if (pass == 1) {
      EXPECT_EQ(records, 2500);
      EXPECT_TRUE(d.t.Eof());
    }
  }
  EXPECT_TRUE(d.t.RowidsRose());
  d.t.First();
  d.t.Edit();
  d.t.FieldByName("Name").SetAsString("changed");
  EXPECT_THROW(d.t.Post(), EDatabaseError);  // the walk has the connection
  d.t.Cancel();
  d.t.Close();
  plain.Close();
}

// The thread of a walk reading ahead starts as the walk leaves its first record: a walk over no
// record, or over one, ends as a plain walk does; one stopped on its first record reads as at its
// end; and a walk started over (as an export's Open, Refresh and First do) reads from the start.
TEST(TTable, AWalkReadAheadEndsAndStartsOverAsAPlainWalk) {
  for (int rows : {0, 1, 40}) {
    SCOPED_TRACE(rows);
    Db d;
    for (int i = 1; i <= rows; ++i)
      d.db.Execute("INSERT INTO t (ID, Name) VALUES (" + std::to_string(i) + ", 'n" +
                   std::to_string(i) + "')");
    d.t.ReadAhead = true;
    d.t.Open();
    d.t.Refresh();
    d.t.First();
    std::vector<std::string> names;
    for (; !d.t.Eof(); d.t.Next()) names.push_back(d.t.FieldByName("Name").AsString());
    ASSERT_EQ(names.size(), static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i)
      EXPECT_EQ(names[static_cast<size_t>(i)], "n" + std::to_string(i + 1));
    d.t.Next();
    EXPECT_TRUE(d.t.Eof());
    d.t.First();
    EXPECT_EQ(d.t.Eof(), rows == 0);
    d.t.StopReadAhead();
    EXPECT_TRUE(d.t.Eof());
    d.t.Close();
  }
}

TEST(TTable, FieldDefsMapDeclaredTypes) {
  Db d(
      "CREATE TABLE t (a INTEGER, b SMALLINT, c TINYINT, d BIGINT, e TEXT, f VARCHAR(20), "
      "g CLOB, h REAL, i BLOB, j, k NUMERIC, \"Crd/Tr\" INTEGER)");
  const TFieldDefs& defs = d.t.FieldDefs();
  // By affinity: numbers are integers, and a column that keeps values as given keeps the text.
  const TFieldType expected[] = {ftInteger, ftSmallint, ftSmallint, ftInteger,
                                 ftString,  ftString,   ftString,   ftInteger,
                                 ftString,  ftString,   ftInteger,  ftInteger};
  ASSERT_EQ(defs.Count(), 12);
  for (int i = 0; i < defs.Count(); ++i) EXPECT_EQ(defs[i].DataType, expected[i]) << defs[i].Name;
  EXPECT_EQ(defs[11].Name, "Crd/Tr");
  EXPECT_THROW(defs[12], EListError);
}

TEST(TTable, ExclusiveUseFailsAtOnceForASecondConnection) {
  Db d;
  d.t.SetExclusive(true);
  d.t.Open();
  EXPECT_THROW(d.t.SetExclusive(false), EDatabaseError);  // only while closed
  TTable other;
  other.DatabaseName = d.db.DatabaseName;
  other.TableName = "t";
  other.SetExclusive(true);
  try {
    other.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("is in use"), std::string::npos) << e.what();
  }
  d.t.Close();
  other.Open();  // free again
  other.Close();
}

TEST(TTable, RollbackAndDestructionUndoAnExclusiveSession) {
  Db d;
  d.db.Execute("INSERT INTO t VALUES (1, 'keep', 1)");
  d.t.SetExclusive(true);
  d.t.Open();
  d.t.EmptyTable();
  d.t.Rollback();
  EXPECT_EQ(d.Rows(), std::vector<std::string>{"1|keep|1"});
  {
    TTable scoped;
    scoped.Database = &d.db;
    scoped.TableName = "t";
    scoped.SetExclusive(true);
    scoped.Open();
    scoped.EmptyTable();
  }
  EXPECT_EQ(d.Rows(), std::vector<std::string>{"1|keep|1"});
}

// Records stored on the writer's thread arrive whole and in order, records of another shape
// included; a record the table refuses is told later, as EDeferredStoreFailed, and the rollback
// leaves the table as it was, with the count of records stored as before. Fewer records than a
// batch are stored at the end without the thread, with the same outcome.
TEST(TTable, DeferredInsertsStoreInOrderOrFailAsAWhole) {
  struct Case {
    int records, refused;  // the record whose N the table refuses, or -1
  };
  for (const Case c : {Case{3000, -1}, Case{3000, 1500}, Case{5, -1}, Case{5, 3}}) {
    SCOPED_TRACE(std::to_string(c.records) + " records, refused " + std::to_string(c.refused));
    Db d("CREATE TABLE t (ID INTEGER PRIMARY KEY, Name TEXT, N INTEGER CHECK (N <> -1))");
    d.db.Execute("INSERT INTO t VALUES (1, 'old', 1)");
    TTable& t = d.t;
    t.DeferInserts = true;
    t.SetExclusive(true);
    t.Open();
    t.Edit();
    t.EmptyTable();
    t.First();
    t.Insert();
    const std::int64_t before = t.RecordsStored();
    bool failed = false;
    try {
      for (int i = 0; i < c.records; ++i) {
        t.FieldByName("ID").SetAsInteger(i + 1);
        if (i % 1000 != 2) t.FieldByName("Name").SetAsString("r" + std::to_string(i));
        t.FieldByName("N").SetAsInteger(i == c.refused ? -1 : i);
        t.Next();
        t.Append();
      }
      t.Close();
    } catch (const EDeferredStoreFailed& e) {
      failed = true;
      EXPECT_NE(std::string(e.what()).find("CHECK constraint failed"), std::string::npos);
      t.Rollback();
    }
    t.SetExclusive(false);
    EXPECT_EQ(failed, c.refused >= 0);
    const std::vector<std::string> rows = d.Rows();
    if (failed) {
      EXPECT_EQ(rows, std::vector<std::string>{"1|old|1"});
      EXPECT_EQ(t.RecordsStored(), before);
      continue;
    }
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.records));
    EXPECT_EQ(rows[0], "1|r0|0");
    EXPECT_EQ(rows[2], "3|NULL|2");
    const std::string last = std::to_string(c.records - 1);
    EXPECT_EQ(rows.back(), std::to_string(c.records) + "|r" + last + "|" + last);
    EXPECT_EQ(t.RecordsStored(), before + c.records);
  }
}

TEST(TTable, OddNamesAreQuotedNeverSpliced) {
  Db d;
  const std::string name = "x\"; DROP TABLE t; --";
  d.db.Execute("CREATE TABLE " + QuoteIdentifier(name) + " (\"we\"\"ird\" TEXT)");
  TTable odd;
  odd.Database = &d.db;
  odd.TableName = name;
  odd.Open();
  odd.Insert();
  odd.FieldByName("WE\"IRD").SetAsString("'); DELETE FROM t; --");
  odd.Post();
  odd.First();
  EXPECT_EQ(odd.FieldByName("we\"ird").AsString(), "'); DELETE FROM t; --");
  odd.Close();
  d.t.Open();  // t still there
  d.t.Close();
  TTable missing;
  missing.Database = &d.db;
  missing.TableName = "nope";
  EXPECT_THROW(missing.Open(), EDatabaseError);
}

TEST(TDatabase, RefusesAFileThatIsNoDatabase) {
  test::ScratchDir dir;
  test::WriteFile(dir.Path("x.sqlite"), std::string(4096, 'x'));
  TDatabase db;
  db.DatabaseName = dir.Path("x.sqlite");
  try {
    db.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("not a database"), std::string::npos) << e.what();
  }
}

}  // namespace
