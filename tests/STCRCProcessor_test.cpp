#include "formats/STCRCProcessor.h"

#include <gtest/gtest.h>

#include "tests/processor_fixture.h"

namespace {

using STCRCProcessor::TSTCRCProcessor;
using vorn::test::CrLf;

struct Fixture : vorn::test::ProcessorFixture<TSTCRCProcessor> {
  Fixture() : ProcessorFixture("stcrc", &TSTCRCProcessor::STCRCFileName) {}
};

const std::string kBrell = R"("Brell"            "        1    20   300  4000     5  ")";
const std::string kBrellGate = R"("Brell Gate "      "        0     0    12    -1   250  ")";
const std::string kLong = R"("Oskarimbelhaventor""        7     0     7     0 99999  ")";

TEST(STCRCProcessor, ExportsTheTableAsFixedWidthLines) {
  Fixture f;
  f.t.Exec(
      "INSERT INTO stcrc VALUES (0, 'Brell', 1, 20, 300, 4000, 5), (1, 'Brell Gate ', 0, 0, 12, "
      "-1, 250), (2, 'Oskarimbelhaventor', 7, 0, 7, 0, 99999)");
  EXPECT_EQ(f.Export(), CrLf({"{", kBrell, kBrellGate, kLong, "}"}));
  ASSERT_EQ(f.log.entries.size(), 1u);
  EXPECT_EQ(f.log.entries[0].text, "Transfering data to external data file complited.");
  EXPECT_FALSE(f.t.table->Active());
}

// Every token before the last five is a name word, stored with a blank after it; a second round
// trip keeps the name as it is.
TEST(STCRCProcessor, ImportNumbersTheRecordsAndStoresNamesOfSeveralWords) {
  Fixture f;
  f.t.Exec("INSERT INTO stcrc (ID, Name) VALUES (40, 'Old')");
  f.Import(CrLf({"/ h", "{", kBrell, R"("Brell   Gate"  "  0 0 12 -1 250")", kLong,
                 R"("Far  North  Harbour  Gate" "  1 2 3 4 5  ")", "}", "/ t"}));
  const std::vector<std::string> rows = {"0|Brell|1|20|300|4000|5", "1|Brell Gate |0|0|12|-1|250",
                                         "2|Oskarimbelhaventor|7|0|7|0|99999",
                                         "3|Far North Harbour Gate |1|2|3|4|5"};
  EXPECT_EQ(f.t.Rows(), rows);
  EXPECT_EQ(STCRCProcessor::ID, 4);
  EXPECT_FALSE(f.t.table->Exclusive());
  const std::string once = f.Export();
  EXPECT_EQ(once, CrLf({"/ h", "{", kBrell, kBrellGate, kLong,
                        R"("Far North Harbour Gate ""        1     2     3     4     5  ")", "}",
                        "/ t"}));
  f.Import(once);
  EXPECT_EQ(f.t.Rows(), rows);
  EXPECT_EQ(f.Export(), once);
}

TEST(STCRCProcessor, CommandLineRoundTripIsByteExact) {
  vorn::test::ScratchDir dir;
  const std::string file = CrLf({"/ stcrc", "{", kBrell, kBrellGate, kLong, "}", "", "/ end"});
  const std::string once = vorn::test::CommandLineCycle(dir, "stcrc", file);
  EXPECT_EQ(once, file);
  EXPECT_EQ(vorn::test::CommandLineCycle(dir, "stcrc", once), once);
}

TEST(STCRCProcessor, ExampleFileRoundTripsByteForByte) {
  vorn::test::ScratchDir dir;
  const std::string example = vorn::test::ExampleFile("STCRC.DAT");
  EXPECT_EQ(vorn::test::CommandLineCycle(dir, "stcrc", example), example);
}

// The fill ends at column 19; a longer name pushes the values right, and the line still reads
// back.
TEST(STCRCProcessor, NamesAtAndPastTheFillReadBack) {
  const struct {
    size_t length;
    size_t values_at;
  } cases[] = {{15, 19}, {16, 19}, {17, 19}, {18, 20}, {30, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Fixture f;
    const std::string name(c.length, 'n');
    f.t.Exec("INSERT INTO stcrc VALUES (0, '" + name + "', 1, 2, 3, 4, 5)");
    const std::string out = f.Export();
    EXPECT_EQ(out.substr(3 + c.values_at, 4), "\"   ");  // after "{" CR LF
    f.Import(out);
    EXPECT_EQ(f.t.Rows(), std::vector<std::string>{"0|" + name + "|1|2|3|4|5"});
  }
}

// A value of six or more characters keeps one blank before it, so that it reads back; the first
// one follows the opening's blanks.
TEST(STCRCProcessor, WideValuesStayApartAndReadBack) {
  Fixture f;
  f.t.Exec(
      "INSERT INTO stcrc VALUES (0, 'Brell Gate ', 1000000, -12345, 123456, 99999, -2147483648)");
  const std::string out = f.Export();
  EXPECT_EQ(out, CrLf({"{", R"("Brell Gate "      "   1000000 -12345 123456 99999 -2147483648  ")",
                       "}"}));
  f.Import(out);
  EXPECT_EQ(f.t.Rows(),
            std::vector<std::string>{"0|Brell Gate |1000000|-12345|123456|99999|-2147483648"});
}

// The name and the values are reached by position, ID by name wherever it stands.
TEST(STCRCProcessor, ColumnsAreReachedByPosition) {
  Fixture f;
  f.t.Exec(
      "CREATE TABLE gates (Note TEXT, Title TEXT, a INTEGER, b INTEGER, c INTEGER, d INTEGER, "
      "e INTEGER, ID INTEGER)");
  f.t.table->TableName = "gates";
  f.Import(CrLf({"{", kBrell, kBrellGate, "}"}));
  EXPECT_EQ(f.t.Rows(), (std::vector<std::string>{"NULL|Brell|1|20|300|4000|5|0",
                                                  "NULL|Brell Gate |0|0|12|-1|250|1"}));
  EXPECT_EQ(f.Export(), CrLf({"{", kBrell, kBrellGate, "}"}));
}

// A bad record line fails the import, names its line, and leaves the table as it was; a line of
// blanks and quotes stores nothing.
TEST(STCRCProcessor, BadLinesFailWithTheirLineAndChangeNothing) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {R"(""                 "        1    20   300  4000     5  ")",
       "line 5: List index out of bounds (5)"},
      {R"("Brell" "  1 20 300 4000")", "line 5: List index out of bounds (5)"},
      {R"("Brell" "  1 20 x 4000 5")", "line 5: 'x' is not a valid integer value"},
      // Two values run together: every value is read one token early, from the name's last word.
      {R"("Brell Gate "      "        0     0    12    -1123456  ")",
       "line 5: 'Gate' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Fixture f;
    f.t.Exec("INSERT INTO stcrc (ID, Name) VALUES (7, 'Old')");
    EXPECT_EQ(f.ImportError({kBrell, R"(  " " "" )", c.line, kBrell}), c.error);
    EXPECT_EQ(f.t.Rows(), std::vector<std::string>{"7|Old|NULL|NULL|NULL|NULL|NULL"});
    EXPECT_FALSE(f.t.table->Active());
    EXPECT_FALSE(f.t.table->Exclusive());
  }
}

}  // namespace
