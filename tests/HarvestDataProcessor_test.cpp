#include "formats/HarvestDataProcessor.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "tests/processor_fixture.h"
#include "tests/test_support.h"

namespace {

using HarvestDataProcessor::THarvestDataProcessor;
using vorn::test::Concat;
using vorn::test::CrLf;
using vorn::test::ReadFile;
using vorn::test::RunVorn;
using vorn::test::ScratchDir;
using vorn::test::WriteFile;
using Lines = std::vector<std::string>;

const Lines kTwoGroups = {
    R"({ "Nadir Gap")",
    R"(   "Orla"           "Kiro"  "25"   "Mato"   "7"    "Ves" "120" "@")",
    R"(   "Pell"           "Kiro"   "3"    "Lun""1500" "@")",
    R"(   "Quen"           "Mato"  "40" "@")",
    R"(   "Ros"             "Ves"  "12"   "Kiro"   "0"   "Mato"  "-5" "@")",
    R"(   "Sima"            "Lun"   "9"    "Ves"  "60" "@")",
    "}",
    R"({ "Osk")",
    R"(   "Tarn"           "Kiro"   "2"   "Mato"   "2"    "Ves"   "2" "@")",
    R"(   "Ulo"         "Yaxxoberan"  "14" "@")",
    R"(   "Vey"            "Mato" "300"    "Lun"   "8" "@")",
    R"(   "Wick"            "Ves"   "1" "@")",
    R"(   "Xan"            "Kiro"  "75"    "Lun"   "4"   "Mato"   "6" "@")",
    "}",
};
// The rows the two groups import as: Pell's third pair has moved up into the second.
const Lines kTwoGroupRows = {
    "0|Nadir Gap|Orla|Kiro|25|Mato|7|Ves|120",      "1|Nadir Gap|Pell|Kiro|3|Lun|1500|NULL|NULL",
    "2|Nadir Gap|Quen|Mato|40|NULL|NULL|NULL|NULL", "3|Nadir Gap|Ros|Ves|12|Kiro|0|Mato|-5",
    "4|Nadir Gap|Sima|Lun|9|Ves|60|NULL|NULL",      "5|Osk|Tarn|Kiro|2|Mato|2|Ves|2",
    "6|Osk|Ulo|Yaxxoberan|14|NULL|NULL|NULL|NULL",  "7|Osk|Vey|Mato|300|Lun|8|NULL|NULL",
    "8|Osk|Wick|Ves|1|NULL|NULL|NULL|NULL",         "9|Osk|Xan|Kiro|75|Lun|4|Mato|6",
};

// n groups of five planets each, the hexes named stem0, stem1, ...
Lines Groups(int n, const std::string& stem) {
  Lines out;
  for (int g = 0; g < n; ++g) {
    out.push_back("{ \"" + stem + std::to_string(g) + "\"");
    for (int p = 0; p < 5; ++p) {
      std::string line = "   \"P" + std::to_string(g * 5 + p) + "\"";
      line.resize(17, ' ');
      out.push_back(line + R"(   "Kiro"   "1"    "Lun"  "-2" "@")");
    }
    out.push_back("}");
  }
  return out;
}

struct Fixture : vorn::test::ProcessorFixture<THarvestDataProcessor> {
  Fixture() : ProcessorFixture("harvest", &THarvestDataProcessor::HarvestDatFileName) {}
  std::vector<std::string> Trailer() const {
    return {proc.SecondText->begin(), proc.SecondText->end()};
  }
};

TEST(HarvestDataProcessor, ExportsGroupsOfFive) {
  Fixture f;
  f.t.Exec(
      "INSERT INTO harvest VALUES "
      "(0, 'Nadir Gap', 'Orla', 'Kiro', 25, 'Mato', 7, 'Ves', 120),"
      "(1, 'Nadir Gap', 'Pell', 'Kiro', 3, '', 44, 'Lun', 1500),"
      "(2, 'Nadir Gap', 'Quen', 'Mato', 40, NULL, NULL, NULL, NULL),"
      "(3, 'Nadir Gap', 'Ros', 'Ves', 12, 'Kiro', 0, 'Mato', -5),"
      "(4, 'Nadir Gap', 'Sima', 'Lun', 9, 'Ves', 60, ' ', 3),"
      "(5, 'Osk', 'Tarn', 'Kiro', 2, 'Mato', 2, 'Ves', 2),"
      "(6, 'Elsewhere', 'Ulo', 'Yaxxoberan', 14, NULL, NULL, NULL, NULL),"
      "(7, 'Osk', 'Vey', 'Mato', 300, 'Lun', 8, NULL, NULL),"
      "(8, 'Osk', 'Wick', 'Ves', 1, NULL, NULL, NULL, NULL),"
      "(9, 'Osk', 'Xan', 'Kiro', 75, 'Lun', 4, 'Mato', 6)");
  EXPECT_EQ(f.Export(), CrLf(kTwoGroups));
  ASSERT_EQ(f.log.entries.size(), 1u);
  EXPECT_EQ(f.log.entries[0].text, "Transfering data to external data file complited.");
  EXPECT_FALSE(f.t.table->Active());
}

TEST(HarvestDataProcessor, ImportCopiesTheHexNameAndNumbersPlanetLines) {
  Fixture f;
  f.t.Exec("INSERT INTO harvest (ID, HexName) VALUES (40, 'Old')");
  f.Import(CrLf(Concat({{"/ header", ""}, kTwoGroups})));
  EXPECT_EQ(f.t.Rows(), kTwoGroupRows);
  EXPECT_EQ(HarvestDataProcessor::ID, 10);
  EXPECT_FALSE(f.t.table->Active());
  EXPECT_FALSE(f.t.table->Exclusive());
  EXPECT_EQ(f.Export(), CrLf(Concat({{"/ header"}, kTwoGroups})));
}

TEST(HarvestDataProcessor, IllustrationAndExampleRoundTripThroughTheCommandLine) {
  ScratchDir dir;
  WriteFile(dir.Path("TWO.DAT"), CrLf(Concat({{"/ two hexes"}, kTwoGroups})));
  WriteFile(dir.Path("HARVEST.DAT"),
            ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/HARVEST.DAT"));
  for (const char* name : {"TWO.DAT", "HARVEST.DAT"}) {
    SCOPED_TRACE(name);
    const std::string before = ReadFile(dir.Path(name));
    // A database of its own for each file, to which its table is bound.
    const std::string db = std::string(name) + ".sqlite";
    auto r = RunVorn({"import", "harvest", name, "--db", db}, dir.Path(""));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Transfering data to database complited.\n");
    r = RunVorn({"export", "harvest", name, "--db", db}, dir.Path(""));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.Path(name)), before);
  }
}

TEST(HarvestDataProcessor, EmptyTableExportsAnEmptyBody) {
  Fixture f;
  f.proc.FirstText->Add("/ kept by the host");
  EXPECT_EQ(f.Export(), CrLf({"/ kept by the host"}));
}

// The body ends with the eleventh closing line: a twelfth group is trailer text, not records, and
// goes back out unchanged after the rebuilt body.
TEST(HarvestDataProcessor, EleventhCloseEndsTheBodyAndTheTrailerSurvives) {
  ScratchDir dir;
  const Lines trailer = Concat({{"", "/ trailer"}, Groups(1, "Twelfth")});
  const std::string file = CrLf(Concat({{"/ harvest data"}, Groups(11, "Hex"), trailer}));
  {
    Fixture f;
    f.Import(file);
    const Lines rows = f.t.Rows();
    ASSERT_EQ(rows.size(), 55u);
    EXPECT_EQ(rows[54], "54|Hex10|P54|Kiro|1|Lun|-2|NULL|NULL");
    EXPECT_EQ(f.Trailer(), trailer);
  }
  WriteFile(dir.Path("HARVEST.DAT"), file);
  ASSERT_EQ(RunVorn({"import", "harvest", "HARVEST.DAT", "--db", "h.db"}, dir.Path("")).exit_code,
            0);
  const auto r = RunVorn({"export", "harvest", "OUT.DAT", "--db", "h.db"}, dir.Path(""));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), file);
}

// Groups are cut by count and named after their first record. A last group of fewer than five is
// closed as well, so a body of eleven groups still ends before the trailer on the next import.
TEST(HarvestDataProcessor, LastShortGroupIsClosedAndTheTrailerStaysOut) {
  Fixture f;
  f.t.Exec(
      "INSERT INTO harvest (ID, HexName, PlanetName, Res1, Amount1) VALUES "
      "(0, 'A', 'P0', 'Kiro', 1), (1, 'A', 'P1', 'Kiro', 1), (2, 'B', 'P2', 'Kiro', 1),"
      "(3, 'B', 'P3', 'Kiro', 1), (4, 'B', 'P4', 'Kiro', 1), (5, 'C', 'P5', 'Kiro', 1),"
      "(6, 'D', 'P6', 'Kiro', 1)");
  const std::string seven =
      CrLf({R"({ "A")", R"(   "P0"             "Kiro"   "1" "@")",
            R"(   "P1"             "Kiro"   "1" "@")", R"(   "P2"             "Kiro"   "1" "@")",
            R"(   "P3"             "Kiro"   "1" "@")", R"(   "P4"             "Kiro"   "1" "@")",
            "}", R"({ "C")", R"(   "P5"             "Kiro"   "1" "@")",
            R"(   "P6"             "Kiro"   "1" "@")", "}"});
  EXPECT_EQ(f.Export(), seven);
  EXPECT_EQ(f.Export(), seven) << "every export counts its groups from zero";

  // Ten full groups and one of three, with a trailer.
  f.Import(CrLf(Concat({Groups(11, "Hex"), {"/ trailer", "last line"}})));
  f.t.Exec("DELETE FROM harvest WHERE ID >= 53");
  const std::string out = f.Export();
  f.Import(out);
  EXPECT_EQ(f.t.Rows().size(), 53u);
  EXPECT_EQ(f.Trailer(), (Lines{"/ trailer", "last line"}));
  EXPECT_EQ(f.Export(), out);
}

// Pairs with an empty or blank text are left out with their integer; the later pairs move up on
// the next import. A text of seven or more characters and an integer of four or more get no
// blank before them and still split apart.
TEST(HarvestDataProcessor, PairLayoutAndSkippedPairs) {
  Fixture f;
  f.t.Exec(
      "INSERT INTO harvest VALUES "
      "(0, 'H', 'Orla', '', 5, ' ', 6, 'Ves', 7),"
      "(1, 'H', 'Pell', '  ', 12, 'Mato', -1, NULL, 9),"
      "(2, 'H', 'Twelve_chars', 'Yaxxoberan', -120, 'Sevench', 1234, 'Kiro', -99),"
      "(3, 'H', 'Thirteenchars', 'Kiro', 0, NULL, NULL, NULL, NULL)");
  const std::string out = f.Export();
  EXPECT_EQ(out, CrLf({R"({ "H")", R"(   "Orla"            "Ves"   "7" "@")",
                       R"(   "Pell"           "Mato"  "-1" "@")",
                       R"(   "Twelve_chars""Yaxxoberan""-120""Sevench""1234"   "Kiro" "-99" "@")",
                       R"(   "Thirteenchars"   "Kiro"   "0" "@")", "}"}));
  f.Import(out);
  EXPECT_EQ(f.t.Rows(),
            (Lines{"0|H|Orla|Ves|7|NULL|NULL|NULL|NULL", "1|H|Pell|Mato|-1|NULL|NULL|NULL|NULL",
                   "2|H|Twelve_chars|Yaxxoberan|-120|Sevench|1234|Kiro|-99",
                   "3|H|Thirteenchars|Kiro|0|NULL|NULL|NULL|NULL"}));
}

// A planet whose pairs are all left out is written as its name alone, and read back as it.
TEST(HarvestDataProcessor, PlanetWithoutPairsSurvives) {
  Fixture f;
  f.t.Exec("INSERT INTO harvest (ID, HexName, PlanetName, Res1) VALUES (0, 'H', 'Zed', ' ')");
  const std::string out = f.Export();
  EXPECT_EQ(out, CrLf({R"({ "H")", R"(   "Zed"          "@")", "}"}));
  f.Import(out);
  EXPECT_EQ(f.t.Rows(), Lines{"0|H|Zed|NULL|NULL|NULL|NULL|NULL|NULL"});
  EXPECT_EQ(f.Export(), out);
}

struct HexCase {
  const char* header;
  const char* hex_name;
};

// The hex name is every character of the header line but quotes and braces, without the blanks
// in front; inner and trailing blanks stay and go back out.
TEST(HarvestDataProcessor, HexNames) {
  const HexCase cases[] = {
      {R"({ "Nadir Gap")", "Nadir Gap"},
      {R"({ "Two  inner  ")", "Two  inner  "},
      {R"({"Tight")", "Tight"},
      {R"({    "  Far")", "Far"},
      {R"({ "Tail" after)", "Tail after"},
      {R"({ "a{b"c")", "abc"},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.header);
    Fixture f;
    f.Import(CrLf({c.header, R"(   "P"  "Kiro" "1" "@")", "}"}));
    EXPECT_EQ(f.t.Rows(), Lines{"0|" + std::string(c.hex_name) + "|P|Kiro|1|NULL|NULL|NULL|NULL"});
    EXPECT_EQ(f.Export(), CrLf({"{ \"" + std::string(c.hex_name) + "\"",
                                R"(   "P"              "Kiro"   "1" "@")", "}"}));
  }
}

// Lines that hold no planet store nothing and take no ID: a closing line with something after
// its brace among them. Characters after a line's last delimiter are dropped.
TEST(HarvestDataProcessor, OnlyPlanetLinesTakeAnId) {
  Fixture f;
  f.Import(CrLf({R"({ "A")", R"(   "P0" "Kiro" "1" "@")", R"(} )", R"({ "B")", R"(  "@" "")",
                 R"(   "P1" "Kiro" "2" "@"dropped)", R"(}"x")"}));
  EXPECT_EQ(f.t.Rows(),
            (Lines{"0|A|P0|Kiro|1|NULL|NULL|NULL|NULL", "1|B|P1|Kiro|2|NULL|NULL|NULL|NULL"}));
}

struct BadLine {
  const char* line;
  const char* error;
};

// A bad planet line fails the import with its line and leaves the table as it was.
TEST(HarvestDataProcessor, BadLinesFailWithTheirLineAndChangeNothing) {
  const BadLine cases[] = {
      {R"(   "Orla"  "Kiro" "x" "@")", "'x' is not a valid integer value"},
      {R"(   "Two words"  "Kiro" "1" "@")", "'Kiro' is not a valid integer value"},
      {R"(   "Orla" "A" "1" "B" "2" "C" "3" "D" "@")", "List index out of bounds (9)"},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.line);
    Fixture f;
    f.t.Exec("INSERT INTO harvest (ID, HexName) VALUES (7, 'Old')");
    try {
      f.Import(CrLf({"/ h", R"({ "A")", R"(   "P0" "Kiro" "1" "@")", c.line, "}"}));
      FAIL() << "no error";
    } catch (const vorn::Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
      EXPECT_EQ(e.Line(), 4);
      EXPECT_EQ(e.Path(), f.dir.Path("in.dat"));
    }
    EXPECT_EQ(f.t.Rows(), Lines{"7|Old|NULL|NULL|NULL|NULL|NULL|NULL|NULL"});
    EXPECT_FALSE(f.t.table->Active());
    EXPECT_FALSE(f.t.table->Exclusive());
  }
}

// Pairs beyond the third go to further columns by position, when the table has them.
TEST(HarvestDataProcessor, FourthPairFillsFurtherColumns) {
  Fixture f;
  f.t.Exec("ALTER TABLE harvest ADD COLUMN Res4 TEXT");
  f.t.Exec("ALTER TABLE harvest ADD COLUMN Amount4 INTEGER");
  f.Import(CrLf({R"({ "A")", R"(   "P" "A" "1" "B" "2" "C" "3" "D" "4" "@")", "}"}));
  EXPECT_EQ(f.t.Rows(), Lines{"0|A|P|A|1|B|2|C|3|D|4"});
}

TEST(HarvestDataProcessor, CommandsRefuseABadFileName) {
  Fixture f;
  f.proc.HarvestDatFileName = f.dir.Path("missing.dat");
  f.proc.ProcessTextFile();
  f.proc.HarvestDatFileName = "";
  f.proc.ProcessDataBase();
  ASSERT_EQ(f.log.entries.size(), 2u);
  EXPECT_EQ(f.log.entries[0].text, "Wrong data file name!");
  EXPECT_EQ(f.log.entries[1].text, "Wrong data file name");
}

}  // namespace
