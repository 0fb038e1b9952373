// TEncodedDataSet over a real table: what the table stores (read with SQLite's own functions),
// what a processor reads back, and the errors that name the record and column.
#include "host/encoded_data_set.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace vorn::host {
namespace {

// Each test builds its own database file with one small table. The members are destroyed in
// reverse order, so the table goes before the database it points to, and the scratch directory
// goes last.
struct Fixture {
  test::ScratchDir dir;
  TDatabase db;
  TTable table;
  Fixture() {
    db.DatabaseName = dir.Path("db.sqlite");
    db.Execute("CREATE TABLE t (ID INTEGER PRIMARY KEY, Name TEXT, N INTEGER)");
    table.Database = &db;
    table.TableName = "t";
  }
  // SQL text of our own, no outside values.
  std::string One(const std::string& sql) {
    // Only the first column of the first row is looked at, and a stored NULL is told apart from an
    // empty text.
    Statement s = db.Prepare(sql);
    if (!s.Step()) return "(no row)";
    return s.IsNull(0) ? "NULL" : s.ColumnText(0);
  }
  // Fills the table in the order Edit, EmptyTable, First, Insert, then Next and Append after each
  // record. The last Append therefore starts a record that gets no values; reading back exactly
  // the rows given shows that it leaves none behind.
  void Store(TDataSet& ds, const std::vector<std::pair<int, std::string>>& rows) {
    ds.Open();
    ds.Edit();
    ds.EmptyTable();
    ds.First();
    ds.Insert();
    for (const auto& [id, name] : rows) {
      ds.FieldByName("ID").SetAsInteger(id);
      // Lower case on purpose or not, this finds the column declared as Name.
      ds.FieldByName("name").SetAsString(name);
      ds.FieldByName("N").SetAsInteger(-id);
      ds.Next();
      ds.Append();
    }
    ds.Close();
  }
  // Gives one "Name|N" string per record. If a value cannot be converted, the exception leaves
  // before Close, so the data set stays open.
  std::vector<std::string> Read(TDataSet& ds) {
    std::vector<std::string> out;
    ds.Open();
    ds.First();
    while (!ds.Eof()) {
      out.push_back(ds.FieldByName("Name").AsString() + "|" +
                    std::to_string(ds.FieldByName("N").AsInteger()));
      ds.Next();
    }
    ds.Close();
    return out;
  }
};

TEST(TEncodedDataSet, StoresUtf8AndGivesTheFileBytesBack) {
  Fixture f;
  TEncodedDataSet ds(f.table, &Encoding::Named("cp1252"), "t");
  // The literal is split after \xDF because a hex escape would otherwise take the following "e" as
  // another digit.
  f.Store(ds, {{1,
                "Stra\xDF"
                "e"},
               {2, "plain"},
               {3, "\x81\x80"}});
  // ß is C3 9F; the undefined 0x81 is U+0081 (C2 81); the euro sign is E2 82 AC.
  EXPECT_EQ(f.One("SELECT hex(Name) || ' ' || length(Name) FROM t WHERE ID = 1"),
            "53747261C39F65 6");
  // hex shows the stored bytes and length counts characters: five bytes, two characters. A blob
  // would give length 5.
  EXPECT_EQ(f.One("SELECT hex(Name) || ' ' || length(Name) FROM t WHERE ID = 3"), "C281E282AC 2");
  EXPECT_EQ(f.One("SELECT Name FROM t WHERE ID = 2"), "plain");
  EXPECT_EQ(f.One("SELECT group_concat(N) FROM t"), "-1,-2,-3");
  EXPECT_EQ(f.Read(ds), (std::vector<std::string>{"Stra\xDF"
                                                  "e|-1",
                                                  "plain|-2", "\x81\x80|-3"}));
}

TEST(TEncodedDataSet, ValueTheFileCannotHoldNamesRecordAndColumn) {
  struct Case {
    std::string stored;  // SQL literal
    std::string message;
  };
  // The ü exists in cp1252, so the arrow is the first character that fails. In the second case the
  // cast keeps the raw bytes 4C E9, and E9 is byte 2 counting from 1.
  const std::vector<Case> cases = {
      {"'Tor → Süd'",
       "table \"t\", record 2 (ID 7), column Name: '→' (U+2192) cannot be written in cp1252; "
       "change the value, or choose an encoding that has it"},
      {"CAST(X'4CE9' AS TEXT)",
       "table \"t\", record 2 (ID 7), column Name: the value is not valid UTF-8 at byte 2 (0xE9)"},
  };
  for (const Case& c : cases) {
    // A fresh table for each case, since IDs 3 and 7 would collide in a shared one. The good
    // record 3 comes first so that position 2 and ID 7 differ in the message.
    Fixture f;
    f.db.Execute("INSERT INTO t VALUES (3, 'Légion', 1), (7, " + c.stored + ", 2)");
    TEncodedDataSet ds(f.table, &Encoding::Named("cp1252"), "t");
    try {
      f.Read(ds);
      ADD_FAILURE() << c.stored << " was read";
    } catch (const EEncodingError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(TEncodedDataSet, FileThatIsNotTheDeclaredUtf8IsRefused) {
  Fixture f;
  TEncodedDataSet ds(f.table, &Encoding::Named("utf-8"), "t");
  ds.Open();
  ds.Insert();
  try {
    ds.FieldByName("Name").SetAsString("L\xE9gion");
    ADD_FAILURE() << "stored";
  } catch (const EEncodingError& e) {
    EXPECT_EQ(std::string(e.what()),
              "column Name: the text is not valid UTF-8 at byte 2 (0xE9); if the file uses a "
              "code page, import it with --encoding cp1252 (or another)");
  }
  // The refused value leaves the inserted record usable, so the same field takes a valid one.
  ds.FieldByName("Name").SetAsString("Légion");  // UTF-8 passes as it is
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Légion");
}

TEST(TEncodedDataSet, WithoutEncodingBytesPassAndTheFirstNonUtf8TextIsKept) {
  Fixture f;
  TEncodedDataSet ds(f.table, nullptr, "t");
  f.Store(ds, {{1, "Légion"},
               {2,
                "Stra\xDF"
                "e"},
               {3, "L\xE9gion"}});
  // Records 2 and 3 both hold non-UTF-8 text; the earlier one must be kept.
  ASSERT_TRUE(ds.FirstNonUtf8().has_value());
  EXPECT_EQ(*ds.FirstNonUtf8(),
            "Stra\xDF"
            "e");
  EXPECT_EQ(f.One("SELECT hex(Name) FROM t WHERE ID = 2"), "53747261DF65");
  EXPECT_EQ(f.Read(ds), (std::vector<std::string>{"Légion|-1",
                                                  "Stra\xDF"
                                                  "e|-2",
                                                  "L\xE9gion|-3"}));

  // The number stored with each line is its line number in the file.
  TStringList body;
  body.AddObject("1 Légion", 4);
  body.AddObject("junk \xE9", 5);
  body.AddObject(
      "2 Stra\xDF"
      "e",
      6);
  EXPECT_EQ(LineOfNonUtf8Text(body, *ds.FirstNonUtf8()), 6);
  // With no line holding the text, the answer is 5, the first line here that is not UTF-8.
  EXPECT_EQ(LineOfNonUtf8Text(body, "not there"), 5);
}

}  // namespace
}  // namespace vorn::host
