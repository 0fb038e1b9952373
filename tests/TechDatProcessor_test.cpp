#include "formats/TechDatProcessor.h"

#include <gtest/gtest.h>

#include "tests/processor_fixture.h"

namespace {

using TechDatProcessor::TTechDatProcessor;
using vorn::test::CrLf;

struct Fixture : vorn::test::ProcessorFixture<TTechDatProcessor> {
  Fixture() : ProcessorFixture("tech", &TTechDatProcessor::TechDatFileName) {}
};

// clang-format off
const std::string kSmelting =
    R"(   "name" "Smelting"                     "stats" "     1     0     0    25     3   100     2"  "extra" "faster ore")";
const std::string kDeepDrilling =
    R"(   "name" "Deep Drilling"                "stats" "     2     1     0    40    12   350     0"  "extra" "")";
// As an import stores the two-word name: with a blank after each word.
const std::string kDeepDrillingStored =
    R"(   "name" "Deep Drilling "               "stats" "     2     1     0    40    12   350     0"  "extra" "")";
// clang-format on

TEST(TechDatProcessor, ExportsTheTableAsFixedWidthLines) {
  Fixture f;
  f.t.Exec(
      "INSERT INTO tech VALUES (0, 'Smelting', 1, 0, 0, 25, 3, 100, 2, 'faster ore'),"
      "(1, 'Deep Drilling', 2, 1, 0, 40, 12, 350, 0, NULL)");
  EXPECT_EQ(f.Export(), CrLf({"{", kSmelting, kDeepDrilling, "}"}));
  ASSERT_EQ(f.log.entries.size(), 1u);
  EXPECT_EQ(f.log.entries[0].text, "Transfering data to external data file complited.");
  EXPECT_FALSE(f.t.table->Active());
}

TEST(TechDatProcessor, ImportNumbersTheRecordsAndTheExportWritesThemBack) {
  Fixture f;
  f.t.Exec("INSERT INTO tech (ID, Name) VALUES (40, 'Old')");
  f.Import(CrLf({"/ technologies", "{", kSmelting, kDeepDrilling, "}", "", "/ end"}));
  EXPECT_EQ(f.t.Rows(), (std::vector<std::string>{"0|Smelting|1|0|0|25|3|100|2|faster ore",
                                                  "1|Deep Drilling |2|1|0|40|12|350|0|"}));
  EXPECT_EQ(TechDatProcessor::ID, 2);
  EXPECT_EQ(TechDatProcessor::Extra, "");
  EXPECT_FALSE(f.t.table->Active());
  EXPECT_FALSE(f.t.table->Exclusive());
  EXPECT_EQ(f.Export(),
            CrLf({"/ technologies", "{", kSmelting, kDeepDrillingStored, "}", "", "/ end"}));
}

TEST(TechDatProcessor, CommandLineRoundTripIsStableAfterTheFirstImport) {
  vorn::test::ScratchDir dir;
  const std::string file =
      CrLf({"/ technologies", "{", kSmelting, kDeepDrilling, "}", "", "/ end"});
  const std::string once = vorn::test::CommandLineCycle(dir, "tech", file);
  EXPECT_EQ(once, CrLf({"/ technologies", "{", kSmelting, kDeepDrillingStored, "}", "", "/ end"}));
  EXPECT_EQ(vorn::test::CommandLineCycle(dir, "tech", once), once);
}

TEST(TechDatProcessor, ExampleFileRoundTripsByteForByte) {
  vorn::test::ScratchDir dir;
  const std::string example = vorn::test::ExampleFile("TECH.DAT");
  EXPECT_EQ(vorn::test::CommandLineCycle(dir, "tech", example), example);
}

struct LineCase {
  const char* line;
  const char* row;
};

// What one body line stores: the free text between the quotes after the keyword extra, the name's
// words each followed by a blank, and the seven values.
TEST(TechDatProcessor, ImportSplitsNameValuesAndFreeText) {
  const LineCase cases[] = {
      {R"(   "name" "Smelting" "stats" "007 -5 0 25 3 100 2"  "extra"   "  keeps  its  blanks  ")",
       "0|Smelting|7|-5|0|25|3|100|2|  keeps  its  blanks  "},
      {R"(   "name" "Smelting" "stats" "1 2 3 4 5 6 7"  "extra" "say "hi" twice")",
       "0|Smelting|1|2|3|4|5|6|7|say hi twice"},
      {R"(   "name" "Smelting" "stats" "1 2 3 4 5 6 7"  "extra" skipped "text")",
       "0|Smelting|1|2|3|4|5|6|7|text"},
      {R"(   "name" "Smelting" "stats" "1 2 3 4 5 6 7")", "0|Smelting|1|2|3|4|5|6|7|"},
      // Only the lower-case keyword starts the free text; other spellings are name words.
      {R"(   "name" "Extra  EXTRA Drills" "stats" "1 2 3 4 5 6 7"  "extra" "x")",
       "0|Extra EXTRA Drills |1|2|3|4|5|6|7|x"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    Fixture f;
    f.Import(CrLf({"{", c.line, "}"}));
    EXPECT_EQ(f.t.Rows(), std::vector<std::string>{c.row});
  }
}

// The pad ends at column 41; a longer name pushes the stats opening right, and the line still
// reads back.
TEST(TechDatProcessor, NamesAtAndPastThePadReadBack) {
  const struct {
    size_t length;
    size_t stats_at;
  } cases[] = {{28, 41}, {29, 41}, {30, 42}, {45, 57}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Fixture f;
    const std::string row = "0|" + std::string(c.length, 'n') + "|1|2|3|4|5|6|7|x";
    f.t.Exec("INSERT INTO tech VALUES (0, '" + std::string(c.length, 'n') +
             "', 1, 2, 3, 4, 5, 6, 7, 'x')");
    const std::string out = f.Export();
    EXPECT_EQ(out.find("\"stats\""), 3 + c.stats_at);  // after "{" CR LF
    f.Import(out);
    EXPECT_EQ(f.t.Rows(), std::vector<std::string>{row});
  }
}

// A value of six or more characters keeps one blank before it, so that it reads back.
TEST(TechDatProcessor, WideValuesStayApartAndReadBack) {
  Fixture f;
  f.t.Exec(
      "INSERT INTO tech VALUES (0, 'Deep Drilling ', 123456, -12345, 99999, -123456, 0, 1000000, "
      "-2147483648, '')");
  const std::string out = f.Export();
  EXPECT_EQ(
      out,
      CrLf(
          {"{",
           R"(   "name" "Deep Drilling "               "stats" "123456 -12345 99999 -123456     0 1000000 -2147483648"  "extra" "")",
           "}"}));
  f.Import(out);
  EXPECT_EQ(f.t.Rows(), std::vector<std::string>{
                            "0|Deep Drilling |123456|-12345|99999|-123456|0|1000000|-2147483648|"});
}

struct BadLine {
  const char* line;
  const char* error;
};

// A bad record line fails the import, names its line, and leaves the table as it was.
TEST(TechDatProcessor, BadLinesFailWithTheirLineAndChangeNothing) {
  const BadLine cases[] = {
      {R"(   "name" "" "stats" "1 2 3 4 5 6 7"  "extra" "")",
       "line 4: List index out of bounds (9)"},
      {R"(   "name" "A" "stats" "1 2 x 4 5 6 7"  "extra" "")",
       "line 4: 'x' is not a valid integer value"},
      {R"(   "name" "A" "stats" "1 2 3 4 5 6 7)", "line 4: List index out of bounds (9)"},
      // A token EXTRA is no keyword: the line has two tokens too many.
      {R"(   "name" "A" "stats" "1 2 3 4 5 6 7"  "EXTRA" "x")",
       "line 4: 'EXTRA' is not a valid integer value"},
      // A name word that is the keyword starts the free text early.
      {R"(   "name" "extra Drills" "stats" "1 2 3 4 5 6 7")",
       "line 4: List index out of bounds (1)"},
      {"{ nested", "line 4: List index out of bounds (1)"},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.line);
    Fixture f;
    f.t.Exec("INSERT INTO tech (ID, Name) VALUES (7, 'Old')");
    EXPECT_EQ(f.ImportError({kSmelting, c.line, kSmelting}), c.error);
    EXPECT_EQ(f.t.Rows(),
              std::vector<std::string>{"7|Old|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL"});
    EXPECT_FALSE(f.t.table->Active());
    EXPECT_FALSE(f.t.table->Exclusive());
  }
}

// The free text of a line that failed to store must not lead the next import's first free text.
TEST(TechDatProcessor, ExtraIsEmptiedWhenAnImportStarts) {
  Fixture f;
  EXPECT_EQ(f.ImportError({R"(   "name" "A" "stats" "1 2 x 4 5 6 7"  "extra" "left over")"}),
            "line 3: 'x' is not a valid integer value");
  f.Import(CrLf({"{", kSmelting, "}"}));
  EXPECT_EQ(f.t.Rows(), std::vector<std::string>{"0|Smelting|1|0|0|25|3|100|2|faster ore"});
}

TEST(TechDatProcessor, CommandsRefuseABadFileName) {
  Fixture f;
  f.proc.TechDatFileName = f.dir.Path("missing.dat");
  f.proc.ProcessTextFile();
  f.proc.TechDatFileName = "";
  f.proc.ProcessDataBase();
  ASSERT_EQ(f.log.entries.size(), 2u);
  EXPECT_EQ(f.log.entries[0].text, "Wrong data file name!");
  EXPECT_EQ(f.log.entries[1].text, "Wrong data file name");
}

}  // namespace
