/*
 * Checks import and export between the target table and lines that hold a quoted name and nine
 * values separated by single blanks. Expected lines and rows are shared constants, used in both
 * directions and again over repeated round trips, in process and through the command line. The
 * remaining tests fix the limits of the format: names longer than the fill, extreme values, tables
 * with other column names, and lines that must be refused without touching the stored rows.
 */
#include "formats/TargetProcessor.h"

#include <gtest/gtest.h>

#include "tests/processor_fixture.h"

namespace {

using TargetProcessor::TTargetProcessor;
using vorn::test::CrLf;

// Binds the shared fixture to the target table and to the member that holds this processor's file
// name.
struct Fixture : vorn::test::ProcessorFixture<TTargetProcessor> {
  Fixture() : ProcessorFixture("target", &TTargetProcessor::TargetFileName) {}
};

// The values' opening quote stands at offset 16: 8 characters of quoted name and 8 blanks. Two
// blanks open the values and one follows each of them, the last included, so every number is ended
// by a blank before the closing quote.
const std::string kHollin = R"("Hollin"        "  1 0 25 3 100 0 7 12 4 ")";
const std::string kHollinKeep = R"("Hollin Keep "  "  0 0 0 0 -2 0 0 0 123456 ")";
// Fourteen letters and two quotes fill the 16 columns exactly, so the two quoted parts touch.
const std::string kLong = R"("Quarrendelvaxi""  5 5 5 5 5 5 5 5 5 ")";
const std::vector<std::string> kRows = {"0|Hollin|1|0|25|3|100|0|7|12|4",
                                        "1|Hollin Keep |0|0|0|0|-2|0|0|0|123456",
                                        "2|Quarrendelvaxi|5|5|5|5|5|5|5|5|5"};

TEST(TargetProcessor, ExportsTheTableAsLinesOfSingleBlanks) {
  Fixture f;
  f.t.Exec(
      "INSERT INTO target VALUES (0, 'Hollin', 1, 0, 25, 3, 100, 0, 7, 12, 4),"
      "(1, 'Hollin Keep ', 0, 0, 0, 0, -2, 0, 0, 0, 123456),"
      "(2, 'Quarrendelvaxi', 5, 5, 5, 5, 5, 5, 5, 5, 5)");
  EXPECT_EQ(f.Export(), CrLf({"{", kHollin, kHollinKeep, kLong, "}"}));
  ASSERT_EQ(f.log.entries.size(), 1u);
  EXPECT_EQ(f.log.entries[0].text, "Transfering data to external data file complited.");
  EXPECT_FALSE(f.t.table->Active());
}

// Every import numbers its records from 0, whatever ran before it in the process.
TEST(TargetProcessor, EveryImportNumbersFromZero) {
  Fixture f;
  // A leftover counter from earlier work is simulated; without a reset the first record would get
  // ID 42.
  TargetProcessor::ID = 42;
  const std::string file = CrLf({"{", kHollin, kHollinKeep, kLong, "}"});
  f.Import(file);
  EXPECT_EQ(f.t.Rows(), kRows);
  // A second instance reads the file the first import left in the scratch directory, into the same
  // table. Equal rows show that the import replaces the records instead of adding to them, and
  // that numbering restarts for a new instance too. The table still belongs to the fixture; only
  // its address is lent.
  TTargetProcessor other(nullptr);
  other.DataTableName = f.t.table.get();
  other.TargetFileName = f.dir.Path("in.dat");
  other.ProcessTextFile();
  EXPECT_EQ(f.t.Rows(), kRows);
  EXPECT_EQ(TargetProcessor::ID, 3);
  EXPECT_FALSE(f.t.table->Exclusive());
}

// Every token before the last nine is a name word, stored with a blank after it; a second round
// trip keeps the name as it is.
TEST(TargetProcessor, NamesOfSeveralWordsAreStableOverRoundTrips) {
  Fixture f;
  // Runs of blanks inside a name shrink to one, as the name is rebuilt from its words. The second
  // record has twelve tokens: three name words, then the nine values.
  f.Import(CrLf({"/ h", "{", R"("Hollin   Keep" " 0 0 0 0 -2 0 0 0 123456")",
                 R"("Old Mill  Bridge"  "  2 4 8 16 32 64 128 256 512 ")", "}", "/ t"}));
  const std::vector<std::string> rows = {"0|Hollin Keep |0|0|0|0|-2|0|0|0|123456",
                                         "1|Old Mill Bridge |2|4|8|16|32|64|128|256|512"};
  EXPECT_EQ(f.t.Rows(), rows);
  const std::string once = f.Export();
  // The rebuilt second name has 16 characters with its trailing blank, 18 with quotes, so it
  // passes the fill and the values follow at once.
  EXPECT_EQ(once, CrLf({"/ h", "{", kHollinKeep,
                        R"("Old Mill Bridge ""  2 4 8 16 32 64 128 256 512 ")", "}", "/ t"}));
  f.Import(once);
  EXPECT_EQ(f.t.Rows(), rows);
  EXPECT_EQ(f.Export(), once);
}

TEST(TargetProcessor, CommandLineRoundTripIsByteExact) {
  vorn::test::ScratchDir dir;
  // The file is already in the layout that export writes, which is why even the first cycle must
  // return it unchanged, with the blank line after the closing brace.
  const std::string file = CrLf({"/ targets", "{", kHollin, kHollinKeep, kLong, "}", "", "/ end"});
  const std::string once = vorn::test::CommandLineCycle(dir, "target", file);
  EXPECT_EQ(once, file);
  EXPECT_EQ(vorn::test::CommandLineCycle(dir, "target", once), once);
}

TEST(TargetProcessor, ExampleFileRoundTripsByteForByte) {
  vorn::test::ScratchDir dir;
  const std::string example = vorn::test::ExampleFile("TARGET.DAT");
  EXPECT_EQ(vorn::test::CommandLineCycle(dir, "target", example), example);
}

// The fill ends at column 16; a longer name pushes the values right. Values of any width stay
// apart.
TEST(TargetProcessor, NamesAtAndPastTheFillAndWideValuesReadBack) {
  // The offset is the larger of 16 and the name length plus two quotes: 13 gives 15 and one blank
  // of fill, 15 gives 17 and none.
  const struct {
    size_t length;
    size_t values_at;
  } cases[] = {{12, 16}, {13, 16}, {14, 16}, {15, 17}, {30, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Fixture f;
    const std::string name(c.length, 'n');
    // The list serves as SQL text and includes both ends of the 32-bit signed range.
    const std::string values = "-2147483648, 2147483647, 0, -1, 123456, 7, 8, 9, 10";
    f.t.Exec("INSERT INTO target VALUES (0, '" + name + "', " + values + ")");
    const std::string out = f.Export();
    // The 3 skips the opening brace with its CR LF; the rest is compared to the end of the file,
    // so nothing may follow the closing brace line.
    EXPECT_EQ(out.substr(3 + c.values_at),
              "\"  -2147483648 2147483647 0 -1 123456 7 8 9 10 \"\r\n}\r\n");
    f.Import(out);
    EXPECT_EQ(f.t.Rows(), std::vector<std::string>{"0|" + name +
                                                   "|-2147483648|2147483647|0|-1|123456|7|8|9|10"});
  }
}

// The name and the values are reached by position, ID by name wherever it stands.
TEST(TargetProcessor, ColumnsAreReachedByPosition) {
  Fixture f;
  f.t.Exec(
      "CREATE TABLE aims (Note TEXT, Title TEXT, a INTEGER, b INTEGER, c INTEGER, d INTEGER, "
      "e INTEGER, f INTEGER, g INTEGER, h INTEGER, i INTEGER, ID INTEGER)");
  // In this table the name is column 1, the values are columns 2 to 10 and ID comes last. No
  // column but ID has its usual name, so a lookup of the name or a value by column name would
  // fail; Note stays NULL.
  f.t.table->TableName = "aims";
  f.Import(CrLf({"{", kHollin, kHollinKeep, "}"}));
  EXPECT_EQ(f.t.Rows(), (std::vector<std::string>{"NULL|Hollin|1|0|25|3|100|0|7|12|4|0",
                                                  "NULL|Hollin Keep |0|0|0|0|-2|0|0|0|123456|1"}));
  EXPECT_EQ(f.Export(), CrLf({"{", kHollin, kHollinKeep, "}"}));
}

// A bad record line fails the import, names its line, and leaves the table as it was; a line of
// blanks and quotes stores nothing.
TEST(TargetProcessor, BadLinesFailWithTheirLineAndChangeNothing) {
  // A one-word name and nine values fill positions 0 to 9. The first three lines give only nine
  // tokens: the name is empty, a value is absent, or the last value is not ended by a blank or
  // quote. The fourth has enough tokens but fails in the number conversion.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {R"(""              "  1 0 25 3 100 0 7 12 4 ")", "line 5: List index out of bounds (9)"},
      {R"("Hollin" "  1 0 25 3 100 0 7 12")", "line 5: List index out of bounds (9)"},
      {R"("Hollin" "  1 0 25 3 100 0 7 12 4)", "line 5: List index out of bounds (9)"},
      {R"("Hollin" "  1 0 25 3 +-1 0 7 12 4 ")", "line 5: '+-1' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Fixture f;
    f.t.Exec("INSERT INTO target (ID, Name) VALUES (7, 'Old')");
    EXPECT_EQ(f.ImportError({kHollin, R"(  " " "" )", c.line, kHollin}), c.error);
    // The good record before the bad line must be gone as well, leaving just the row inserted at
    // the start.
    EXPECT_EQ(f.t.Rows(),
              std::vector<std::string>{"7|Old|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL"});
    EXPECT_FALSE(f.t.table->Active());
    EXPECT_FALSE(f.t.table->Exclusive());
  }
}

}  // namespace
