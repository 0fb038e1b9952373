// The proofs as a modder meets them: an export writes nothing that its own import would not read
// back, an import commits nothing that its table would not give back, `vorn check` lists what
// would be lost, and --force goes through. Every case that once lost data silently is a row.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/test_support.h"

namespace {

using vorn::test::CrLf;
using vorn::test::ExampleText;
using vorn::test::ReadFile;
using vorn::test::RunVorn;
using vorn::test::ScratchDir;
using vorn::test::Sql;
using vorn::test::WriteFile;

// Every row of every table, straight from SQLite.
std::string Dump(const std::string& db) {
  sqlite3* h = nullptr;
  sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  std::string out;
  auto add = [](void* o, int n, char** v, char**) {
    auto* s = static_cast<std::string*>(o);
    for (int i = 0; i < n; ++i) *s += std::string(v[i] ? v[i] : "NULL") + (i + 1 < n ? "|" : "\n");
    return 0;
  };
  std::string tables;
  sqlite3_exec(h, "SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name", add, &tables,
               nullptr);
  size_t start = 0;
  while (start < tables.size()) {
    const size_t end = tables.find('\n', start);
    const std::string t = tables.substr(start, end - start);
    sqlite3_exec(h, ("SELECT * FROM \"" + t + "\"").c_str(), add, &out, nullptr);
    start = end + 1;
  }
  sqlite3_close(h);
  return out;
}

struct LossCase {
  const char* name;
  const char* kind;
  const char* file;     // example file imported first (a fresh table of the kind's layout)
  const char* edit;     // SQL a modder runs on vorn.sqlite afterwards (or, for an import, before)
  const char* command;  // "export" or "import"
  const char* where;    // the record or line the refusal names
  const char* column;   // the column it names
  const char* why;      // a piece of the reason
};

// Each of these once gave exit 0 and a file or table that lost data on the next read.
const LossCase kLosses[] = {
    {"TextWithALineBreak", "tech", "TECH.DAT",
     "UPDATE tech SET Extra = 'x' || char(10) || '}' WHERE ID = 1", "export", "record ID 1",
     "column Extra", "line break"},
    {"TextWithADoubleQuote", "tech", "TECH.DAT",
     "UPDATE tech SET Name = 'Iron \"Age\"' WHERE ID = 2", "export", "record ID 2", "column Name",
     "double quote"},
    {"DeletedProductionRecord", "production", "PROD.DAT", "DELETE FROM production WHERE ID = 2",
     "export", "trailer line 1", "", "7th record"},
    {"DeletedHarvestPlanet", "harvest", "HARVEST.DAT", "DELETE FROM harvest WHERE ID = 2", "export",
     "record ID 5", "column HexName", "groups are five records each"},
    {"HexNameOfALaterRecordOfItsGroup", "harvest", "HARVEST.DAT",
     "UPDATE harvest SET HexName = 'Elsewhere' WHERE ID = 3", "export", "record ID 3",
     "column HexName", "groups are five records each"},
    {"UnitInsertedIntoAnExistingGroup", "unit", "UNIT.DAT",
     "INSERT INTO unit (ID, tLvl, Type, LName, Pext, SName, MoveT, Flic) SELECT 100, 0, 4, LName, "
     "Pext, SName, MoveT, Flic FROM unit WHERE ID = 0",
     "export", "record ID 100", "", "group 91"},
    {"EmptyName", "strbuild", "STRBUILD.DAT", "UPDATE strbuild SET Name = '' WHERE ID = 1",
     "export", "record ID 1", "", "an empty Name"},
    {"MoveTWithABlank", "unit", "UNIT.DAT", "UPDATE unit SET MoveT = 'Wh eel' WHERE ID = 1",
     "export", "record ID 1", "", "MoveT holds a blank"},
    {"DoubleQuoteInAName", "stcrc", "STCRC.DAT", "UPDATE stcrc SET Name = 'A\"B' WHERE ID = 0",
     "export", "record ID 0", "column Name", "double quote"},
    {"GroupNumberOfThreeDigits", "unit", "UNIT.DAT", "UPDATE unit SET Type = 123 WHERE ID = 1",
     "export", "record ID 1", "column Type", "three digits"},
};

class Losses : public testing::TestWithParam<LossCase> {};

TEST_P(Losses, AreRefusedWithRecordAndColumnAndForceGoesThrough) {
  const LossCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir.Path(c.file), ExampleText(c.file));
  const std::string db = dir.Path("vorn.sqlite");
  const bool is_export = std::string(c.command) == "export";
  if (is_export) {
    ASSERT_EQ(RunVorn({"import", c.kind, c.file}, dir.Dir()).exit_code, 0);
    Sql(db, c.edit);
  } else {
    Sql(db, c.edit);
    Sql(db, std::string("INSERT INTO ") + c.kind + " (ID, Name) VALUES (7, 'kept')");
  }
  const std::string before = Dump(db);
  const std::vector<std::string> args = {c.command, c.kind, is_export ? "OUT.DAT" : c.file};

  auto r = RunVorn(args, dir.Dir());
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("vorn: error: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(c.where), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.column), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
  EXPECT_FALSE(std::filesystem::exists(dir.Path("OUT.DAT")));
  EXPECT_EQ(vorn::test::StagedBeside(dir.Path("OUT.DAT")),
            std::vector<std::string>{});  // the refused text
  EXPECT_EQ(Dump(db), before);

  std::vector<std::string> forced = args;
  forced.push_back("--force");
  r = RunVorn(forced, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.rfind("vorn: warning: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  if (is_export) {
    EXPECT_TRUE(std::filesystem::exists(dir.Path("OUT.DAT")));
    // The table proof lists what the forced export lost, one line each.
    const auto check = RunVorn({"check", c.kind}, dir.Dir());
    EXPECT_EQ(check.exit_code, 1) << check.err;
    EXPECT_NE(check.out.find(c.where), std::string::npos) << check.out;
  } else {
    EXPECT_NE(Dump(db), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Proof, Losses, testing::ValuesIn(kLosses),
                         [](const testing::TestParamInfo<LossCase>& i) { return i.param.name; });

// An export of rows unchanged since a proof (the import's, or an earlier export's) takes that
// proof over instead of reading its text back. Whatever the proof did not see is read back: rows
// changed behind triggers dropped, header lines edited in the store, a forced export, a record
// table made before proofs were kept.
TEST(Proof, AnExportReadsBackWhateverItsLastProofDidNotSee) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // SQL, or a vorn command line after "vorn "
  };
  const char* const kLineBreak = "UPDATE tech SET Extra = 'x' || char(10) || '}' WHERE ID = 1";
  const Case refused[] = {
      {"rows changed with the triggers dropped", {"DROP TRIGGER vorn_sync_1_update", kLineBreak}},
      {"a header line edited in the store",
       {"UPDATE vorn_sections SET header = CAST('{ opens the body' || char(10) AS BLOB)"}},
      {"an export forced before", {kLineBreak, "vorn export tech TECH.DAT --force"}},
      {"a record table without proofs",
       {"ALTER TABLE vorn_sync DROP COLUMN proof", "ALTER TABLE vorn_sync DROP COLUMN proven_hash",
        kLineBreak}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir.Path("TECH.DAT"), ExampleText("TECH.DAT"));
    const std::string db = dir.Path("vorn.sqlite");
    ASSERT_EQ(RunVorn({"import", "tech", "TECH.DAT"}, dir.Dir()).exit_code, 0);
    for (const std::string& step : c.steps) {
      if (step.rfind("vorn ", 0) != 0) {
        Sql(db, step);
        continue;
      }
      std::vector<std::string> args;
      for (size_t at = 5; at < step.size();) {
        const size_t end = std::min(step.find(' ', at), step.size());
        args.push_back(step.substr(at, end - at));
        at = end + 1;
      }
      ASSERT_EQ(RunVorn(args, dir.Dir()).exit_code, 0);
    }
    const std::string before = ReadFile(dir.Path("TECH.DAT"));
    const auto r = RunVorn({"export", "tech", "TECH.DAT"}, dir.Dir());
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(ReadFile(dir.Path("TECH.DAT")), before);
  }

  // Rows as proven export, again and again, and an older record table gets its proofs back.
  ScratchDir dir;
  WriteFile(dir.Path("TECH.DAT"), ExampleText("TECH.DAT"));
  const std::string db = dir.Path("vorn.sqlite");
  ASSERT_EQ(RunVorn({"import", "tech", "TECH.DAT"}, dir.Dir()).exit_code, 0);
  Sql(db, "ALTER TABLE vorn_sync DROP COLUMN proof");
  Sql(db, "ALTER TABLE vorn_sync DROP COLUMN proven_hash");
  for (const char* command : {"export", "import", "export", "export"}) {
    SCOPED_TRACE(command);
    const auto r = RunVorn({command, "tech", "TECH.DAT"}, dir.Dir());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.Path("TECH.DAT")), ExampleText("TECH.DAT"));
  }
}

struct ExampleFile {
  const char* file;
  const char* kind;
  const char* package;
};
const ExampleFile kExamples[] = {
    {"HARVEST.DAT", "harvest", "VornComponents"},      {"PROD.DAT", "production", "VornComponents"},
    {"STRBUILD.DAT", "strbuild", "VornComponents"},    {"TECH.DAT", "tech", "VornComponents"},
    {"DAMAGE.DAT", "damage", "VornComponents"},        {"STCRC.DAT", "stcrc", "VornComponents"},
    {"TARGET.DAT", "target", "VornComponents"},        {"UNIT.DAT", "unit", "VornComponents"},
    {"STRBUILD.DAT", "strbuild", "VornDATComponents"}, {"TECH.DAT", "tech", "VornDATComponents"},
    {"UNIT.DAT", "unit", "VornDATComponents"},
};

// No false alarms: a table freshly imported from an example proves at once, a value the format
// can hold is no difference, and the example files come back byte for byte.
TEST(Proof, ExamplesAndEditsTheFormatCanHoldComeBack) {
  for (const ExampleFile& e : kExamples) {
    SCOPED_TRACE(std::string(e.file) + " " + e.package);
    ScratchDir dir;
    WriteFile(dir.Path(e.file), ExampleText(e.file));
    const std::vector<std::string> pkg = {"--package", e.package};
    auto with = [&](std::vector<std::string> a) {
      a.insert(a.end(), pkg.begin(), pkg.end());
      return a;
    };
    auto r = RunVorn(with({"import", e.kind, e.file}), dir.Dir());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = RunVorn(with({"check", e.kind}), dir.Dir());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    r = RunVorn(with({"check", e.kind, e.file}), dir.Dir());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    r = RunVorn(with({"export", e.kind, "OUT.DAT"}), dir.Dir());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), ExampleText(e.file));
  }
  // Edits a modder makes that the format holds: a NULL number, a gap in the numbers, a new record
  // without ID, a number as text, a name of two words without its final blank.
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ExampleText("STRBUILD.DAT"));
  ASSERT_EQ(RunVorn({"import", "strbuild", "SB.DAT"}, dir.Dir()).exit_code, 0);
  Sql(dir.Path("vorn.sqlite"),
      "UPDATE strbuild SET Stat3 = NULL WHERE ID = 0; DELETE FROM strbuild WHERE ID = 1;"
      "UPDATE strbuild SET Stat1 = '0042', Name = 'Two  Words' WHERE ID = 2;"
      "INSERT INTO strbuild (Name, Stat1) VALUES ('Late', 5)");
  const auto r = RunVorn({"export", "strbuild", "OUT.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(RunVorn({"check", "strbuild"}, dir.Dir()).exit_code, 0);
}

// `vorn check KIND` lists every record that would not come back, also those after a record whose
// line cannot be read back at all; the refused export counts them.
TEST(Proof, CheckListsEveryRecordThatWouldNotComeBack) {
  ScratchDir dir;
  WriteFile(dir.Path("TECH.DAT"), ExampleText("TECH.DAT"));
  ASSERT_EQ(RunVorn({"import", "tech", "TECH.DAT"}, dir.Dir()).exit_code, 0);
  Sql(dir.Path("vorn.sqlite"),
      "UPDATE tech SET Name = 'Iron \"Age\"' WHERE ID = 0; UPDATE tech SET Name = '' WHERE ID = 1;"
      "UPDATE tech SET Extra = 'x' || char(10) || '}' WHERE ID = 3");
  auto r = RunVorn({"check", "tech"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const char* expected[] = {"record ID 0, column Name", "record ID 1 would not be read back",
                            "record ID 3, column Extra"};
  for (const char* e : expected) EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
  r = RunVorn({"export", "tech", "OUT.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("and 2 more; `vorn check tech` lists them"), std::string::npos) << r.err;
}

// An empty table exports a file that its own import reads back to an empty table, or is refused
// with the reason.
TEST(Proof, AnEmptyTableExportsWhatReadsBackOrIsRefused) {
  for (const ExampleFile& e : kExamples) {
    SCOPED_TRACE(std::string(e.file) + " " + e.package);
    ScratchDir dir;
    WriteFile(dir.Path(e.file), ExampleText(e.file));
    const std::vector<std::string> pkg = {"--package", e.package};
    auto with = [&](std::vector<std::string> a) {
      a.insert(a.end(), pkg.begin(), pkg.end());
      return RunVorn(a, dir.Dir());
    };
    ASSERT_EQ(with({"import", e.kind, e.file}).exit_code, 0);
    const std::string table =
        std::string(e.kind) + (std::string(e.package) == "VornComponents" ? "" : "_dat");
    Sql(dir.Path("vorn.sqlite"), "DELETE FROM " + table);
    auto r = with({"export", e.kind, "OUT.DAT"});
    if (r.exit_code == 0) {
      r = with({"import", e.kind, "OUT.DAT", "--table", "back"});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(vorn::test::QueryText(dir.Path("vorn.sqlite"), "SELECT count(*) FROM back"), "0");
    } else {
      EXPECT_EQ(r.exit_code, 2) << r.err;
      EXPECT_EQ(r.err.rfind("vorn: error: table ", 0), 0u) << r.err;
      EXPECT_FALSE(std::filesystem::exists(dir.Path("OUT.DAT")));
    }
  }
  ScratchDir dir;
  WriteFile(dir.Path("HARVEST.DAT"), ExampleText("HARVEST.DAT"));
  ASSERT_EQ(RunVorn({"import", "harvest", "HARVEST.DAT"}, dir.Dir()).exit_code, 0);
  Sql(dir.Path("vorn.sqlite"), "DELETE FROM harvest");
  const auto r = RunVorn({"export", "harvest", "OUT.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("a harvest table without records exports no body"), std::string::npos)
      << r.err;
}

// The format's own illustrations, which normalise what they read, prove without a false alarm.
TEST(Proof, FormatIllustrationsImportAndExport) {
  struct Illustration {
    const char* kind;
    std::vector<std::string> lines;
  };
  const Illustration cases[] = {
      {"harvest",
       {R"({ "Nadir Gap")", R"(   "Orla"           "Kiro"  "25"   "Mato"   "7"    "Ves" "120" "@")",
        R"(   "Pell"           "Kiro"   "3"    "Lun""1500" "@")",
        R"(   "Quen"           "Mato"  "40" "@")", "}"}},
      {"strbuild",
       {"{",
        R"(   "name" "Deep Mine"    "stats" "     2    15  1200     0     3    -1     0    45    12     0     1   250")",
        "}"}},
      {"stcrc", {"{", R"("Oskarimbelhaventor""        7     0     7     0 99999  ")", "}"}},
      {"target", {"{", R"("Hollin Keep "  "  0 0 0 0 -2 0 0 0 123456 ")", "}"}},
      {"production",
       {"{", R"("city" "Saltmarsh")", R"("need" "Salt"            "0")",
        R"("make" "Brine"           "20")", "}"}},
  };
  for (const Illustration& c : cases) {
    SCOPED_TRACE(c.kind);
    ScratchDir dir;
    WriteFile(dir.Path("IN.DAT"), CrLf(c.lines));
    auto r = RunVorn({"import", c.kind, "IN.DAT"}, dir.Dir());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = RunVorn({"export", c.kind, "OUT.DAT"}, dir.Dir());
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
}

TEST(Proof, CheckOfAFileListsEveryLineThatWouldChange) {
  ScratchDir dir;
  // LF line ends, a comment and an empty line in the body, a name of two words as a modder types
  // it, a value out of its column.
  WriteFile(dir.Path("SB.DAT"),
            "/ header\n{\n/ note\n\n"
            "   \"name\" \"Deep Mine\"    \"stats\" \"     2    15  1200     0     3    -1     0   "
            " 45    12     0     1   250\"\n"
            "   \"name\" \"Depot\"        \"stats\" \"     1    20   300     4     0     0     5   "
            " 60     7     8     9   10\"\n"
            "}\n");
  const auto r = RunVorn({"check", "strbuild", "SB.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const char* expected[] = {
      "SB.DAT:1: ends in LF alone",
      "SB.DAT:3: a comment line inside the body is dropped",
      "SB.DAT:4: an empty line inside the body is dropped",
      "SB.DAT:5: a name of several words gains a blank",
      "SB.DAT:6: the values are re-aligned",
  };
  for (const char* e : expected) EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;

  // Values past the twelfth of a damage line are dropped.
  WriteFile(dir.Path("DM.DAT"), CrLf({"{",
                                      "\"     1     2     3     4     5     6     7     8     9    "
                                      "10    11    12 \" \"13\"",
                                      "}"}));
  const auto d = RunVorn({"check", "damage", "DM.DAT"}, dir.Dir());
  EXPECT_EQ(d.exit_code, 1) << d.err;
  EXPECT_EQ(d.out, "DM.DAT:2: tokens past the last field are dropped: '13'\n");

  // Header lines of any shape are kept; a carriage return that ends no line, and a body the file
  // does not close, are named.
  WriteFile(dir.Path("H.DAT"), "Not a comment\r\n\r\n" + ExampleText("STRBUILD.DAT"));
  const auto h = RunVorn({"check", "strbuild", "H.DAT"}, dir.Dir());
  EXPECT_EQ(h.exit_code, 0) << h.out << h.err;
  std::string merged = ExampleText("STRBUILD.DAT");
  merged.erase(merged.find("\r\n   \"name\" \"Deep") + 1, 1);
  merged = merged.substr(0, merged.find("}\r\n"));
  WriteFile(dir.Path("M.DAT"), merged);
  const auto m = RunVorn({"check", "strbuild", "M.DAT"}, dir.Dir());
  EXPECT_EQ(m.exit_code, 1) << m.err;
  EXPECT_NE(m.out.find("M.DAT:4: the line holds a carriage return that ends no line"),
            std::string::npos)
      << m.out;
  EXPECT_NE(m.out.find("M.DAT:6: the file ends inside the body, without the \"}\" line"),
            std::string::npos)
      << m.out;
}

TEST(Proof, ExportTargetIsADatFileOnly) {
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ExampleText("STRBUILD.DAT"));
  ASSERT_EQ(RunVorn({"import", "strbuild", "SB.DAT"}, dir.Dir()).exit_code, 0);
  const std::string before = Dump(dir.Path("vorn.sqlite"));
  for (const char* target :
       {"vorn.sqlite", "./vorn.sqlite-wal", "vorn.sqlite-shm", "vorn.sqlite-journal"}) {
    const auto r = RunVorn({"export", "strbuild", target}, dir.Dir());
    EXPECT_EQ(r.exit_code, 2) << target;
    EXPECT_NE(r.err.find("database"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Dump(dir.Path("vorn.sqlite")), before);
  // Read-only refuses even for root, whom the kernel would let write it.
  WriteFile(dir.Path("RO.DAT"), "old");
  ::chmod(dir.Path("RO.DAT").c_str(), 0444);
  auto r = RunVorn({"export", "strbuild", "RO.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir.Path("RO.DAT")), "old");
  // A pipe or device is written into, never replaced.
  r = RunVorn({"export", "strbuild", "/dev/null"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  struct stat st;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // "-" is standard output: the file alone, the completion text on stderr.
  r = RunVorn({"export", "strbuild", "-"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, ExampleText("STRBUILD.DAT"));
  EXPECT_EQ(r.err, "Transfering data to external data file complited.\n");
}

// The framework's bare errors come with the line or record, the column and what belongs there.
TEST(Proof, ErrorsSayWhatToFix) {
  struct Bad {
    const char* kind;
    std::vector<std::string> lines;
    const char* expected;
  };
  const std::string depot =
      R"(   "name" "Depot"        "stats" "     1    20   300     4     0     0     5    60     7     8     9)";
  // A unit line one number short: the art value slides into the last number's column.
  std::string numbers;
  for (int i = 0; i < 54; ++i) numbers += " 1";
  const std::string short_unit =
      R"("name" "Rover" "2" "abbrev" "SR" "stats" "Wheel)" + numbers + R"(" "art" "fscout")";
  const Bad cases[] = {
      {"unit",
       {"{7", short_unit, "}", "{91", "}"},
       "IN.DAT:2: the stats part holds 56 values where a unit line needs 57 (MoveT, 55 numbers "
       "and the art value): a value is missing, so the art value 'fscout' moved into column RoP, "
       "which takes a whole number\n"},
      {"strbuild",
       {"{", depot + "\"", "}"},
       "IN.DAT:2: List index out of bounds (14): the line has 14 values where a strbuild line has "
       "15"},
      {"strbuild",
       {"{", depot + "    1x\"", "}"},
       "IN.DAT:2: '1x' is not a valid integer value: column Stat12"},
      {"production",
       {"{", R"("city" "North")", R"("need" "Grain"   "0x")", R"("make" "Bread"  "3")", "}"},
       "IN.DAT:3: '0x' is not a valid integer value: column Value1"},
      {"unit",
       {"{7", R"("name" "Rover" "2" "abbrev" "SR" "stats" "Wheel 3 2")", "}", "{91", "}"},
       "IN.DAT:2: List index out of bounds (3): the stats part has 3 values"},
  };
  for (const Bad& c : cases) {
    ScratchDir dir;
    WriteFile(dir.Path("IN.DAT"), CrLf(c.lines));
    const auto r = RunVorn({"import", c.kind, "IN.DAT"}, dir.Dir());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.rfind(std::string("vorn: error: ") + c.expected, 0), 0u) << r.err;
  }
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ExampleText("STRBUILD.DAT"));
  ASSERT_EQ(RunVorn({"import", "strbuild", "SB.DAT"}, dir.Dir()).exit_code, 0);
  Sql(dir.Path("vorn.sqlite"), "UPDATE strbuild SET Stat4 = 'abc' WHERE ID = 2");
  auto r = RunVorn({"export", "strbuild", "OUT.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("column \"Stat4\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'abc' is not a valid integer value"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("OUT.DAT")));
  // A missing file: the processor's own warning, and what is wrong with the name.
  r = RunVorn({"import", "unit", "MISSING.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "vorn: warning: MISSING.DAT: Wrong data file name\nvorn: note: MISSING.DAT was "
            "not found (in " +
                dir.Dir().string() + "): check the name and the folder\n");
  WriteFile(dir.Path("unit.dat"), ExampleText("UNIT.DAT"));
  r = RunVorn({"import", "unit", "UNIT.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("vorn: note: UNIT.DAT was not found; its folder has unit.dat: names differ "
                       "by letter case here, so name it unit.dat\n"),
            std::string::npos)
      << r.err;
  r = RunVorn({"check", "unit", "sub/UNIT.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("sub/UNIT.DAT was not found (in " + dir.Dir().string() + "/sub)"),
            std::string::npos)
      << r.err;

  // A one-word value with a blank: the advice is to write it as one word, and a unit added at the
  // end of the table is told where its key must place it.
  WriteFile(dir.Path("U.DAT"), ExampleText("UNIT.DAT"));
  ASSERT_EQ(RunVorn({"import", "unit", "U.DAT"}, dir.Dir()).exit_code, 0);
  Sql(dir.Path("vorn.sqlite"), "UPDATE unit SET MoveT = 'Fast Foot' WHERE ID = 1");
  r = RunVorn({"export", "unit", "U.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("MoveT holds a blank, which splits it into two values of the line: the "
                       "format writes MoveT as one word, so write it without blanks ('Fast_Foot', "
                       "say); nothing was written"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("TEXT"), std::string::npos) << r.err;
  Sql(dir.Path("vorn.sqlite"),
      "UPDATE unit SET MoveT = 'Foot' WHERE ID = 1;"
      "INSERT INTO unit (Type, LName, SName, MoveT) VALUES (1, 'New', 'NW', 'Foot')");
  r = RunVorn({"export", "unit", "U.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("give this one a key that puts it right after record ID 2, the last of "
                       "group 1, moving the keys after it up"),
            std::string::npos)
      << r.err;
}

}  // namespace

namespace {

TEST(Proof, CheckExitsWithTwoOnAnError) {
  ScratchDir dir;
  auto r = RunVorn({"check", "strbuild"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "vorn: error: database 'vorn.sqlite' does not exist\n");
  WriteFile(dir.Path("NOBODY.DAT"), CrLf({"/ only a comment"}));
  r = RunVorn({"check", "strbuild", "NOBODY.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("vorn.sqlite")));
}

}  // namespace

namespace {

// A body that plainly belongs to another kind is refused before anything changes.
TEST(Proof, AFileOfAnotherKindIsRefusedAndForceImportsIt) {
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ExampleText("STRBUILD.DAT"));
  auto r = RunVorn({"import", "stcrc", "SB.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("SB.DAT: the file looks like a strbuild file, not stcrc"), std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("vorn.sqlite")));
  r = RunVorn({"import", "stcrc", "SB.DAT", "--force"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
