// The second package's processors next to their namesakes of the first: the same DAT text from
// the same record values, on tables without the record number column.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/StrBuildProcessor.h"
#include "formats/TechDatProcessor.h"
#include "formats/UnitProcessor.h"
#include "platform/classes.h"
#include "platform/db/database.h"
#include "platform/exceptions.h"
#include "second/StrBuildProcessor.h"
#include "second/TechDatProcessor.h"
#include "second/UnitProcessor.h"
#include "tests/processor_fixture.h"
#include "tests/test_support.h"

namespace {

namespace first_sb = StrBuildProcessor::VornComponents;
namespace second_sb = StrBuildProcessor::VornDATComponents;
namespace first_tech = TechDatProcessor::VornComponents;
namespace second_tech = TechDatProcessor::VornDATComponents;
namespace first_unit = UnitProcessor::VornComponents;
namespace second_unit = UnitProcessor::VornDATComponents;

using vorn::test::CrLf;
using vorn::test::KindTable;
using vorn::test::MessageLog;
using vorn::test::ReadFile;
using vorn::test::ScratchDir;
using vorn::test::WriteFile;

// A processor made from its class entry, as a host makes it, bound to a table.
class Driver {
 public:
  // Keeps a reference to the class entry and the bare property name, and does not own the table,
  // so all three must outlive the driver. The properties and methods are reached by name, with no
  // processor type mentioned.
  Driver(const vorn::TComponentClass& cls, const char* file_property, vorn::TTable* table)
      : cls_(cls), file_property_(file_property), proc_(cls.Create(nullptr)) {
    cls_.FindProperty("DataTableName")->SetComponent(*proc_, table);
  }
  void Import(const std::string& path) { Run(path, "ProcessTextFile"); }
  void Export(const std::string& path) { Run(path, "ProcessDataBase"); }

 private:
  // Sets the file name anew on each run, so one processor can import and export several files in
  // turn.
  void Run(const std::string& path, const char* method) {
    cls_.FindProperty(file_property_)->SetString(*proc_, path);
    cls_.FindMethod(method)->Invoke(*proc_);
  }
  const vorn::TComponentClass& cls_;
  const char* file_property_;
  std::unique_ptr<vorn::TComponent> proc_;
};

// One kind of DAT file with its processor in both packages. Past first_only and second_only
// leading columns, the two tables correspond column by column, which is what lets Shared and
// FillAlike compare and fill them.
struct Kind {
  const char* name;
  const vorn::TComponentClass& first;
  const vorn::TComponentClass& second;
  const char* file_property;
  const char* example;
  size_t first_only;   // leading columns only the first package's table has (ID, tLvl)
  size_t second_only;  // leading columns only the second's has (the unit table's Nr)
};

std::vector<Kind> Kinds() {
  return {
      {"strbuild", first_sb::TStrBuildProcessor::ClassInfo(),
       second_sb::TStrBuildProcessor::ClassInfo(), "StrBuildFileName", "STRBUILD.DAT", 1, 0},
      {"tech", first_tech::TTechDatProcessor::ClassInfo(),
       second_tech::TTechDatProcessor::ClassInfo(), "TechDatFileName", "TECH.DAT", 1, 0},
      {"unit", first_unit::TUnitProcessor::ClassInfo(), second_unit::TUnitProcessor::ClassInfo(),
       "UnitDatFileName", "UNIT.DAT", 2, 1},
  };
}

// The rows without the columns that only one of the two layouts has.
std::vector<std::string> Shared(const std::vector<std::string>& rows, size_t skip) {
  // Each pass moves past the next bar: with skip 2, "0|4|w0 x|5" becomes "w0 x|5"; with skip 0 the
  // row stays whole. A row needs at least skip bars, as a failed find would wrap back to its
  // start.
  std::vector<std::string> out;
  for (const std::string& row : rows) {
    size_t at = 0;
    for (size_t k = 0; k < skip; ++k) at = row.find('|', at) + 1;
    out.push_back(row.substr(at));
  }
  return out;
}

// Fills both tables with the same values, column by column as the layouts correspond: texts with
// blanks in them, negative and wide numbers, and the groups 2, 2, 7.
void FillAlike(const Kind& k, KindTable& a, KindTable& b) {
  // Two equal neighbours and then a change, so a unit export meets both a continued group and a
  // new one.
  const int groups[] = {2, 2, 7};
  for (int r = 0; r < 3; ++r) {
    auto insert = [&](const std::string& package, KindTable& t, size_t own) {
      const std::vector<vorn::test::Column> columns = vorn::test::DefaultColumns(package, k.name);
      std::string sql = "INSERT INTO " +
                        vorn::QuoteIdentifier(vorn::test::DefaultTable(package, k.name)) +
                        " VALUES (";
      for (size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) sql += ", ";
        const vorn::test::Column& col = columns[c];
        // The column's place among the corresponding ones, so both tables get the same value
        // there. It wraps around for a leading column, where it is not used.
        const size_t shared = c - own;
        // Leading columns get the row number, or NULL for Nr, as Shared cuts them off before
        // comparing. Other numbers depend on row and place: place 3 in row 1 gives 2 * 977 + 3 =
        // 1957, place 5 in row 2 gives 3 * -3 + 5 = -4. Texts at odd places contain a blank, as in
        // 'w0 x'.
        if (c < own)
          sql += col.name == "Nr" ? "NULL" : std::to_string(r);
        else if (col.name == "Type" || col.name == "Group")
          sql += std::to_string(groups[r]);
        else if (col.declaration == "TEXT")
          sql += "'w" + std::to_string(r) + (shared % 2 ? " x" : "") + "'";
        else
          sql += std::to_string((r + 1) * (static_cast<int>(shared) % 5 == 0 ? -3 : 977) +
                                static_cast<int>(shared));
      }
      t.Exec(sql + ")");
    };
    insert("VornComponents", a, k.first_only);
    insert("VornDATComponents", b, k.second_only);
  }
}

TEST(SecondPackage, TheSameRecordsGiveTheSameTextAsTheFirstPackage) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    ScratchDir dir;
    MessageLog log;
    KindTable a("VornComponents", k.name, ":memory:");
    KindTable b("VornDATComponents", k.name, ":memory:");
    FillAlike(k, a, b);
    // Checked before exporting, so that a difference between the texts can come only from the
    // processors.
    ASSERT_EQ(Shared(a.Rows(), k.first_only), Shared(b.Rows(), k.second_only));
    Driver(k.first, k.file_property, a.table.get()).Export(dir.Path("a.dat"));
    Driver(k.second, k.file_property, b.table.get()).Export(dir.Path("b.dat"));
    const std::string text = ReadFile(dir.Path("a.dat"));
    EXPECT_EQ(ReadFile(dir.Path("b.dat")), text);
    // Two empty files would also be equal; this makes sure that records were written.
    EXPECT_GT(text.size(), 100u);
  }
}

// A file written by either package reads into the other's table as into its own, and the two
// packages write it back alike.
TEST(SecondPackage, FilesCrossBetweenThePackages) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    ScratchDir dir;
    MessageLog log;
    KindTable a("VornComponents", k.name, ":memory:");
    KindTable b("VornDATComponents", k.name, ":memory:");
    Driver first(k.first, k.file_property, a.table.get());
    Driver second(k.second, k.file_property, b.table.get());
    WriteFile(dir.Path("in.dat"), vorn::test::ExampleFile(k.example));

    first.Import(dir.Path("in.dat"));
    first.Export(dir.Path("a.dat"));
    second.Import(dir.Path("a.dat"));
    // The first table was filled from in.dat and the second from a.dat, so equal rows also show
    // that the first export lost nothing the tables hold.
    EXPECT_EQ(Shared(b.Rows(), k.second_only), Shared(a.Rows(), k.first_only));
    second.Export(dir.Path("b.dat"));
    EXPECT_EQ(ReadFile(dir.Path("b.dat")), ReadFile(dir.Path("a.dat")));

    // The same trip in the other direction. The second table still holds the rows of a.dat, which
    // the import must replace, or b2.dat would list the records twice.
    second.Import(dir.Path("in.dat"));
    second.Export(dir.Path("b2.dat"));
    first.Import(dir.Path("b2.dat"));
    first.Export(dir.Path("a2.dat"));
    EXPECT_EQ(ReadFile(dir.Path("a2.dat")), ReadFile(dir.Path("b2.dat")));
    // Closes the ring: starting from the same in.dat, both packages write the same bytes.
    EXPECT_EQ(ReadFile(dir.Path("b2.dat")), ReadFile(dir.Path("a.dat")));
  }
}

// The runs of blanks in the stats are part of the test: the import must read twelve numbers
// whatever their spacing.
const std::string kDepot =
    R"(   "name" "Depot"        "stats" "     1    20   300     4     0     0     5    60     7     8     9    10")";
// The name has two words and is expected back with a blank after it, while the extra text keeps
// the blanks at both its ends.
const std::string kSmelting =
    R"(   "name" "Deep Smelting"                "stats" "     1     0     0    25     3   100     2"  "extra" " faster ore ")";

TEST(SecondPackage, ImportsFillOnlyNameStatsAndExtraAndCountNothing) {
  ScratchDir dir;
  MessageLog log;
  // Marker values in the first package's variables; they must still be 17 after the second
  // package's imports.
  first_sb::ID = 17;
  first_tech::ID = 17;

  KindTable sb("VornDATComponents", "strbuild", ":memory:");
  // This row must be gone after the import, which replaces the table's contents. The record is
  // then given twice, and both copies are kept.
  sb.Exec("INSERT INTO strbuild_dat (Name) VALUES ('Old')");
  WriteFile(dir.Path("sb.dat"), CrLf({"/ h", "{", kDepot, kDepot, "}"}));
  Driver(second_sb::TStrBuildProcessor::ClassInfo(), "StrBuildFileName", sb.table.get())
      .Import(dir.Path("sb.dat"));
  EXPECT_EQ(sb.Rows(), (std::vector<std::string>{"Depot|1|20|300|4|0|0|5|60|7|8|9|10",
                                                 "Depot|1|20|300|4|0|0|5|60|7|8|9|10"}));

  KindTable tech("VornDATComponents", "tech", ":memory:");
  // What a failed import may have left in Extra does not lead the next import's first text.
  second_tech::Extra = "stale";
  WriteFile(dir.Path("tech.dat"), CrLf({"{", kSmelting, "}"}));
  Driver(second_tech::TTechDatProcessor::ClassInfo(), "TechDatFileName", tech.table.get())
      .Import(dir.Path("tech.dat"));
  EXPECT_EQ(tech.Rows(), std::vector<std::string>{"Deep Smelting |1|0|0|25|3|100|2| faster ore "});
  EXPECT_EQ(second_tech::Extra, "");

  // The first package's counters are theirs alone.
  EXPECT_EQ(first_sb::ID, 17);
  EXPECT_EQ(first_tech::ID, 17);
}

// A unit record whose stats are a word and the numbers 1 to 55 in order. A value thus tells its
// own position, so a column filled from the wrong place shows.
std::string UnitLine(const std::string& name, int pext) {
  return R"("name" ")" + name + R"(" ")" + std::to_string(pext) +
         R"(" "abbrev" "SR" "stats" "Wheel 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55" "art" "rover")";
}

TEST(SecondPackage, UnitRecordsTakeTheirGroupAndLeaveTheLeadingColumnAlone) {
  ScratchDir dir;
  MessageLog log;
  // The leading column that neither side touches is a plain one here, with a default.
  std::vector<vorn::test::Column> columns = vorn::test::DefaultColumns("VornDATComponents", "unit");
  // Takes the place of Nr. The default survives only if the import leaves the column out of what
  // it writes, and an import that named Nr would find no such column.
  columns[0] = {"Note", "TEXT DEFAULT 'untouched'"};
  vorn::TDatabase db;
  db.DatabaseName = ":memory:";
  db.Execute(vorn::test::CreateStatement("units", columns));
  vorn::TTable table;
  table.Database = &db;
  table.TableName = "units";

  first_unit::ID = 40;
  first_unit::TechLvl = 9;
  // Each record takes its group from the number after the opening brace: two in group 2, one in
  // group 7. The empty group 91 adds no row.
  WriteFile(dir.Path("u.dat"), CrLf({"/ h", "{2", UnitLine("Rover", 1), UnitLine("Big Rover", 2),
                                     "}", "{7", UnitLine("Walker", 3), "}", "{91", "}"}));
  Driver unit(second_unit::TUnitProcessor::ClassInfo(), "UnitDatFileName", &table);
  unit.Import(dir.Path("u.dat"));
  std::vector<std::string> heads;
  // Move and RoP are expected to hold 1 and 55, the first and last of the numbers, so a shift
  // anywhere between them is noticed.
  vorn::Statement stmt =
      db.Prepare("SELECT Note, \"Group\", LName, Pext, SName, MoveT, Move, RoP, Flic FROM units");
  while (stmt.Step()) {
    std::string row;
    for (int c = 0; c < 9; ++c) {
      if (c > 0) row += '|';
      row += stmt.ColumnText(c);
    }
    heads.push_back(row);
  }
  EXPECT_EQ(heads, (std::vector<std::string>{"untouched|2|Rover |1|SR|Wheel|1|55|rover",
                                             "untouched|2|Big Rover |2|SR|Wheel|1|55|rover",
                                             "untouched|7|Walker |3|SR|Wheel|1|55|rover"}));
  EXPECT_EQ(first_unit::ID, 40);
  EXPECT_EQ(first_unit::TechLvl, 9);

  // The export opens a group wherever the group changes, in table order.
  db.Execute("UPDATE units SET \"Group\" = 5 WHERE LName = 'Rover '");
  // Set to a value no group here has, so the last checks can tell the two packages' variables
  // apart: the second's ends at 7, the last group written, and this one stays 0.
  first_unit::TAGr = 0;
  unit.Export(dir.Path("out.dat"));
  std::vector<std::string> frame;
  const std::string out = ReadFile(dir.Path("out.dat"));
  // Steps through the output by its CRLF endings; the last line must have one too, as the next
  // position is counted from it.
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find("\r\n", at);
    const std::string line = out.substr(at, end - at);
    // Record lines are reduced to one word, so that just the order of braces and records is
    // compared.
    frame.push_back(line.rfind("\"name\"", 0) == 0 ? "record" : line);
    at = end + 2;
  }
  // The groups come out as 5, 2, 7: not sorted, and with no group 91 added at the end.
  EXPECT_EQ(frame, (std::vector<std::string>{"/ h", "{5", "record", "}", "{2", "record", "}", "{7",
                                             "record", "}"}));
  EXPECT_EQ(second_unit::TAGr, 7);
  EXPECT_EQ(first_unit::TAGr, 0);
}

TEST(SecondPackage, CommandsRefuseABadFileNameAsTheirNamesakesDo) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    ScratchDir dir;
    KindTable b("VornDATComponents", k.name, ":memory:");
    MessageLog log;
    Driver d(k.second, k.file_property, b.table.get());
    // Both failures arrive as messages in the log, not as exceptions, so the export still runs
    // after the refused import.
    d.Import(dir.Path("missing.dat"));
    d.Export("");
    ASSERT_EQ(log.entries.size(), 2u);
    // The unit import words its message without the exclamation mark that the other two kinds
    // have; the export message is the same for all three. The name is made a std::string so that
    // its text is compared, not its address.
    EXPECT_EQ(log.entries[0].text,
              std::string(k.name) == "unit" ? "Wrong data file name" : "Wrong data file name!");
    EXPECT_EQ(log.entries[1].text, "Wrong data file name");
  }
}

}  // namespace
