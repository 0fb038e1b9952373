#include "formats/ProdDatProcessor.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "tests/processor_fixture.h"
#include "tests/test_support.h"

namespace {

using ProdDatProcessor::TProdDatProcessor;
using vorn::test::Concat;
using vorn::test::CrLf;
using vorn::test::ReadFile;
using vorn::test::RunVorn;
using vorn::test::ScratchDir;
using vorn::test::WriteFile;
using Lines = std::vector<std::string>;

const Lines kTwoRecords = {
    "{",
    R"("city" "Northgate")",
    R"("need" "Grain"           "05")",
    R"("need" "Timber"          "12")",
    R"("make" "Bread"           "3")",
    "}",
    "{",
    R"("city" "Saltmarsh")",
    R"("need" "Salt"            "00")",
    R"("make" "Brine"           "20")",
    "}",
};
const Lines kTwoRows = {"0|Northgate|Grain|5|Timber|12|NULL|NULL|Bread|3",
                        "1|Saltmarsh|Salt|0|NULL|NULL|NULL|NULL|Brine|20"};

// One block per city name, each needing one thing: a body of n records.
Lines Blocks(int n, const std::string& stem) {
  Lines out;
  for (int i = 0; i < n; ++i) {
    const std::string city = stem + std::to_string(i);
    out.insert(out.end(), {"{", R"("city" ")" + city + "\"",
                           R"("need" "Ore"             "0)" + std::to_string(i) + "\"",
                           R"("make" "Tools"           "1")", "}"});
  }
  return out;
}

struct Fixture : vorn::test::ProcessorFixture<TProdDatProcessor> {
  Fixture() : ProcessorFixture("production", &TProdDatProcessor::ProdDatFileName) {}
};

TEST(ProdDatProcessor, ExportsEachRecordAsABlock) {
  Fixture f;
  f.t.Exec(
      "INSERT INTO production VALUES (0, 'Northgate', 'Grain', 5, 'Timber', 12, '', 99, 'Bread', "
      "3),"
      "(1, 'Saltmarsh', 'Salt', 0, NULL, NULL, NULL, NULL, 'Brine', 20)");
  EXPECT_EQ(f.Export(), CrLf(kTwoRecords));
  ASSERT_EQ(f.log.entries.size(), 1u);
  EXPECT_EQ(f.log.entries[0].text, "Transfering data to external data file complited.");
  EXPECT_FALSE(f.t.table->Active());
}

TEST(ProdDatProcessor, ImportGathersTokensOverTheBlockAndNumbersFromZero) {
  Fixture f;
  f.t.Exec("INSERT INTO production (ID, City) VALUES (40, 'Old')");
  f.Import(CrLf(Concat({{"/ header", ""}, kTwoRecords})));
  EXPECT_EQ(f.t.Rows(), kTwoRows);
  EXPECT_EQ(ProdDatProcessor::ID, 2);
  EXPECT_FALSE(f.t.table->Active());
  EXPECT_FALSE(f.t.table->Exclusive());
  EXPECT_EQ(f.Export(), CrLf(Concat({{"/ header"}, kTwoRecords})));
}

TEST(ProdDatProcessor, EmptyTableExportsAnEmptyBody) {
  Fixture f;
  f.proc.FirstText->Add("/ kept by the host");
  EXPECT_EQ(f.Export(), CrLf({"/ kept by the host"}));
}

// Need values below ten get a leading zero, make values never; names of 16 characters or more
// fill the pad and the number's quote follows at once. Everything reads back as it was.
TEST(ProdDatProcessor, NumberLayoutAndLongNamesReadBack) {
  Fixture f;
  f.t.Exec(
      "INSERT INTO production VALUES "
      "(0, 'Northgate', 'Grain', 7, 'Sixteencharsname', -3, 'Seventeencharname', 0, 'Bread', 7),"
      "(1, 'Quay', NULL, NULL, NULL, NULL, NULL, NULL, 'Twentytwocharacters!!!', -12)");
  const std::string out = f.Export();
  EXPECT_EQ(out, CrLf({"{", R"("city" "Northgate")", R"("need" "Grain"           "07")",
                       R"("need" "Sixteencharsname""-3")", R"("need" "Seventeencharname""00")",
                       R"("make" "Bread"           "7")", "}", "{", R"("city" "Quay")",
                       R"("make" "Twentytwocharacters!!!""-12")", "}"}));
  f.Import(out);
  EXPECT_EQ(f.t.Rows(),
            (Lines{"0|Northgate|Grain|7|Sixteencharsname|-3|Seventeencharname|0|Bread|7",
                   "1|Quay|NULL|NULL|NULL|NULL|NULL|NULL|Twentytwocharacters!!!|-12"}));
  EXPECT_EQ(f.Export(), out);
}

TEST(ProdDatProcessor, RecordWithoutNeedsIsFourLines) {
  Fixture f;
  f.t.Exec("INSERT INTO production (ID, City, Make, MValue) VALUES (0, 'Quay', 'Fish', 4)");
  const std::string out = f.Export();
  EXPECT_EQ(out, CrLf({"{", R"("city" "Quay")", R"("make" "Fish"            "4")", "}"}));
  f.Import(out);
  EXPECT_EQ(f.t.Rows(), Lines{"0|Quay|NULL|NULL|NULL|NULL|NULL|NULL|Fish|4"});
}

// Six closing lines keep the body open (a comment between blocks is dropped, the next block still
// read); the seventh ends it, and an eighth block is trailer text, written back as it was.
TEST(ProdDatProcessor, SeventhCloseEndsTheBodyAndTheTrailerSurvives) {
  ScratchDir dir;
  const Lines body = Concat({Blocks(6, "Town"), {"/ dropped inside the body"}, Blocks(1, "Last")});
  const Lines trailer = {"", "/ trailer", "{", R"("city" "Eighth")", "}"};
  const std::string file = CrLf(Concat({{"/ production data"}, body, trailer}));
  {
    Fixture f;
    f.Import(file);
    const Lines rows = f.t.Rows();
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[5], "5|Town5|Ore|5|NULL|NULL|NULL|NULL|Tools|1");
    EXPECT_EQ(rows[6], "6|Last0|Ore|0|NULL|NULL|NULL|NULL|Tools|1");
    std::vector<std::string> second(f.proc.SecondText->begin(), f.proc.SecondText->end());
    EXPECT_EQ(second, trailer);
  }
  // The same file through the command line, in two runs.
  const Lines clean =
      Concat({{"/ production data"}, Blocks(6, "Town"), Blocks(1, "Last"), trailer});
  WriteFile(dir.Path("PROD.DAT"), CrLf(clean));
  ASSERT_EQ(RunVorn({"import", "production", "PROD.DAT", "--db", "p.db"}, dir.Path("")).exit_code,
            0);
  const auto r = RunVorn({"export", "production", "OUT.DAT", "--db", "p.db"}, dir.Path(""));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), CrLf(clean));
}

TEST(ProdDatProcessor, IllustrationAndExampleRoundTripThroughTheCommandLine) {
  ScratchDir dir;
  const std::string illustration = CrLf(Concat({{"/ two cities"}, kTwoRecords}));
  WriteFile(dir.Path("TWO.DAT"), illustration);
  WriteFile(dir.Path("PROD.DAT"), ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/PROD.DAT"));
  for (const char* name : {"TWO.DAT", "PROD.DAT"}) {
    SCOPED_TRACE(name);
    const std::string before = ReadFile(dir.Path(name));
    // A database of its own for each file, to which its table is bound.
    const std::string db = std::string(name) + ".sqlite";
    auto r = RunVorn({"import", "production", name, "--db", db}, dir.Path(""));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Transfering data to database complited.\n");
    r = RunVorn({"export", "production", name, "--db", db}, dir.Path(""));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.Path(name)), before);
  }
}

// Once a record is complete, the flag stays on: a line before the next "{" is a record alone.
TEST(ProdDatProcessor, LineBetweenBlocksIsARecordOfItsOwn) {
  Fixture f;
  f.Import(CrLf(Concat({Lines(kTwoRecords.begin(), kTwoRecords.begin() + 6),
                        {R"("city" "Lone" "make" "Ore" "4")"},
                        Lines(kTwoRecords.begin() + 6, kTwoRecords.end())})));
  EXPECT_EQ(f.t.Rows(), (Lines{kTwoRows[0], "1|Lone|NULL|NULL|NULL|NULL|NULL|NULL|Ore|4",
                               "2|Saltmarsh|Salt|0|NULL|NULL|NULL|NULL|Brine|20"}));
}

// The keyword loop stops after a fourth need, which a table with Need4 stores; tokens after the
// make group are ignored.
TEST(ProdDatProcessor, FourthNeedEndsTheRecordAndLaterTokensAreIgnored) {
  Fixture f;
  f.t.Exec("ALTER TABLE production ADD COLUMN Need4 TEXT");
  f.t.Exec("ALTER TABLE production ADD COLUMN Value4 INTEGER");
  f.Import(CrLf({"{", R"("city" "A")", R"("need" "W" "1")", R"("need" "X" "2")",
                 R"("need" "Y" "3")", R"("need" "Z" "4")", R"("make" "M" "5")", "}", "{",
                 R"("city" "B")", R"("make" "N" "6")", R"("extra" "words" "x")", "}"}));
  EXPECT_EQ(f.t.Rows(), (Lines{"0|A|W|1|X|2|Y|3|NULL|NULL|Z|4",
                               "1|B|NULL|NULL|NULL|NULL|NULL|NULL|N|6|NULL|NULL"}));
}

struct BadBlock {
  Lines lines;  // the second block of the body
  const char* error;
  int line;  // file line the error names: the block's "}"
};

// A bad block fails the import with its own "}" line and leaves the table as it was. A keyword
// that is not need or make, whatever puts it there, ends the import instead of looping.
TEST(ProdDatProcessor, BadBlocksFailWithTheirLineAndChangeNothing) {
  const BadBlock cases[] = {
      {{"{", R"("city" "A")", R"("Need" "Grain" "05")", R"("make" "B" "1")", "}"},
       "'Need' is not a need or make keyword",
       12},
      {{"{", R"("city" "A")", R"("MAKE" "B" "1")", "}"},
       "'MAKE' is not a need or make keyword",
       11},
      {{"{", R"("city" "New Haven")", R"("make" "B" "1")", "}"},
       "'Haven' is not a need or make keyword",
       11},
      {{"{", R"("city" "")", R"("make" "B" "1")", "}"}, "'B' is not a need or make keyword", 11},
      {{"{", R"("city" "A")", R"("sell" "B" "1")", "}"},
       "'sell' is not a need or make keyword",
       11},
      {{"{", R"("city" "A")", R"("need" "Grain" "x5")", R"("make" "B" "1")", "}"},
       "'x5' is not a valid integer value",
       12},
      {{"{", R"("city" "A")", R"("need" "Grain" "05")", "}"}, "List index out of bounds (5)", 11},
      {{"{", R"("city" "A")", R"("make" "" "1")", "}"}, "List index out of bounds (4)", 11},
      {{"{", R"("town" "A")", R"("make" "B" "1")", "}"}, "'town' is not the city keyword", 11},
      // A keyword naming another column would fill that column and leave the city empty.
      {{"{", R"("Make" "A")", R"("make" "B" "1")", "}"}, "'Make' is not the city keyword", 11},
  };
  for (const BadBlock& c : cases) {
    SCOPED_TRACE(c.error);
    Fixture f;
    f.t.Exec("INSERT INTO production (ID, City) VALUES (7, 'Old')");
    try {
      f.Import(CrLf(Concat({{"/ h"},
                            Lines(kTwoRecords.begin(), kTwoRecords.begin() + 6),
                            c.lines,
                            Lines(kTwoRecords.begin() + 6, kTwoRecords.end())})));
      FAIL() << "no error";
    } catch (const vorn::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_EQ(e.Path(), f.dir.Path("in.dat"));
    }
    EXPECT_EQ(f.t.Rows(), Lines{"7|Old|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL"});
    EXPECT_FALSE(f.t.table->Active());
    EXPECT_FALSE(f.t.table->Exclusive());
  }
}

// Tokens an import collected without storing them, and a token it was still building, do not
// lead the next import: neither after a body that ends inside a block nor after a failure.
TEST(ProdDatProcessor, NothingLeaksIntoTheNextImport) {
  Fixture f;
  f.Import(CrLf(Concat({Lines(kTwoRecords.begin(), kTwoRecords.begin() + 6),
                        {"{", R"("city" "Dangling" "need" half)"}})));
  EXPECT_EQ(f.t.Rows(), Lines{kTwoRows[0]});
  f.Import(CrLf(kTwoRecords));
  EXPECT_EQ(f.t.Rows(), kTwoRows);

  EXPECT_THROW(f.Import(CrLf({"{", R"("city" "A")", R"("need" "Grain" "x")", "}"})),
               vorn::EConvertError);
  f.Import(CrLf(kTwoRecords));
  EXPECT_EQ(f.t.Rows(), kTwoRows);
}

TEST(ProdDatProcessor, CommandsRefuseABadFileName) {
  Fixture f;
  f.proc.ProdDatFileName = f.dir.Path("missing.dat");
  f.proc.ProcessTextFile();
  f.proc.ProdDatFileName = "";
  f.proc.ProcessDataBase();
  ASSERT_EQ(f.log.entries.size(), 2u);
  EXPECT_EQ(f.log.entries[0].text, "Wrong data file name!");
  EXPECT_EQ(f.log.entries[1].text, "Wrong data file name");
}

}  // namespace
