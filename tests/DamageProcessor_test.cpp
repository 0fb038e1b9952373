/*
 * Checks import and export of the damage table by comparing exact file bytes, rows and error
 * texts. kBody and kRows hold the same three records as file lines and as table rows, so a test
 * can put in one form and expect the other. The tests work on a fresh Fixture or run the cycle
 * through the command line in a scratch folder.
 */
#include "formats/DamageProcessor.h"

#include <gtest/gtest.h>

#include "tests/processor_fixture.h"

namespace {

using DamageProcessor::TDamageProcessor;
using vorn::test::CrLf;

struct Fixture : vorn::test::ProcessorFixture<TDamageProcessor> {
  Fixture() : ProcessorFixture("damage", &TDamageProcessor::DamageFileName) {}
};

// Each value is right-aligned in six columns after the opening quote and blank: 10 gets four more
// blanks before it, 99999 one.
const std::vector<std::string> kBody = {
    R"("     10     5     0   120    -3     7    25     0     0     1   999     2 ")",
    R"("      0     0    50    50    50    75   100     4     4    12     0     0 ")",
    R"("     -1     2     3     4     5     6     7     8     9    10    11 99999 ")",
};
// The leading number is the record's place in kBody, which the file line does not hold; the twelve
// values follow.
const std::vector<std::string> kRows = {
    "0|10|5|0|120|-3|7|25|0|0|1|999|2",
    "1|0|0|50|50|50|75|100|4|4|12|0|0",
    "2|-1|2|3|4|5|6|7|8|9|10|11|99999",
};

std::vector<std::string> Braced(const std::vector<std::string>& body) {
  std::vector<std::string> lines{"{"};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("}");
  return lines;
}

TEST(DamageProcessor, ExportsTheTableAsFixedWidthLines) {
  Fixture f;
  f.t.Exec(
      "INSERT INTO damage VALUES (0, 10, 5, 0, 120, -3, 7, 25, 0, 0, 1, 999, 2),"
      "(1, 0, 0, 50, 50, 50, 75, 100, 4, 4, 12, 0, 0),"
      "(2, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 99999)");
  EXPECT_EQ(f.Export(), CrLf(Braced(kBody)));
  ASSERT_EQ(f.log.entries.size(), 1u);
  EXPECT_EQ(f.log.entries[0].text, "Transfering data to external data file complited.");
  EXPECT_FALSE(f.t.table->Active());
}

// The first column is renumbered by every import; the export never writes it.
TEST(DamageProcessor, ImportNumbersTheRecordsInTheFirstColumn) {
  Fixture f;
  // Four old records against three lines: the rows must be kRows alone, so the old ones go and
  // numbering starts at 0.
  f.t.Exec("INSERT INTO damage (ID) VALUES (40), (41), (42), (43)");
  f.Import(CrLf(Braced(kBody)));
  EXPECT_EQ(f.t.Rows(), kRows);
  // One past the last number given, which is 2.
  EXPECT_EQ(DamageProcessor::ID, 3);
  EXPECT_FALSE(f.t.table->Active());
  EXPECT_FALSE(f.t.table->Exclusive());
}

// No column is spelled: whatever the table calls its first thirteen columns, they are used in
// order, and later columns are left alone.
TEST(DamageProcessor, ColumnsAreReachedByPosition) {
  Fixture f;
  f.t.Exec(
      "CREATE TABLE hits (Nr INTEGER, a INTEGER, b INTEGER, c INTEGER, d INTEGER, e INTEGER, "
      "f INTEGER, g INTEGER, h INTEGER, i INTEGER, j INTEGER, k INTEGER, l INTEGER, note TEXT)");
  f.t.table->TableName = "hits";
  f.Import(CrLf(Braced({kBody[2]})));
  // kBody[2] is alone in this file, so it becomes record 0.
  EXPECT_EQ(f.t.Rows(), std::vector<std::string>{"0|-1|2|3|4|5|6|7|8|9|10|11|99999|NULL"});
  EXPECT_EQ(f.Export(), CrLf(Braced({kBody[2]})));
}

TEST(DamageProcessor, CommandLineRoundTripIsByteExact) {
  vorn::test::ScratchDir dir;
  std::vector<std::string> lines{"/ damage"};
  for (const std::string& l : Braced(kBody)) lines.push_back(l);
  lines.insert(lines.end(), {"", "/ end"});
  // The values already have the widths the export writes, or the bytes could not match; the lines
  // around the braces must come back too.
  const std::string file = CrLf(lines);
  EXPECT_EQ(vorn::test::CommandLineCycle(dir, "damage", file), file);
}

TEST(DamageProcessor, ExampleFileRoundTripsByteForByte) {
  vorn::test::ScratchDir dir;
  const std::string example = vorn::test::ExampleFile("DAMAGE.DAT");
  EXPECT_EQ(vorn::test::CommandLineCycle(dir, "damage", example), example);
}

// A line of blanks and quotes stores nothing and takes no number; tokens past the twelfth are
// ignored.
TEST(DamageProcessor, EmptyLinesAndSurplusTokens) {
  Fixture f;
  // The third line gives 1 to 12; "fourteen" is no integer but raises nothing, as it lies past the
  // twelfth token. The lone brace takes no number either, so kBody[1] becomes record 2.
  f.Import(CrLf(Braced(
      {kBody[0], R"(  "  " "" )", R"("1 2 3 4 5 6 7 8 9 10 11 12 13 fourteen ")", "{", kBody[1]})));
  EXPECT_EQ(f.t.Rows(), (std::vector<std::string>{kRows[0], "1|1|2|3|4|5|6|7|8|9|10|11|12",
                                                  "2|0|0|50|50|50|75|100|4|4|12|0|0"}));
}

// A value of six or more characters keeps one blank before it, so that it reads back; the first
// one follows the blank of the opening.
TEST(DamageProcessor, WideValuesStayApartAndReadBack) {
  Fixture f;
  // -12345 has six characters and gets an extra blank; 99999 has one from its padding. The two
  // values of ten digits are the limits of a 32-bit integer.
  f.t.Exec(
      "INSERT INTO damage VALUES (0, 123456, -12345, 99999, -123456, 0, 1000000, -2147483648, "
      "2147483647, -1, 100000, 5, 6)");
  const std::string out = f.Export();
  EXPECT_EQ(
      out,
      CrLf(Braced(
          {R"(" 123456 -12345 99999 -123456     0 1000000 -2147483648 2147483647    -1 100000     5     6 ")"})));
  f.Import(out);
  EXPECT_EQ(f.t.Rows(), std::vector<std::string>{
                            "0|123456|-12345|99999|-123456|0|1000000|-2147483648|2147483647|-1|"
                            "100000|5|6"});
}

// A bad record line fails the import, names its line, and leaves the table as it was.
TEST(DamageProcessor, BadLinesFailWithTheirLineAndChangeNothing) {
  // The index counts from 0, so 11 is the twelfth value. The first line has only eleven; in the
  // second no delimiter follows the 12, so it does not count. 2147483648 is one above the 32-bit
  // limit.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {R"(" 1 2 3 4 5 6 7 8 9 10 11 ")", "line 4: List index out of bounds (11)"},
      {R"(" 1 2 3 4 5 6 7 8 9 10 11 12)", "line 4: List index out of bounds (11)"},
      {R"(" 1 2 3 4 5 6 7 8 9 10 11 1e2 ")", "line 4: '1e2' is not a valid integer value"},
      {R"(" 1 2 3 4 5 6 7 8 9 10 11 2147483648 ")",
       "line 4: '2147483648' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Fixture f;
    f.t.Exec("INSERT INTO damage (ID, Value1) VALUES (7, 70)");
    // A good line comes before the bad one, so the row check below also shows that its record did
    // not stay.
    EXPECT_EQ(f.ImportError({kBody[0], c.line, kBody[1]}), c.error);
    EXPECT_EQ(f.t.Rows(), std::vector<std::string>{
                              "7|70|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL"});
    EXPECT_FALSE(f.t.table->Active());
    EXPECT_FALSE(f.t.table->Exclusive());
  }
}

TEST(DamageProcessor, ValueIsSharedByInstances) {
  Fixture f;
  // Declared after f, so it is destroyed before the table it borrows.
  TDamageProcessor other(nullptr);
  other.DataTableName = f.t.table.get();
  f.t.Exec("INSERT INTO damage (ID, Value1) VALUES (0, -12)");
  f.t.table->Open();
  f.proc.GetInt("Value1");
  EXPECT_EQ(DamageProcessor::value, "-12");
  other.GetInt("Value2");
  // Value2 was not set by the insert, and its NULL reads as 0.
  EXPECT_EQ(DamageProcessor::value, "0");
  f.t.table->Close();
}

}  // namespace
