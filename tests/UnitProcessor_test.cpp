/*
 * Tests the unit data format in both directions: table records written as fixed-column text lines,
 * and such lines read back into records. The constants at the top pair each text line with the 55
 * numbers it carries, so one unit can be checked as text and as a row. Fixture.Put fills the table
 * directly for export tests, while import tests feed lines through the fixture and compare Rows or
 * the shorter Heads. Names come back from an import with a blank after each word, so the "Back"
 * variants of the lines are what an export after an import must give. Other tests run the
 * executable in separate processes or call the shared line functions with another column mapping.
 */
#include "formats/UnitProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/unit_format.h"
#include "platform/exceptions.h"
#include "tests/processor_fixture.h"
#include "tests/test_support.h"

namespace {

using UnitProcessor::TUnitProcessor;
using vorn::test::CrLf;
using vorn::test::KindTable;
using vorn::test::ReadFile;
using vorn::test::RunVorn;
using vorn::test::ScratchDir;
using vorn::test::WriteFile;

using Stats = std::array<int, 55>;

// Two units of group 7 and one of group 91, as the export writes them.
const std::string kRover =
    R"("name" "Sample Rover"           "2" "abbrev" "SR"            "stats" "Wheel     3    2     0     1     4      0     0   0     0   0     2   2     5   3     1   1     0   0     1   1     2   2     0   0     0       0        1          0      10    0        5     8     0    0     0   0    0      0   0    0    0    0     0     0      1      12  0  0  0    1     0      1    1   0    0"    "art" "srover")";
// The name is three characters longer than the rover's, and three fewer blanks follow it, so the
// Pext quote stays at offset 32. The abbreviation takes up its own difference the same way, which
// keeps the stats part at offset 61.
const std::string kRoverMk =
    R"("name" "Sample Rover Mk"        "3" "abbrev" "SR 2"          "stats" "Wheel     4    2     0     1     6      0     0   0     0   0     3   3     7   4     1   1     0   0     1   1     2   2     0   0     0       0        1          0      14    0        6     9     0    0     0   0    0      0   0    0    0    0     0     0      1      14  0  0  0    1     0      1    2   0    0"    "art" "srover2")";
// The only unit outside group 7. Tests place it last to show that a new group takes over its own
// number and starts its level again at 0.
const std::string kDrone =
    R"("name" "Relay Drone"            "1" "abbrev" "RD"            "stats" "Hover     2    6     1     0     2      0     0   0     0   0     0   0     1   1     0   0     0   0     0   0     0   0     0   0     0       0        0          0       8    0        4     2     0    0     0   0    0      0   0    0    0    0     0     0      1       9  0  0  0    2     0      3    1   0    0"    "art" "rdrone")";
// The name and Pext together overrun their rooms by eight characters, and the padding after the
// abbreviation shrinks to two blanks, so "stats" still opens at offset 61. Inside the stats, Spot
// ends one column late at offset 86 because of the long Move, and Camo is back on its usual offset
// 91.
const std::string kWide =
    R"("name" "Long Range Bombardment Unit""12345" "abbrev" "LRBU"  "stats" "Tracked 1234567 2    0     1     4      0     0   0     0   0     2   2     5   3     1   1     0   0     1   1     2   2     0   0     0       0        1          0   12345    0    99999     8     0    0     0   0    0      0   0    0    0    0     0     0      1     -12 100 0  0    1     0      1    1 -1000  0"    "art" "lrbu")";
// The empty quotes are followed by 23 blanks, which puts the Pext quote at offset 32 just as for a
// filled name.
const std::string kNameless =
    R"("name" ""                       "2" "abbrev" "SR"            "stats" "Wheel     3    2     0     1     4      0     0   0     0   0     2   2     5   3     1   1     0   0     1   1     2   2     0   0     0       0        1          0      10    0        5     8     0    0     0   0    0      0   0    0    0    0     0     0      1      12  0  0  0    1     0      1    1   0    0"    "art" "")";

// clang-format off
const Stats kRoverStats = {
    3, 2, 0, 1, 4, 0, 0, 0, 0, 0, 2,
    2, 5, 3, 1, 1, 0, 0, 1, 1, 2, 2,
    0, 0, 0, 0, 1, 0, 10, 0, 5, 8, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 12, 0, 0, 0, 1, 0, 1, 1, 0, 0,
};
// Differs from the rover in Move, in later values such as 14 and 9, and near the end, so a mix-up
// of the two records in one group shows in the comparison.
const Stats kRoverMkStats = {
    4, 2, 0, 1, 6, 0, 0, 0, 0, 0, 3,
    3, 7, 4, 1, 1, 0, 0, 1, 1, 2, 2,
    0, 0, 0, 0, 1, 0, 14, 0, 6, 9, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 14, 0, 0, 0, 1, 0, 1, 2, 0, 0,
};
const Stats kDroneStats = {
    2, 6, 1, 0, 2, 0, 0, 0, 0, 0, 0,
    0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 8, 0, 4, 2, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 9, 0, 0, 0, 2, 0, 3, 1, 0, 0,
};
// Values too wide for their rooms: Move after a long MoveT, Energ of five digits, Tech2 of 100
// right after Tech1, a Rank of -1000.
const Stats kWideStats = {
    1234567, 2, 0, 1, 4, 0, 0, 0, 0, 0, 2,
    2, 5, 3, 1, 1, 0, 0, 1, 1, 2, 2,
    0, 0, 0, 0, 1, 0, 12345, 0, 99999, 8, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, -12, 100, 0, 0, 1, 0, 1, 1, -1000, 0,
};
// clang-format on

struct Unit {
  // The group number, which the text holds once in the "{" line and the table holds in every
  // record.
  int type;
  std::string lname;
  int pext;
  std::string sname;
  std::string movet;
  // In the order of the table's columns 7 to 61, that is from Move up to the column before Flic.
  Stats stats;
  // The text behind the keyword art in the line, stored in the last column.
  std::string flic;
};

// The long name has no blank at its end, so this is a record as a host might have stored it, not
// as an import leaves it.
const Unit kRoverUnit{7, "Sample Rover", 2, "SR", "Wheel", kRoverStats, "srover"};
const Unit kRoverMkUnit{7, "Sample Rover Mk", 3, "SR 2", "Wheel", kRoverMkStats, "srover2"};
const Unit kDroneUnit{91, "Relay Drone", 1, "RD", "Hover", kDroneStats, "rdrone"};

// Replaces the first match only. A missing match throws, because a test that went on with the
// unchanged line could pass without checking its case. Some constants below are built with it at
// start-up, where a throw ends the program before a test runs.
std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  if (at == std::string::npos) throw std::runtime_error("no '" + from + "' in the line");
  return s.replace(at, from.size(), to);
}

// The illustration lines as an import stores them: every word of a long name and of an
// abbreviation of several words is followed by a blank, which the padding absorbs.
const std::string kRoverBack = Replaced(kRover, R"("Sample Rover" )", R"("Sample Rover ")");
// Two replacements, since both the name and the abbreviation have several words. Each pattern
// includes one blank after the closing quote and gives it up to the text inside, so the line keeps
// its length and the later columns do not move.
const std::string kRoverMkBack =
    Replaced(Replaced(kRoverMk, R"("Sample Rover Mk" )", R"("Sample Rover Mk ")"), R"("SR 2" )",
             R"("SR 2 ")");
// Only the name changes: RD is a single word, and a one-word abbreviation is stored without a
// blank.
const std::string kDroneBack = Replaced(kDrone, R"("Relay Drone" )", R"("Relay Drone ")");

// A record line with other name and abbreviation parts in front of the rover's stats part.
std::string WithNames(const std::string& names) {
  // Offset 61 is the opening quote of "stats" in the rover line: 7 characters for the name
  // keyword, 25 for the name's room, 4 for Pext, 9 for the abbrev keyword and 16 for the
  // abbreviation's room. The names passed in must end with their own separator.
  return names + kRover.substr(61);
}

// Puts a bar before each number and none at the end, so the result fits between the MoveT text and
// "|srover" in an expected row.
std::string Joined(const Stats& s) {
  std::string out;
  for (int v : s) out += "|" + std::to_string(v);
  return out;
}

struct Fixture : vorn::test::ProcessorFixture<TUnitProcessor> {
  Fixture() : ProcessorFixture("unit", &TUnitProcessor::UnitDatFileName) {}

  // Writes the units straight into the table, with IDs counted from 0 and tLvl left unset, so
  // export tests do not depend on the import. The table is closed again at the end, and the
  // command under test starts from a closed one.
  void Put(const std::vector<Unit>& units) {
    vorn::TTable& tb = *t.table;
    tb.Open();
    const vorn::TFieldDefs& defs = tb.FieldDefs();
    int id = 0;
    for (const Unit& u : units) {
      tb.Append();
      tb.FieldByName("ID").SetAsInteger(id++);
      tb.FieldByName("Type").SetAsInteger(u.type);
      tb.FieldByName("LName").SetAsString(u.lname);
      tb.FieldByName("Pext").SetAsInteger(u.pext);
      tb.FieldByName("SName").SetAsString(u.sname);
      tb.FieldByName("MoveT").SetAsString(u.movet);
      // The 55 numbers go in by column position, because they start right after ID, tLvl, Type,
      // LName, Pext, SName and MoveT, which are columns 0 to 6. Number 0 lands in column 7 and
      // number 54 in column 61.
      for (int k = 0; k < 55; ++k)
        tb.FieldByName(defs[7 + k].Name).SetAsInteger(u.stats[static_cast<size_t>(k)]);
      tb.FieldByName("Flic").SetAsString(u.flic);
      tb.Post();
    }
    tb.Close();
  }
  // ID, tLvl, Type, LName, Pext and SName of every record.
  std::vector<std::string> Heads() {
    std::vector<std::string> out;
    for (const std::string& row : t.Rows()) {
      size_t at = 0;
      // After six rounds the offset stands just behind the sixth bar, so cutting one character
      // before it keeps six fields without a closing bar. This needs rows of more than six fields
      // and texts without a bar of their own.
      for (int bars = 0; bars < 6; ++bars) at = row.find('|', at) + 1;
      out.push_back(row.substr(0, at - 1));
    }
    return out;
  }
};

const std::vector<std::string> kHeader = {"/ Units of the sample campaign.",
                                          "/ name, abbrev, stats"};
const std::vector<std::string> kTrailer = {"", "/ end of unit data"};

// Wraps body lines in text outside the groups. That text is not stored as records, so an export
// that still shows it must have kept it some other way.
std::vector<std::string> File(std::vector<std::string> body) {
  std::vector<std::string> out = kHeader;
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), kTrailer.begin(), kTrailer.end());
  return out;
}

TEST(UnitProcessor, ExportsGroupsOfFixedColumnLines) {
  Fixture f;
  f.Put({kRoverUnit, kRoverMkUnit, kDroneUnit});
  EXPECT_EQ(f.Export(), CrLf({"{7", kRover, kRoverMk, "}", "{91", kDrone, "}"}));
  ASSERT_EQ(f.log.entries.size(), 1u);
  EXPECT_EQ(f.log.entries[0].text, "Transfering data to external data file complited.");
  EXPECT_FALSE(f.t.table->Active());
  // After an export the global group number is that of the last group written.
  EXPECT_EQ(UnitProcessor::AGNr, 91);
}

TEST(UnitProcessor, ImportStoresWordsNumbersAndStatsAndRoundTrips) {
  Fixture f;
  // The import replaces the whole table: record 40 must be missing from the rows compared below,
  // and the new IDs start at 0.
  f.t.Exec("INSERT INTO unit (ID, LName) VALUES (40, 'old')");
  f.Import(CrLf(File({"{7", kRover, kRoverMk, "}", "{91", kDrone, "}"})));
  const auto rows = f.t.Rows();
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "0|0|7|Sample Rover |2|SR|Wheel" + Joined(kRoverStats) + "|srover",
                      "1|1|7|Sample Rover Mk |3|SR 2 |Wheel" + Joined(kRoverMkStats) + "|srover2",
                      "2|0|91|Relay Drone |1|RD|Hover" + Joined(kDroneStats) + "|rdrone"}));
  ASSERT_EQ(f.log.entries.size(), 1u);
  EXPECT_EQ(f.log.entries[0].text, "Transfering data to database complited.");
  EXPECT_FALSE(f.t.table->Active());
  EXPECT_FALSE(f.t.table->Exclusive());

  // This export differs from the imported text only in the blanks inside the names. Reading it
  // again splits off those blanks and adds them back, so the rows and the next export stay the
  // same from here on.
  const std::string once = f.Export();
  EXPECT_EQ(once, CrLf(File({"{7", kRoverBack, kRoverMkBack, "}", "{91", kDroneBack, "}"})));
  f.Import(once);
  EXPECT_EQ(f.t.Rows(), rows);
  EXPECT_EQ(f.Export(), once);
}

// What the command line does with the same file, in separate runs of the executable.
TEST(UnitProcessor, CommandLineRoundTripsInSeparateRuns) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  const std::vector<std::string> import = {"import", "unit", "UNIT.DAT", "--db", "u.sqlite"};
  const std::vector<std::string> export_ = {"export", "unit", "UNIT.DAT", "--db", "u.sqlite"};
  // The processes share nothing but the files in this directory, so the header and trailer lines
  // have to survive there between the import and the export that rewrites UNIT.DAT.
  WriteFile(dir.Path("UNIT.DAT"), CrLf(File({"{7", kRover, kRoverMk, "}", "{91", kDrone, "}"})));
  const auto first_import = RunVorn(import, cwd);
  EXPECT_EQ(first_import.exit_code, 0) << first_import.err;
  EXPECT_EQ(first_import.out, "Transfering data to database complited.\n");
  const auto first_export = RunVorn(export_, cwd);
  EXPECT_EQ(first_export.exit_code, 0) << first_export.err;
  EXPECT_EQ(first_export.out, "Transfering data to external data file complited.\n");
  const std::string once = ReadFile(dir.Path("UNIT.DAT"));
  EXPECT_EQ(once, CrLf(File({"{7", kRoverBack, kRoverMkBack, "}", "{91", kDroneBack, "}"})));
  EXPECT_EQ(RunVorn(import, cwd).exit_code, 0);
  EXPECT_EQ(RunVorn(export_, cwd).exit_code, 0);
  EXPECT_EQ(ReadFile(dir.Path("UNIT.DAT")), once);

  const auto schema = RunVorn({"schema", "unit"}, cwd);
  EXPECT_EQ(schema.exit_code, 0);
  EXPECT_NE(schema.out.find(R"(CREATE TABLE "unit" ("ID" INTEGER PRIMARY KEY, "tLvl" INTEGER)"),
            std::string::npos)
      << schema.out;
}

TEST(UnitProcessor, ExampleFileRoundTripsByteForByte) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  const std::string original = ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/UNIT.DAT");
  WriteFile(dir.Path("UNIT.DAT"), original);
  const auto imported = RunVorn({"import", "unit", "UNIT.DAT"}, cwd);
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  const auto exported = RunVorn({"export", "unit", "UNIT.DAT"}, cwd);
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  EXPECT_EQ(ReadFile(dir.Path("UNIT.DAT")), original);
}

struct GroupCase {
  const char* line;
  int group;
};

// At most two characters after the brace count, so "{123" gives 12, and "{4 x" gives 4. The record
// before belongs to group 1 with level 0, and the next one must again have level 0 while its ID
// goes on to 1.
TEST(UnitProcessor, GroupLinesSetTheGroupAndRestartTheLevel) {
  const GroupCase cases[] = {{"{7", 7}, {"{12", 12}, {"{123", 12}, {"{4 x", 4}};
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.line);
    Fixture f;
    f.Import(CrLf({"{1", kRover, "}", c.line, kRoverMk, "}", "{91", kDrone, "}"}));
    EXPECT_EQ(f.Heads(), (std::vector<std::string>{
                             "0|0|1|Sample Rover |2|SR",
                             "1|0|" + std::to_string(c.group) + "|Sample Rover Mk |3|SR 2 ",
                             "2|0|91|Relay Drone |1|RD"}));
  }
}

// Every record line uses up an ID and a level, whether it stores a record or not.
TEST(UnitProcessor, RecordLinesThatStoreNothingLeaveGapsInTheNumbers) {
  // The first rover takes ID 0 and level 0. The three lines after it store nothing but use up 1, 2
  // and 3, so the second rover gets 4 for both. A "}" with more text behind it counts as a record
  // line here and does not end the group.
  Fixture f;
  f.Import(CrLf({"{3", kRover, "} not a close line", R"("name" "Scout" "1" "abbrev" "S")",
                 R"("name" "Scout" "1" "abbrev" "S" "stats" )", kRoverMk, "}", "{5", kRover, "}",
                 "{91", kDrone, "}"}));
  EXPECT_EQ(f.Heads(),
            (std::vector<std::string>{"0|0|3|Sample Rover |2|SR", "4|4|3|Sample Rover Mk |3|SR 2 ",
                                      "5|0|5|Sample Rover |2|SR", "6|0|91|Relay Drone |1|RD"}));
  // The counters stand one past the last record: ID 6 and level 0 were used for the drone.
  EXPECT_EQ(UnitProcessor::ID, 7);
  EXPECT_EQ(UnitProcessor::TechLvl, 1);
  EXPECT_EQ(UnitProcessor::AGNr, 91);
}

TEST(UnitProcessor, LevelWrapsAfter255) {
  Fixture f;
  std::vector<std::string> body = {"{7"};
  // Levels 0 to 255 fill the first 256 records, so record 256 is the first to start again at 0
  // without a new group line. The ID is not affected.
  for (int i = 0; i < 257; ++i) body.push_back(kRover);
  body.insert(body.end(), {"}", "{91", kDrone, "}"});
  f.Import(CrLf(body));
  const auto heads = f.Heads();
  ASSERT_EQ(heads.size(), 258u);
  EXPECT_EQ(heads[255], "255|255|7|Sample Rover |2|SR");
  EXPECT_EQ(heads[256], "256|0|7|Sample Rover |2|SR");
  EXPECT_EQ(heads[257], "257|0|91|Relay Drone |1|RD");
}

struct NameCase {
  std::string names;
  const char* stored;  // LName|Pext|SName
};

// A name gets a blank after each word even when it has only one, an abbreviation only when it has
// several. A tab does not separate words, quotes may touch each other or be missing, and the word
// name is ordinary text once the abbreviation has begun. The last token before abbrev is the Pext.
TEST(UnitProcessor, NameAndAbbreviationWords) {
  const NameCase cases[] = {
      {R"("name" "Sample Rover"           "2" "abbrev" "SR"            )", "Sample Rover |2|SR"},
      {R"("name" "Scout" "1" "abbrev" "SR 2" )", "Scout |1|SR 2 "},
      {R"("name" "" "4" "abbrev" "A B C" )", "|4|A B C "},
      {R"("name" "Long Range Bombardment Unit""12345" "abbrev" "name" )",
       "Long Range Bombardment Unit |12345|name"},
      {"\"name\" \"Hover\tTank\" \"3\" \"abbrev\" \"H\tT\" ", "Hover\tTank |3|H\tT"},
      {R"(name "Bare Words" 5 abbrev BW )", "Bare Words |5|BW"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.names);
    Fixture f;
    // The "}" before "{91" is left out: a group line also takes effect while the previous group is
    // still open.
    f.Import(CrLf({"{7", WithNames(c.names), "{91", kDrone, "}"}));
    ASSERT_EQ(f.Heads().size(), 2u);
    EXPECT_EQ(f.Heads()[0], std::string("0|0|7|") + c.stored);
  }
}

TEST(UnitProcessor, StatsBeyondTheArtValueAreIgnored) {
  Fixture f;
  f.Import(CrLf({"{7", kRover + R"( "more" "9")", "{91", kDrone, "}"}));
  const auto rows = f.t.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "0|0|7|Sample Rover |2|SR|Wheel" + Joined(kRoverStats) + "|srover");
}

struct BadLine {
  std::string line;
  const char* error;
};

// A bad body line stops the import with an error naming its line; the table keeps what it held.
TEST(UnitProcessor, BadLinesFailWithTheirLineAndChangeNothing) {
  // The index in a message tells which token was wanted. In the stats list MoveT is 0, the numbers
  // are 1 to 55 and the art value is 56, which the cut-off closing quote loses. Pext is the last
  // name token, so an empty list asks for index -1, and with Pext missing the word Rover is taken
  // for the number.
  const BadLine cases[] = {
      {"{", "'' is not a valid integer value"},
      {"{x", "'x' is not a valid integer value"},
      {kRover.substr(0, kRover.size() - 1), "List index out of bounds (56)"},
      {WithNames(R"("name" "abbrev" "SR" )"), "List index out of bounds (-1)"},
      {WithNames(R"("name" "Scout" "1" "abbrev" "" )"), "List index out of bounds (0)"},
      {WithNames(R"("name" "Sample Rover" "abbrev" "SR" )"),
       "'Rover' is not a valid integer value"},
      {Replaced(kRover, "Wheel     3 ", "Wheel     x "),
       "column \"Move\" (declared INTEGER): 'x' is not a valid integer value; declare the column "
       "TEXT if it is to hold words"},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.line);
    Fixture f;
    f.t.Exec("INSERT INTO unit (ID, LName) VALUES (40, 'old')");
    try {
      f.Import(CrLf({"/ h", "{7", kRover, c.line, kRoverMk, "{91", kDrone, "}"}));
      FAIL() << "no error";
    } catch (const vorn::Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
      EXPECT_EQ(e.Line(), 4);
      EXPECT_EQ(e.Path(), f.dir.Path("in.dat"));
    }
    const auto rows = f.t.Rows();
    ASSERT_EQ(rows.size(), 1u);
    // These 13 characters are ID 40 with empty tLvl and Type, which identifies the record put in
    // before the import.
    EXPECT_EQ(rows[0].substr(0, 13), "40|NULL|NULL|");
    EXPECT_FALSE(f.t.table->Active());
    EXPECT_FALSE(f.t.table->Exclusive());
  }
}

// The stats part goes by position and by the column's type; the column after AirA is the
// table's to name.
TEST(UnitProcessor, StatsColumnsGoByPositionAndType) {
  Fixture f;
  std::vector<vorn::test::Column> columns = vorn::test::DefaultColumns("VornComponents", "unit");
  columns[8].declaration = "REAL";       // Spot: a number, kept as a real
  columns[9].declaration = "TEXT";       // Camo: the token as it is
  columns[10].declaration = "SMALLINT";  // Ag
  columns[18].name = "AirHits";
  f.t.Exec(vorn::test::CreateStatement("custom", columns));
  f.t.table->TableName = "custom";
  // The replacement has the same length, with 07 ending where 0 stood. The leading zero tells a
  // text column, which keeps it, from a numeric one.
  f.Import(CrLf({"{7", Replaced(kRover, "Wheel     3    2     0 ", "Wheel     3    2    07 "),
                 "{91", kDrone, "}"}));
  vorn::Statement q = f.t.db->Prepare(
      "SELECT typeof(Spot), typeof(Camo), Camo, typeof(Ag), Ag, AirHits FROM custom");
  ASSERT_TRUE(q.Step());
  std::string got;
  for (int c = 0; c < 6; ++c) got += q.ColumnText(c) + "|";
  EXPECT_EQ(got, "real|text|07|integer|1|2|");

  // Spot reads back as its integer and Camo as the integer of its text; AirHits is read by its
  // position.
  std::string expected = kRoverBack;
  // Offset 91 is where Camo ends in the line. The exported value is the number 7, so the zero of
  // the stored text 07 is gone and a blank stands before the digit.
  expected[91] = '7';
  EXPECT_EQ(f.Export(), CrLf({"{7", expected, "}", "{91", kDroneBack, "}"}));
}

TEST(UnitProcessor, ExportOpensAGroupWheneverTheGroupChanges) {
  Fixture f;
  // Group 3 comes back after group 5 and gets a second block, so the export follows record order
  // and does not gather equal groups. The group number is kept in eight bits: 123 fits, while 260
  // becomes 260 - 256 = 4.
  Unit three = kRoverUnit, five = kRoverUnit, big = kRoverUnit, wrapped = kRoverUnit;
  three.type = 3;
  five.type = 5;
  big.type = 123;
  wrapped.type = 260;
  f.Put({three, three, five, three, big, wrapped});
  EXPECT_EQ(f.Export(), CrLf({"{3", kRover, kRover, "}", "{5", kRover, "}", "{3", kRover, "}",
                              "{123", kRover, "}", "{4", kRover, "}"}));
}

TEST(UnitProcessor, EmptyTableExportsOneEmptyGroup) {
  Fixture f;
  // Text held in FirstText goes out ahead of the groups, even when there is no record to follow
  // it.
  f.proc.FirstText->Add("/ kept by the host");
  EXPECT_EQ(f.Export(), CrLf({"/ kept by the host", "{0", "}"}));
}

// A value too wide for its room keeps one blank before it, so the line reads back as written;
// the other values stay on their target columns. A name of 23 characters or more leaves no blank
// before the Pext quote; an empty name and an empty art value are written as empty quotes.
TEST(UnitProcessor, WideValuesLongNamesAndEmptyTexts) {
  Fixture f;
  const Unit wide{7, "Long Range Bombardment Unit", 12345, "LRBU", "Tracked", kWideStats, "lrbu"};
  const Unit nameless{7, "", 2, "SR", "Wheel", kRoverStats, ""};
  // With its final blank this name has exactly 23 characters, and its two quotes fill the 25
  // columns up to the Pext quote. An import splits it into words and adds the blanks again, so it
  // is stored unchanged.
  const Unit recon{7, "Armoured Recon Vehicle ", 2, "SR", "Wheel", kRoverStats, "srover"};
  f.Put({wide, nameless, recon});
  const std::string kRecon =
      Replaced(kRover, R"("Sample Rover"           "2")", R"("Armoured Recon Vehicle ""2")");
  EXPECT_EQ(f.Export(), CrLf({"{7", kWide, kNameless, kRecon, "}"}));
  EXPECT_EQ(kWide.substr(252, 5), "99999");  // Energ still ends on column 257
  EXPECT_EQ(kNameless.substr(kNameless.size() - 13), R"("    "art" "")");

  f.Import(CrLf({"{7", kWide, kRecon, "{91", kDrone, "}"}));
  const auto rows = f.t.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0],
            "0|0|7|Long Range Bombardment Unit |12345|LRBU|Tracked" + Joined(kWideStats) + "|lrbu");
  EXPECT_EQ(f.Heads()[1], "1|1|7|Armoured Recon Vehicle |2|SR");
}

// Move right after the MoveT text: a blank only where the two would touch.
TEST(UnitProcessor, MoveGetsABlankOnlyWhereItWouldTouchTheMoveText) {
  const struct {
    std::string movet;
    int move;
    std::string written;  // from the MoveT text to the end of Move
  } cases[] = {
      {"Hover", 2, "Hover     2"},       {"Hover  ", 2, "Hover     2"},
      {"Hover", 123456, "Hover 123456"}, {"Hover  ", 1234567, "Hover  1234567"},
      {"Hover ", 12345, "Hover 12345"},  {"Hover ", 1234, "Hover  1234"},
  };
  // MoveT and Move share 11 columns, so Hover and 2 have five blanks between them. Hover with its
  // own blank and 12345 fill all 11 and need no more, while Hover and 123456 would touch and get
  // one blank, making 12.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.movet + "|" + std::to_string(c.move));
    Fixture f;
    Unit u = kDroneUnit;
    u.movet = c.movet;
    u.stats[0] = c.move;
    f.Put({u});
    const std::string out = f.Export();
    // The search text is nine characters long, so the comparison starts at the MoveT text. One
    // character more than the expected text is taken, to make sure that Move ends there and a
    // blank follows.
    EXPECT_EQ(out.substr(out.find("\"stats\" \"") + 9, c.written.size() + 1), c.written + " ");
  }
}

// The second package's layout: the group in Group, MoveT at position 5, no ID or level.
TEST(UnitFormat, ServesTheGroupLayoutThroughItsMapping) {
  KindTable t("VornDATComponents", "unit", ":memory:");
  // Positions count from 0: ID, Group, LName, Pext and SName come first, so MoveT is 5 here where
  // the other layout has 6. The numbers and Flic follow it in the same order.
  const vorn::unit::Mapping m{"Group", 5};
  vorn::TStringList name, abbrev, stats;
  const vorn::unit::TokenLists lists{name, abbrev, stats};
  vorn::TTable& tb = *t.table;
  tb.Open();
  tb.Insert();
  // ImportLine splits the line into the three lists and then calls the second function to store
  // them. The first function is for group lines and must not run for a record line, so the group 7
  // is passed to StoreTokens by hand.
  EXPECT_TRUE(vorn::unit::ImportLine(
      kRoverMk, lists, [](std::uint8_t) { FAIL() << "not a group line"; },
      [&] {
        tb.Edit();
        vorn::unit::StoreTokens(&tb, m, 7, lists);
        tb.Post();
      }));
  tb.Close();
  EXPECT_EQ(t.Rows(), std::vector<std::string>{"1|7|Sample Rover Mk |3|SR 2 |Wheel" +
                                               Joined(kRoverMkStats) + "|srover2"});

  tb.Open();
  std::string value, line;
  // Starts at a value other than the record's 7, so the check below proves that FormatRecord read
  // the group from the table. The group comes back apart from the line, which leaves it to the
  // caller to write the group lines.
  std::uint8_t group = 0;
  vorn::unit::FormatRecord(&tb, m, value, group, line);
  tb.Close();
  EXPECT_EQ(group, 7);
  EXPECT_EQ(line, kRoverMkBack);
}

TEST(UnitProcessor, CommandsRefuseABadFileName) {
  Fixture f;
  f.t.Exec("INSERT INTO unit (ID, LName) VALUES (40, 'old')");
  f.proc.UnitDatFileName = f.dir.Path("missing.dat");
  f.proc.ProcessTextFile();
  f.proc.UnitDatFileName = "";
  f.proc.ProcessTextFile();
  f.proc.ProcessDataBase();
  ASSERT_EQ(f.log.entries.size(), 3u);
  for (const auto& e : f.log.entries) {
    EXPECT_EQ(e.text, "Wrong data file name");
    EXPECT_EQ(e.kind, vorn::TMsgDlgType::mtWarning);
  }
  // The record put in at the start is still there, so a refused import does not empty the table
  // first.
  EXPECT_EQ(f.t.Rows().size(), 1u);
}

}  // namespace
