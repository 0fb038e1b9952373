// The record comparison that the proofs, `vorn check` and `vorn diff` share: what counts as the
// same value once a record has been through a DAT file, and what is left out.
#include "host/records.h"

#include <gtest/gtest.h>

namespace {

using vorn::TColumnDef;
using vorn::TMemDataSet;
using vorn::host::CompareRecords;
using vorn::host::CompareRules;
using vorn::host::Difference;

using Value = TMemDataSet::Value;
using VKind = TMemDataSet::TValueKind;

// A value-initialised Value stands for NULL; the cases below rely on it differing from Int(3) yet
// matching both Int(0) and Text("").
Value Null() {
  return {};
}
Value Int(std::int64_t i) {
  return {VKind::kInteger, i, 0, {}};
}
Value Text(std::string_view s) {
  return {VKind::kText, 0, 0, s};
}

// Both data sets get the same columns, so a cell differs only by its value. The key is built from
// the record number CompareRecords passes in, not read from the ID cell.
std::vector<Difference> Compare(const std::vector<TColumnDef>& columns,
                                const std::vector<std::vector<Value>>& table,
                                const std::vector<std::vector<Value>>& file,
                                const CompareRules& rules) {
  TMemDataSet t, f;
  t.SetColumns(columns);
  f.SetColumns(columns);
  for (const auto& r : table) t.AppendRecord(r);
  for (const auto& r : file) f.AppendRecord(r);
  return CompareRecords(t, f, rules, [](int r) { return "ID " + std::to_string(r); });
}

const std::vector<TColumnDef> kColumns = {{"ID", "INTEGER"}, {"Name", "TEXT"}, {"Stat", "INTEGER"}};
// ID is in the first list, so its values are not compared even though the last list names it too;
// a column missing from the last list, such as Note below, is not compared either.
const CompareRules kRules{{"ID"}, -1, {"ID", "Name", "Stat"}};

TEST(CompareRecords, ValuesTheFormatNormalisesAreTheSame) {
  struct Case {
    const char* what;
    Value table, file;
    bool same;
  };
  // Each pair goes into the Name column, declared TEXT, so the integer cases show that the
  // declared type does not force a comparison as text: "0042" equals 42.
  const Case cases[] = {
      {"NULL reads as 0", Null(), Int(0), true},
      {"NULL reads as the empty text", Null(), Text(""), true},
      {"a number by value", Text("0042"), Int(42), true},
      {"a name by its words", Text("Deep  Mine"), Text("Deep Mine "), true},
      {"a lost word", Text("Deep Mine"), Text("Deep"), false},
      {"a changed number", Int(5), Int(50), false},
      {"NULL against a number", Null(), Int(3), false},
      {"a word against a number", Text("x"), Int(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ID and Stat are equal on both sides, so any difference must come from the middle cell.
    const auto d =
        Compare(kColumns, {{Int(0), c.table, Int(1)}}, {{Int(0), c.file, Int(1)}}, kRules);
    EXPECT_EQ(d.empty(), c.same);
    if (!d.empty()) {
      EXPECT_EQ(d[0].column, "Name");
    }
  }
}

TEST(CompareRecords, NumbersTheImportAssignsAndColumnsOutsideTheFormatAreLeftOut) {
  // Records pair up by position: IDs 3 and NULL meet 0 and 1, and both notes meet NULL, yet none
  // of these four mismatches may be reported.
  const std::vector<TColumnDef> columns = {
      {"ID", "INTEGER"}, {"Name", "TEXT"}, {"Stat", "INTEGER"}, {"Note", "TEXT"}};
  // A gap and a new record without a number; a note the format does not carry.
  const auto d = Compare(
      columns,
      {{Int(3), Text("a"), Int(1), Text("mine")}, {Null(), Text("b"), Int(2), Text("yours")}},
      {{Int(0), Text("a"), Int(1), Null()}, {Int(1), Text("b"), Int(2), Null()}}, kRules);
  EXPECT_TRUE(d.empty());
}

TEST(CompareRecords, ARecordOnlyOneSideHasIsOneDifference) {
  const auto d = Compare(kColumns, {{Int(0), Text("a"), Int(1)}, {Int(1), Text("b"), Int(2)}},
                         {{Int(0), Text("a"), Int(1)}}, kRules);
  ASSERT_EQ(d.size(), 1u);
  // Counted from 0, so 1 is the table's second record, the one the file lacks.
  EXPECT_EQ(d[0].record, 1);
  EXPECT_EQ(d[0].key, "ID 1");
  // An empty column name marks a difference of the whole record, reported once instead of once per
  // column.
  EXPECT_EQ(d[0].column, "");
  EXPECT_EQ(d[0].file_value, "(no record)");
}

}  // namespace
