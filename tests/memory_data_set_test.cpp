// TMemDataSet against TTable: the same operations give the same outcome, values convert by their
// column's declared type as SQLite converts them, and the host reads records without the cursor.
#include "platform/db/memory_data_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>

#include "platform/db/table.h"
#include "platform/exceptions.h"
#include "tests/test_support.h"

namespace {

using namespace vorn;

const std::vector<TColumnDef> kColumns = {{"ID", "INTEGER"}, {"Name", "VARCHAR(20)"},
                                          {"N", "SMALLINT"}, {"Num", "NUMERIC"},
                                          {"R", "REAL"},     {"Raw", ""}};

// A data set without a key names a record by its place, a table without a primary key by its
// rowid; in these fixtures the two are the same number.
std::string AsRowids(const std::string& text) {
  static const std::regex place("record ([0-9]+) \\(counting from 1\\)");
  return std::regex_replace(text, place, "record rowid $1");
}
std::vector<std::string> AsRowids(std::vector<std::string> lines) {
  for (std::string& line : lines) line = AsRowids(line);
  return lines;
}

// A data set of the given columns: a TTable on a fresh database, or a TMemDataSet.
struct Backend {
  test::ScratchDir dir;
  TDatabase db;
  std::unique_ptr<TDataSet> ds;

  Backend(bool in_memory, const std::vector<TColumnDef>& columns) {
    if (in_memory) {
      auto mem = std::make_unique<TMemDataSet>();
      mem->TableName = "t";
      mem->SetColumns(columns);
      ds = std::move(mem);
      return;
    }
    db.DatabaseName = dir.Path("db.sqlite");
    std::string sql = "CREATE TABLE t (";
    for (size_t i = 0; i < columns.size(); ++i)
      sql += (i ? ", " : "") + QuoteIdentifier(columns[i].Name) + " " + columns[i].DeclaredType;
    db.Execute(sql + ")");
    auto table = std::make_unique<TTable>();
    table->Database = &db;
    table->TableName = "t";
    ds = std::move(table);
  }
};

// Runs `step`, logging what it raised (type and text), so that two data sets can be compared.
void Try(std::vector<std::string>& log, const std::function<void()>& step) {
  try {
    step();
  } catch (const EConvertError& e) {
    log.push_back(std::string("EConvertError: ") + e.what());
  } catch (const EListError& e) {
    log.push_back(std::string("EListError: ") + e.what());
  } catch (const EDatabaseError& e) {
    log.push_back(std::string("EDatabaseError: ") + e.what());
  }
}

std::string IntegerOrError(const TField& f) {
  std::vector<std::string> error;
  std::string out;
  Try(error, [&] { out = std::to_string(f.AsInteger()); });
  return error.empty() ? out : error[0];
}

// Every record as the export driver sees it: each column as text, null flag and integer.
void Walk(TDataSet& t, std::vector<std::string>& log) {
  t.Open();
  t.Refresh();
  t.First();
  t.Edit();
  while (!t.Eof()) {
    std::string row;
    for (const TColumnDef& c : kColumns) {
      TField& f = t.FieldByName(c.Name);
      row += f.AsString() + (f.IsNull() ? "(null)" : "") + "/" + IntegerOrError(f) + "|";
    }
    log.push_back(row);
    t.Next();
  }
  t.Close();
}

// The import and export drivers' call sequences and the edge cases the processors meet.
std::vector<std::string> RunContract(TDataSet& t) {
  std::vector<std::string> log;
  // What an earlier import left.
  t.Open();
  t.Insert();
  t.FieldByName("Name").SetAsString("old");
  t.Post();
  t.Close();

  t.Close();
  t.SetExclusive(true);
  t.Open();
  t.Edit();
  t.EmptyTable();
  t.First();
  log.push_back(t.Eof() ? "empty" : "not empty");
  t.Insert();
  for (int i = 0; i < 4; ++i) {
    if (i != 1) {  // the second pending record gets nothing and must leave no trace
      t.Edit();
      t.FieldByName("id").SetAsInteger(i);
      t.FieldByName("NAME").SetAsString(i == 2 ? "12" : "r" + std::to_string(i));
      if (i == 0) {
        t.FieldByName("n").SetAsString("007");
        t.FieldByName("Num").SetAsString(" 2.50 ");
        t.FieldByName("R").SetAsInteger(5);
        t.FieldByName("Raw").SetAsString("007");
        // A pending value reads back as it was assigned.
        log.push_back("pending " + t.FieldByName("N").AsString());
      }
      if (i == 3) {
        t.FieldByName("N").SetAsString("abc");
        t.FieldByName("Num").SetAsString("3000000000");
        t.FieldByName("R").SetAsString("1.5");
      }
      t.Post();
    }
    t.Next();
    t.Append();
  }
  t.Close();
  t.SetExclusive(false);
  log.push_back(t.Active() ? "active" : "closed");
  Walk(t, log);

  t.Open();
  Try(log, [&] { t.FieldByName("Missing"); });
  Try(log, [&] { t.FieldByName("Name").SetAsString("x"); });
  Try(log, [&] { t.Post(); });
  Try(log, [&] { t.FieldDefs()[static_cast<int>(kColumns.size())]; });
  for (int i = 0; i < t.FieldDefs().Count(); ++i)
    log.push_back(t.FieldDefs()[i].Name + ":" + std::to_string(t.FieldDefs()[i].DataType));
  Try(log, [&] { t.SetExclusive(true); });
  t.Close();
  Try(log, [&] { t.FieldByName("Name"); });

  // Rollback gives back what exclusive use began with, both after a change and after emptying.
  for (bool empty_first : {false, true}) {
    t.SetExclusive(true);
    t.Open();
    if (empty_first) t.EmptyTable();
    t.Insert();
    t.FieldByName("Name").SetAsString("undone");
    t.Post();
    t.Rollback();
    t.SetExclusive(false);
  }
  Walk(t, log);

  // Edit on an empty data set does nothing; the drop of its record is no store.
  t.SetExclusive(true);
  t.Open();
  t.EmptyTable();
  t.Edit();
  log.push_back(t.State() == TDataSetState::dsBrowse ? "browse" : "editing");
  t.Next();
  log.push_back(t.Eof() ? "eof" : "not eof");
  t.Close();
  t.SetExclusive(false);
  Walk(t, log);
  return log;
}

TEST(TMemDataSet, BehavesAsATableOfTheSameColumns) {
  Backend table(false, kColumns), mem(true, kColumns);
  const std::vector<std::string> from_table = RunContract(*table.ds);
  const std::vector<std::string> from_mem = RunContract(*mem.ds);
  EXPECT_EQ(AsRowids(from_mem), from_table);
  // And the table's outcome is the one the processors rely on.
  // A value that is no integer names the table, the record, the column and its declared type.
  const auto bad = [](int record, const std::string& column, const std::string& value) {
    return "EConvertError: table \"t\", record rowid " + std::to_string(record) + ", column " +
           column + ": '" + value +
           "' is not a valid integer value; the DAT file needs a whole number there: correct the "
           "value in the table";
  };
  const std::string name = "\"Name\" (declared VARCHAR(20))", num = "\"Num\" (declared NUMERIC)";
  const std::vector<std::string> rows = {
      "0/0|r0/" + bad(1, name, "r0") + "|7/7|2.5/" + bad(1, num, "2.5") + "|5.0/5|007/7|",
      "2/2|12/12|(null)/0|(null)/0|(null)/0|(null)/0|",
      "3/3|r3/" + bad(3, name, "r3") + "|abc/" + bad(3, "\"N\" (declared SMALLINT)", "abc") +
          "|3000000000/" + bad(3, num, "3000000000") + "|1.5/" +
          bad(3, "\"R\" (declared REAL)", "1.5") + "|(null)/0|"};
  std::vector<std::string> expected_start = {"empty", "pending 007", "closed"};
  expected_start.insert(expected_start.end(), rows.begin(), rows.end());
  ASSERT_GE(from_table.size(), expected_start.size());
  EXPECT_EQ(std::vector<std::string>(from_table.begin(), from_table.begin() + 6), expected_start);
  const auto has = [&](const std::string& text) {
    return std::find(from_table.begin(), from_table.end(), text) != from_table.end();
  };
  EXPECT_TRUE(has("EDatabaseError: table \"t\" has no field 'Missing'"));
  EXPECT_TRUE(has("EListError: List index out of bounds (6)"));
  EXPECT_TRUE(has("EDatabaseError: cannot read fields: table \"t\" is not open"));
  EXPECT_TRUE(has("browse"));
  // Rollback restored the three records, and the last emptying left nothing behind.
  EXPECT_EQ(std::count(from_table.begin(), from_table.end(), rows[1]), 2);
  EXPECT_EQ(from_table.back(), "eof");
}

struct AffinityCase {
  const char* name;
  const char* declared;
  bool as_integer;  // assign `number` instead of `text`
  const char* text;
  std::int32_t number;
  const char* reads_back;
};

const AffinityCase kAffinityCases[] = {
    {"IntegerDropsLeadingZeros", "INTEGER", false, "007", 0, "7"},
    {"IntegerIgnoresBlanksAndPlus", "INT", false, " +12 ", 0, "12"},
    {"IntegerKeepsAnIntegralReal", "INTEGER", false, "3.0e+2", 0, "300"},
    {"IntegerKeepsAFraction", "BIGINT", false, "1.5", 0, "1.5"},
    {"IntegerKeepsHexAsText", "INTEGER", false, "0x10", 0, "0x10"},
    {"IntegerKeepsWordsAsText", "INTEGER", false, "12abc", 0, "12abc"},
    {"IntegerKeepsTheEmptyText", "INTEGER", false, "", 0, ""},
    {"IntegerTooBigBecomesReal", "INTEGER", false, "9223372036854775808", 0,
     "9.22337203685478e+18"},
    {"IntBeforeFloa", "FLOATING POINT", false, "2.0", 0, "2"},
    {"TextOfAnInteger", "TEXT", true, "", 12, "12"},
    {"TextKeepsZeros", "VARCHAR(5)", false, "007", 0, "007"},
    {"ClobOfANegative", "CLOB", true, "", -3, "-3"},
    {"RealOfAnInteger", "REAL", true, "", 5, "5.0"},
    {"RealOfIntegerText", "DOUBLE", false, "5", 0, "5.0"},
    {"RealExponent", "FLOAT", false, "1e20", 0, "1.0e+20"},
    {"RealSmall", "REAL", false, "1.5e-7", 0, "1.5e-07"},
    {"RealKeepsWords", "REAL", false, "abc", 0, "abc"},
    {"NumericIntegral", "NUMERIC", false, "3.0e+5", 0, "300000"},
    {"NumericFraction", "DECIMAL(10,2)", false, "2.50", 0, "2.5"},
    {"BlobKeepsText", "BLOB", false, "007", 0, "007"},
    {"NoTypeKeepsText", "", false, "007", 0, "007"},
    {"NoTypeKeepsAnInteger", "", true, "", 7, "7"},
};

void PrintTo(const AffinityCase& c, std::ostream* os) {
  *os << c.name;
}

class Affinity : public testing::TestWithParam<AffinityCase> {};

// Stores the value, then reads it back as text and as an integer (or the error text).
std::string StoreAndRead(TDataSet& t, const AffinityCase& c) {
  t.Open();
  t.Insert();
  if (c.as_integer)
    t.FieldByName("v").SetAsInteger(c.number);
  else
    t.FieldByName("v").SetAsString(c.text);
  t.Post();
  t.First();
  std::string out = t.FieldByName("v").AsString() + " / ";
  try {
    out += std::to_string(t.FieldByName("v").AsInteger());
  } catch (const EConvertError& e) {
    out += e.what();
  }
  t.Close();
  return out;
}

TEST_P(Affinity, StoredValueReadsBackAsFromATable) {
  const AffinityCase& c = GetParam();
  Backend table(false, {{"v", c.declared}}), mem(true, {{"v", c.declared}});
  const std::string from_table = StoreAndRead(*table.ds, c);
  EXPECT_EQ(from_table.substr(0, from_table.find(" / ")), c.reads_back);
  EXPECT_EQ(AsRowids(StoreAndRead(*mem.ds, c)), from_table);
}

INSTANTIATE_TEST_SUITE_P(Cases, Affinity, testing::ValuesIn(kAffinityCases),
                         [](const testing::TestParamInfo<AffinityCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TMemDataSet, AffinityOfFollowsSQLitesOrderOfRules) {
  const std::pair<const char*, TAffinity> cases[] = {{"INTEGER", TAffinity::kInteger},
                                                     {"tinyint", TAffinity::kInteger},
                                                     {"CHARINT", TAffinity::kInteger},
                                                     {"NVARCHAR(9)", TAffinity::kText},
                                                     {"text", TAffinity::kText},
                                                     {"BLOB", TAffinity::kBlob},
                                                     {"", TAffinity::kBlob},
                                                     {"REAL", TAffinity::kReal},
                                                     {"DOUBLE PRECISION", TAffinity::kReal},
                                                     {"FLOAT", TAffinity::kReal},
                                                     {"NUMERIC", TAffinity::kNumeric},
                                                     {"BOOLEAN", TAffinity::kNumeric},
                                                     {"DATETIME", TAffinity::kNumeric}};
  for (const auto& [declared, affinity] : cases)
    EXPECT_EQ(AffinityOf(declared), affinity) << declared;
}

TEST(TMemDataSet, HostCopiesATableAndReadsItWithoutTheCursor) {
  Backend table(false, kColumns);
  table.db.Execute(
      "INSERT INTO t VALUES (1, 'a', 2, 2.5, 1e20, x'00ff'), (2, NULL, -1, 'x', NULL, 7)");
  TTable& source = static_cast<TTable&>(*table.ds);
  TMemDataSet mem;
  mem.CopyFrom(source);
  EXPECT_FALSE(source.Active());
  ASSERT_EQ(mem.RecordCount(), 2);
  ASSERT_EQ(mem.ColumnCount(), 6);
  EXPECT_EQ(mem.TableName, "t");
  EXPECT_EQ(mem.Columns()[1].DeclaredType, "VARCHAR(20)");
  using K = TMemDataSet::TValueKind;
  EXPECT_EQ(mem.At(0, 0).kind, K::kInteger);
  EXPECT_EQ(mem.At(0, 0).integer, 1);
  EXPECT_EQ(mem.At(0, 3).kind, K::kReal);
  EXPECT_EQ(mem.At(0, 3).real, 2.5);
  EXPECT_EQ(mem.At(0, 5).kind, K::kText);
  EXPECT_EQ(mem.At(0, 5).text, std::string_view("\0\xff", 2));
  EXPECT_EQ(mem.At(1, 1).kind, K::kNull);
  EXPECT_EQ(mem.At(1, 3).text, "x");

  // A record appended directly reads through the cursor like any other.
  const TMemDataSet::Value row[] = {{K::kInteger, 3, 0, {}}, {K::kText, 0, 0, "c"},
                                    {K::kNull, 0, 0, {}},    {K::kNull, 0, 0, {}},
                                    {K::kReal, 0, 4.0, {}},  {K::kNull, 0, 0, {}}};
  mem.AppendRecord(row);
  EXPECT_THROW(mem.AppendRecord(std::span(row, 2)), EDatabaseError);
  mem.Open();
  std::vector<std::string> seen;
  while (!mem.Eof()) {
    seen.push_back(mem.FieldByName("name").AsString() + ":" + mem.FieldByName("R").AsString());
    mem.Next();
  }
  mem.Close();
  EXPECT_EQ(seen, (std::vector<std::string>{"a:1.0e+20", ":", "c:4.0"}));
}

// Look-ups are remembered by where the caller keeps the name: a name of another spelling at the
// same address, of every length class the check reads differently, still finds its own column.
TEST(TMemDataSet, ColumnsAreFoundByTheNameAskedNotByWhereItIsKept) {
  TMemDataSet mem;
  mem.TableName = "t";
  mem.SetColumns({{"A", "TEXT"},
                  {"B", "TEXT"},
                  {"Move", "TEXT"},
                  {"Mova", "TEXT"},
                  {"Armour12", "TEXT"},
                  {"Armour13", "TEXT"},
                  {"AVeryLongColumnName1", "TEXT"},
                  {"AVeryLongColumnName2", "TEXT"}});
  mem.Open();
  const std::vector<std::pair<std::string, std::string>> asked = {
      {"A", "A"},
      {"B", "B"},
      {"Move", "Move"},
      {"Mova", "Mova"},
      {"mova", "Mova"},
      {"Armour12", "Armour12"},
      {"Armour13", "Armour13"},
      {"AVeryLongColumnName1", "AVeryLongColumnName1"},
      {"AVeryLongColumnName2", "AVeryLongColumnName2"},
      {"averylongcolumnname2", "AVeryLongColumnName2"}};
  std::string name;
  name.reserve(64);  // one buffer for every name
  for (int record = 0; record < 3; ++record) {
    for (const auto& [spelling, column] : asked) {
      name.assign(spelling);
      EXPECT_EQ(mem.FieldByName(name).FieldName(), column) << spelling << ", record " << record;
    }
    // The same names in another order, as a format that changes its mind would ask.
    for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
      name.assign(it->first);
      EXPECT_EQ(mem.FieldByName(name).FieldName(), it->second) << it->first;
    }
  }
  name.assign("Mov");
  EXPECT_THROW(mem.FieldByName(name), EDatabaseError);
}

}  // namespace
