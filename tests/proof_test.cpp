// The proofs as a modder meets them: an export writes nothing that its own import would not read
// back, an import commits nothing that its table would not give back, `vorn check` lists what
// would be lost, and --force goes through. Every case that once lost data silently is a row.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "host/commands.h"
#include "host/file_check.h"
#include "host/proof.h"
#include "platform/os/file.h"
#include "platform/os/path.h"
#include "tests/host_call.h"
#include "tests/test_support.h"

namespace {

namespace host = vorn::host;
using vorn::test::Call;
using vorn::test::CrLf;
using vorn::test::ExampleText;
using vorn::test::Forced;
using vorn::test::OneFile;
using vorn::test::ReadFile;
using vorn::test::ReplaceFirst;
using vorn::test::RunVorn;
using vorn::test::ScratchDir;
using vorn::test::Sql;
using vorn::test::WriteFile;

host::FileRequest Of(host::FileRequest r, const char* package) {
  r.package = package;
  return r;
}

// What `vorn check` would list: the table's differences, or the file's findings, a line each.
std::string Listed(const host::CheckResult& c, const std::string& dat = "") {
  std::string out;
  for (const host::Difference& d : c.differences)
    out += host::DescribeExportDifference(c.table, d) + "\n";
  for (const host::LineFinding& f : c.findings) out += host::DescribeFinding(dat, f) + "\n";
  return out;
}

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
    ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile(c.kind, c.file)).Done());
    Sql(db, c.edit);
  } else {
    Sql(db, c.edit);
    Sql(db, std::string("INSERT INTO ") + c.kind + " (ID, Name) VALUES (7, 'kept')");
  }
  const std::string before = Dump(db);
  const host::FileRequest request = OneFile(c.kind, is_export ? "OUT.DAT" : c.file);
  auto command = is_export ? &host::Export : &host::Import;

  auto r = Call(dir.Dir(), command, request);
  EXPECT_EQ(r.error, host::ErrorClass::kRefused) << r.message;
  EXPECT_NE(r.message.find(c.where), std::string::npos) << r.message;
  EXPECT_NE(r.message.find(c.column), std::string::npos) << r.message;
  EXPECT_NE(r.message.find(c.why), std::string::npos) << r.message;
  EXPECT_EQ(r.message.find('\n'), std::string::npos) << r.message;  // one line
  EXPECT_TRUE(r.notices.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.Path("OUT.DAT")));
  EXPECT_EQ(vorn::test::StagedBeside(dir.Path("OUT.DAT")),
            std::vector<std::string>{});  // the refused text
  EXPECT_EQ(Dump(db), before);

  r = Call(dir.Dir(), command, Forced(request));
  EXPECT_TRUE(r.Done()) << r.message;
  ASSERT_EQ(r.Warnings().size(), 1u);
  EXPECT_EQ(r.notices.size(), 1u);
  EXPECT_EQ(r.Warnings()[0].find('\n'), std::string::npos) << r.Warnings()[0];
  EXPECT_NE(r.Warnings()[0].find("--force"), std::string::npos) << r.Warnings()[0];
  if (is_export) {
    EXPECT_TRUE(std::filesystem::exists(dir.Path("OUT.DAT")));
    // The table proof lists what the forced export lost, one line each.
    const auto check = Call(dir.Dir(), &host::Check, OneFile(c.kind));
    ASSERT_TRUE(check.Done()) << check.message;
    EXPECT_FALSE(check.result->Clean());
    EXPECT_NE(Listed(*check.result).find(c.where), std::string::npos) << Listed(*check.result);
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
    std::vector<std::string> steps;  // SQL, or kForcedExport
  };
  const char* const kLineBreak = "UPDATE tech SET Extra = 'x' || char(10) || '}' WHERE ID = 1";
  const std::string kForcedExport = "export --force";
  const Case refused[] = {
      {"rows changed with the triggers dropped", {"DROP TRIGGER vorn_sync_1_update", kLineBreak}},
      {"a header line edited in the store",
       {"UPDATE vorn_sections SET header = CAST('{ opens the body' || char(10) AS BLOB)"}},
      {"an export forced before", {kLineBreak, kForcedExport}},
      {"a record table without proofs",
       {"ALTER TABLE vorn_sync DROP COLUMN proof", "ALTER TABLE vorn_sync DROP COLUMN proven_hash",
        kLineBreak}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir.Path("TECH.DAT"), ExampleText("TECH.DAT"));
    const std::string db = dir.Path("vorn.sqlite");
    ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("tech", "TECH.DAT")).Done());
    for (const std::string& step : c.steps) {
      if (step == kForcedExport)
        ASSERT_TRUE(Call(dir.Dir(), &host::Export, Forced(OneFile("tech", "TECH.DAT"))).Done());
      else
        Sql(db, step);
    }
    const std::string before = ReadFile(dir.Path("TECH.DAT"));
    const auto r = Call(dir.Dir(), &host::Export, OneFile("tech", "TECH.DAT"));
    EXPECT_EQ(r.error, host::ErrorClass::kRefused) << r.message;
    EXPECT_EQ(ReadFile(dir.Path("TECH.DAT")), before);
  }

  // Rows as proven export, again and again, and an older record table gets its proofs back.
  ScratchDir dir;
  WriteFile(dir.Path("TECH.DAT"), ExampleText("TECH.DAT"));
  const std::string db = dir.Path("vorn.sqlite");
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("tech", "TECH.DAT")).Done());
  Sql(db, "ALTER TABLE vorn_sync DROP COLUMN proof");
  Sql(db, "ALTER TABLE vorn_sync DROP COLUMN proven_hash");
  for (auto command : {&host::Export, &host::Import, &host::Export, &host::Export}) {
    const auto r = Call(dir.Dir(), command, OneFile("tech", "TECH.DAT"));
    EXPECT_TRUE(r.Done()) << r.message;
    EXPECT_EQ(ReadFile(dir.Path("TECH.DAT")), ExampleText("TECH.DAT"));
  }
  // Made new, the record table has the very columns an older one is given.
  ScratchDir fresh;
  WriteFile(fresh.Path("TECH.DAT"), ExampleText("TECH.DAT"));
  ASSERT_TRUE(Call(fresh.Dir(), &host::Import, OneFile("tech", "TECH.DAT")).Done());
  const std::string columns =
      "SELECT group_concat(name, ' ') FROM (SELECT name FROM pragma_table_info('vorn_sync') "
      "ORDER BY name)";
  EXPECT_EQ(vorn::test::QueryText(fresh.Path("vorn.sqlite"), columns, ""),
            vorn::test::QueryText(db, columns, ""));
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
    const auto r = Call(dir.Dir(), &host::Import, Of(OneFile(e.kind, e.file), e.package));
    ASSERT_TRUE(r.Done()) << r.message;
    EXPECT_TRUE(r.notices.empty());
    auto check = Call(dir.Dir(), &host::Check, Of(OneFile(e.kind), e.package));
    ASSERT_TRUE(check.Done()) << check.message;
    EXPECT_EQ(Listed(*check.result), "");
    check = Call(dir.Dir(), &host::Check, Of(OneFile(e.kind, e.file), e.package));
    ASSERT_TRUE(check.Done()) << check.message;
    EXPECT_EQ(Listed(*check.result, e.file), "");
    ASSERT_TRUE(Call(dir.Dir(), &host::Export, Of(OneFile(e.kind, "OUT.DAT"), e.package)).Done());
    EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), ExampleText(e.file));
  }
  // Edits a modder makes that the format holds: a NULL number, a gap in the numbers, a new record
  // without ID, a number as text, a name of two words without its final blank.
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ExampleText("STRBUILD.DAT"));
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("strbuild", "SB.DAT")).Done());
  Sql(dir.Path("vorn.sqlite"),
      "UPDATE strbuild SET Stat3 = NULL WHERE ID = 0; DELETE FROM strbuild WHERE ID = 1;"
      "UPDATE strbuild SET Stat1 = '0042', Name = 'Two  Words' WHERE ID = 2;"
      "INSERT INTO strbuild (Name, Stat1) VALUES ('Late', 5)");
  const auto r = Call(dir.Dir(), &host::Export, OneFile("strbuild", "OUT.DAT"));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_TRUE(r.notices.empty());
  const auto check = Call(dir.Dir(), &host::Check, OneFile("strbuild"));
  ASSERT_TRUE(check.Done()) << check.message;
  EXPECT_TRUE(check.result->Clean()) << Listed(*check.result);
}

// A record line of megabytes (held once on its way into the table and through the proof, in
// pieces of the export's text that end inside the line) comes back whether the file is the
// table's export, differs from it in blanks or in line ends; a value past the line's numbers is
// still refused at its line, and nothing is stored.
TEST(Proof, ARecordLineOfMegabytesComesBackOrIsRefused) {
  const std::string name(3 << 20, 'n');
  const std::string record = "   \"name\" \"" + name + "\"";
  const std::string stats =
      R"("stats" "     1     2     3     4     5     6     7     8     9    10    11    12")";
  const std::string exported = "/ c\r\n{\r\n" + record + stats + "\r\n}\r\n";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"the table's export", exported},
      {"blanks before the stats", "/ c\r\n{\r\n" + record + "  " + stats + "\r\n}\r\n"},
      {"LF line ends", "/ c\n{\n" + record + stats + "\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir.Path("LONG.DAT"), c.text);
    const auto r = Call(dir.Dir(), &host::Import, OneFile("strbuild", "LONG.DAT"));
    ASSERT_TRUE(r.Done()) << r.message;
    EXPECT_TRUE(r.notices.empty());
    const std::string dump = Dump(dir.Path("vorn.sqlite"));
    EXPECT_NE(dump.find("0|" + name + "|1|2|3|4|5|6|7|8|9|10|11|12\n"), std::string::npos);
    ASSERT_TRUE(Call(dir.Dir(), &host::Export, OneFile("strbuild", "OUT.DAT")).Done());
    EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), exported);
  }
  ScratchDir dir;
  WriteFile(dir.Path("LONG.DAT"), "/ c\r\n{\r\n" + record + stats + " 13\r\n}\r\n");
  const auto r = Call(dir.Dir(), &host::Import, OneFile("strbuild", "LONG.DAT"));
  EXPECT_EQ(r.error, host::ErrorClass::kRefused) << r.message;
  EXPECT_EQ(r.line, 3);
  EXPECT_NE(r.message.find("'13' past the values"), std::string::npos) << r.message.substr(0, 300);
  EXPECT_EQ(Dump(dir.Path("vorn.sqlite")).find(name), std::string::npos);
}

// `vorn check KIND` lists every record that would not come back, also those after a record whose
// line cannot be read back at all; the refused export counts them.
TEST(Proof, CheckListsEveryRecordThatWouldNotComeBack) {
  ScratchDir dir;
  WriteFile(dir.Path("TECH.DAT"), ExampleText("TECH.DAT"));
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("tech", "TECH.DAT")).Done());
  Sql(dir.Path("vorn.sqlite"),
      "UPDATE tech SET Name = 'Iron \"Age\"' WHERE ID = 0; UPDATE tech SET Name = '' WHERE ID = 1;"
      "UPDATE tech SET Extra = 'x' || char(10) || '}' WHERE ID = 3");
  const auto check = Call(dir.Dir(), &host::Check, OneFile("tech"));
  ASSERT_TRUE(check.Done()) << check.message;
  const std::string listed = Listed(*check.result);
  const char* expected[] = {"record ID 0, column Name", "record ID 1 would not be read back",
                            "record ID 3, column Extra"};
  for (const char* e : expected)
    EXPECT_NE(listed.find(e), std::string::npos) << e << "\n" << listed;
  EXPECT_EQ(check.result->differences.size(), 3u) << listed;
  const auto r = Call(dir.Dir(), &host::Export, OneFile("tech", "OUT.DAT"));
  EXPECT_EQ(r.error, host::ErrorClass::kRefused) << r.message;
  EXPECT_NE(r.message.find("and 2 more; `vorn check tech` lists them"), std::string::npos)
      << r.message;
}

// An empty table exports a file that its own import reads back to an empty table, or is refused
// with the reason.
TEST(Proof, AnEmptyTableExportsWhatReadsBackOrIsRefused) {
  for (const ExampleFile& e : kExamples) {
    SCOPED_TRACE(std::string(e.file) + " " + e.package);
    ScratchDir dir;
    WriteFile(dir.Path(e.file), ExampleText(e.file));
    ASSERT_TRUE(Call(dir.Dir(), &host::Import, Of(OneFile(e.kind, e.file), e.package)).Done());
    const std::string table =
        std::string(e.kind) + (std::string(e.package) == "VornComponents" ? "" : "_dat");
    Sql(dir.Path("vorn.sqlite"), "DELETE FROM " + table);
    const auto r = Call(dir.Dir(), &host::Export, Of(OneFile(e.kind, "OUT.DAT"), e.package));
    if (r.Done()) {
      host::FileRequest back = Of(OneFile(e.kind, "OUT.DAT"), e.package);
      back.table = "back";
      const auto b = Call(dir.Dir(), &host::Import, back);
      EXPECT_TRUE(b.Done()) << b.message;
      EXPECT_EQ(vorn::test::QueryText(dir.Path("vorn.sqlite"), "SELECT count(*) FROM back"), "0");
    } else {
      EXPECT_EQ(r.error, host::ErrorClass::kRefused) << r.message;
      EXPECT_EQ(r.message.rfind("table ", 0), 0u) << r.message;
      EXPECT_FALSE(std::filesystem::exists(dir.Path("OUT.DAT")));
    }
  }
  ScratchDir dir;
  WriteFile(dir.Path("HARVEST.DAT"), ExampleText("HARVEST.DAT"));
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("harvest", "HARVEST.DAT")).Done());
  Sql(dir.Path("vorn.sqlite"), "DELETE FROM harvest");
  const auto r = Call(dir.Dir(), &host::Export, OneFile("harvest", "OUT.DAT"));
  EXPECT_EQ(r.error, host::ErrorClass::kRefused) << r.message;
  EXPECT_NE(r.message.find("a harvest table without records exports no body"), std::string::npos)
      << r.message;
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
    auto r = Call(dir.Dir(), &host::Import, OneFile(c.kind, "IN.DAT"));
    EXPECT_TRUE(r.Done()) << r.message;
    EXPECT_TRUE(r.notices.empty());
    r = Call(dir.Dir(), &host::Export, OneFile(c.kind, "OUT.DAT"));
    EXPECT_TRUE(r.Done()) << r.message;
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
  auto check = [&](const char* kind, const char* dat) {
    const auto c = Call(dir.Dir(), &host::Check, OneFile(kind, dat));
    EXPECT_TRUE(c.Done()) << c.message;
    return c.Done() ? Listed(*c.result, dat) : c.message;
  };
  const std::string r = check("strbuild", "SB.DAT");
  const char* expected[] = {
      "SB.DAT:1: ends in LF alone",
      "SB.DAT:3: a comment line inside the body is dropped",
      "SB.DAT:4: an empty line inside the body is dropped",
      "SB.DAT:5: a name of several words gains a blank",
      "SB.DAT:6: the values are re-aligned",
  };
  for (const char* e : expected) EXPECT_NE(r.find(e), std::string::npos) << e << "\n" << r;
  EXPECT_EQ(std::count(r.begin(), r.end(), '\n'), 5) << r;

  // Values past the twelfth of a damage line are dropped.
  WriteFile(dir.Path("DM.DAT"), CrLf({"{",
                                      "\"     1     2     3     4     5     6     7     8     9    "
                                      "10    11    12 \" \"13\"",
                                      "}"}));
  EXPECT_EQ(check("damage", "DM.DAT"), "DM.DAT:2: tokens past the last field are dropped: '13'\n");

  // Header lines of any shape are kept; a carriage return that ends no line, and a body the file
  // does not close, are named.
  WriteFile(dir.Path("H.DAT"), "Not a comment\r\n\r\n" + ExampleText("STRBUILD.DAT"));
  EXPECT_EQ(check("strbuild", "H.DAT"), "");
  std::string merged = ExampleText("STRBUILD.DAT");
  merged.erase(merged.find("\r\n   \"name\" \"Deep") + 1, 1);
  merged = merged.substr(0, merged.find("}\r\n"));
  WriteFile(dir.Path("M.DAT"), merged);
  const std::string m = check("strbuild", "M.DAT");
  EXPECT_NE(m.find("M.DAT:4: the line holds a carriage return that ends no line"),
            std::string::npos)
      << m;
  EXPECT_NE(m.find("M.DAT:6: the file ends inside the body, without the \"}\" line"),
            std::string::npos)
      << m;
}

TEST(Proof, ExportTargetIsADatFileOnly) {
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ExampleText("STRBUILD.DAT"));
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("strbuild", "SB.DAT")).Done());
  const std::string before = Dump(dir.Path("vorn.sqlite"));
  for (const char* target :
       {"vorn.sqlite", "./vorn.sqlite-wal", "vorn.sqlite-shm", "vorn.sqlite-journal"}) {
    const auto r = Call(dir.Dir(), &host::Export, OneFile("strbuild", target));
    EXPECT_TRUE(r.Failed()) << target;
    EXPECT_NE(r.message.find("database"), std::string::npos) << r.message;
  }
  EXPECT_EQ(Dump(dir.Path("vorn.sqlite")), before);
  // Read-only refuses even for root, whom the kernel would let write it.
  WriteFile(dir.Path("RO.DAT"), "old");
  vorn::os::SetReadOnly(dir.Path("RO.DAT"), true);
  const auto ro = Call(dir.Dir(), &host::Export, OneFile("strbuild", "RO.DAT"));
  EXPECT_TRUE(ro.Failed());
  EXPECT_NE(ro.message.find("read-only"), std::string::npos) << ro.message;
  EXPECT_EQ(ReadFile(dir.Path("RO.DAT")), "old");
  // "-" is standard output: the file alone, the completion text on stderr (the command line's
  // own business, so vorn runs here).
  const auto r = RunVorn({"export", "strbuild", "-"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, ExampleText("STRBUILD.DAT"));
  EXPECT_EQ(r.err, "Transfering data to external data file complited.\n");
  // A pipe or device is written into, never replaced.
  VORN_POSIX_ONLY("a device node (/dev/null)");
  const auto null = Call(dir.Dir(), &host::Export, OneFile("strbuild", "/dev/null"));
  EXPECT_TRUE(null.Done()) << null.message;
  const std::optional<vorn::os::FileFacts> device = vorn::os::FactsOf("/dev/null");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->kind, vorn::os::FileKind::kOther);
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
    const auto r = Call(dir.Dir(), &host::Import, OneFile(c.kind, "IN.DAT"));
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ((r.message + "\n").rfind(c.expected, 0), 0u) << r.message;
  }
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ExampleText("STRBUILD.DAT"));
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("strbuild", "SB.DAT")).Done());
  Sql(dir.Path("vorn.sqlite"), "UPDATE strbuild SET Stat4 = 'abc' WHERE ID = 2");
  const auto r = Call(dir.Dir(), &host::Export, OneFile("strbuild", "OUT.DAT"));
  EXPECT_TRUE(r.Failed());
  EXPECT_NE(r.message.find("column \"Stat4\""), std::string::npos) << r.message;
  EXPECT_NE(r.message.find("'abc' is not a valid integer value"), std::string::npos) << r.message;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("OUT.DAT")));
  // A missing file: the processor's own refusal is a warning, and the answer "no"; a note says
  // what is wrong with the name.
  const auto missing = Call(dir.Dir(), &host::Import, OneFile("unit", "MISSING.DAT"));
  ASSERT_TRUE(missing.Done()) << missing.message;
  EXPECT_TRUE(missing.result->refused);
  EXPECT_EQ(missing.Warnings(), std::vector<std::string>{"MISSING.DAT: Wrong data file name"});
  EXPECT_EQ(missing.Notes(), std::vector<std::string>{"MISSING.DAT was not found (in " +
                                                      vorn::os::Utf8Path(dir.Dir()) +
                                                      "): check the name and the folder"});
  if (vorn::test::OnWindows()) {
    // Names that differ by letter case alone are one file on Windows.
    ScratchDir other;
    WriteFile(other.Path("unit.dat"), ExampleText("UNIT.DAT"));
    const auto same = Call(other.Dir(), &host::Import, OneFile("unit", "UNIT.DAT"));
    ASSERT_TRUE(same.Done()) << same.message;
    EXPECT_FALSE(same.result->refused);
  } else {
    WriteFile(dir.Path("unit.dat"), ExampleText("UNIT.DAT"));
    const auto other_case = Call(dir.Dir(), &host::Import, OneFile("unit", "UNIT.DAT"));
    ASSERT_TRUE(other_case.Done()) << other_case.message;
    EXPECT_TRUE(other_case.result->refused);
    EXPECT_EQ(other_case.Notes(),
              std::vector<std::string>{"UNIT.DAT was not found; its folder has unit.dat: names "
                                       "differ by letter case here, so name it unit.dat"});
  }
  const auto check = Call(dir.Dir(), &host::Check, OneFile("unit", "sub/UNIT.DAT"));
  EXPECT_EQ(check.error, host::ErrorClass::kUsage);
  EXPECT_EQ(check.message, "sub/UNIT.DAT was not found (in " + dir.Path("sub") +
                               "): check the name and the folder");

  // A one-word value with a blank: the advice is to write it as one word, and a unit added at the
  // end of the table is told where its key must place it.
  WriteFile(dir.Path("U.DAT"), ExampleText("UNIT.DAT"));
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("unit", "U.DAT")).Done());
  Sql(dir.Path("vorn.sqlite"), "UPDATE unit SET MoveT = 'Fast Foot' WHERE ID = 1");
  const auto blank = Call(dir.Dir(), &host::Export, OneFile("unit", "U.DAT"));
  EXPECT_EQ(blank.error, host::ErrorClass::kRefused);
  EXPECT_NE(blank.message.find("MoveT holds a blank, which splits it into two values of the line: "
                               "the format writes MoveT as one word, so write it without blanks "
                               "('Fast_Foot', say); nothing was written"),
            std::string::npos)
      << blank.message;
  EXPECT_EQ(blank.message.find("TEXT"), std::string::npos) << blank.message;
  Sql(dir.Path("vorn.sqlite"),
      "UPDATE unit SET MoveT = 'Foot' WHERE ID = 1;"
      "INSERT INTO unit (Type, LName, SName, MoveT) VALUES (1, 'New', 'NW', 'Foot')");
  const auto after_last = Call(dir.Dir(), &host::Export, OneFile("unit", "U.DAT"));
  EXPECT_EQ(after_last.error, host::ErrorClass::kRefused);
  EXPECT_NE(after_last.message.find("give this one a key that puts it right after record ID 2, "
                                    "the last of group 1, moving the keys after it up"),
            std::string::npos)
      << after_last.message;
}

}  // namespace

namespace {

// What an error says is in its fields as well: the file and line, the table, record and column,
// the value at fault, so that a front end need not read the message.
TEST(Proof, ErrorsCarryTheirFacts) {
  ScratchDir dir;
  const std::string depot =
      R"(   "name" "Depot"        "stats" "     1    20   300     4     0     0     5    60     7     8     9)";
  WriteFile(dir.Path("IN.DAT"), CrLf({"{", depot + "    1x\"", "}"}));
  auto r = Call(dir.Dir(), &host::Import, OneFile("strbuild", "IN.DAT"));
  EXPECT_EQ(r.error, host::ErrorClass::kFailed) << r.message;
  EXPECT_EQ(r.file, "IN.DAT");
  EXPECT_EQ(r.line, 2);
  EXPECT_EQ(r.facts.column, "Stat12");
  EXPECT_EQ(r.facts.value, "1x");

  WriteFile(dir.Path("TECH.DAT"), ExampleText("TECH.DAT"));
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("tech", "TECH.DAT")).Done());
  Sql(dir.Path("vorn.sqlite"), "UPDATE tech SET Extra = 'x' || char(10) || '}' WHERE ID = 1");
  r = Call(dir.Dir(), &host::Export, OneFile("tech", "OUT.DAT"));
  EXPECT_EQ(r.error, host::ErrorClass::kRefused) << r.message;
  EXPECT_EQ(r.facts.table, "tech");
  EXPECT_EQ(r.facts.record, "ID 1");
  EXPECT_EQ(r.facts.column, "Extra");
  EXPECT_NE(r.facts.reason.find("line break"), std::string::npos) << r.facts.reason;

  // Changes the other side has not seen are a conflict, about the file and the table.
  WriteFile(dir.Path("TECH.DAT"), ReplaceFirst(ExampleText("TECH.DAT"), "Smelting", "smelting"));
  r = Call(dir.Dir(), &host::Export, OneFile("tech", "TECH.DAT"));
  EXPECT_EQ(r.error, host::ErrorClass::kConflict) << r.message;
  EXPECT_EQ(r.file, "TECH.DAT");
  EXPECT_EQ(r.facts.table, "tech");
}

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
  auto r = Call(dir.Dir(), &host::Import, OneFile("stcrc", "SB.DAT"));
  EXPECT_EQ(r.error, host::ErrorClass::kRefused);
  EXPECT_NE(r.message.find("SB.DAT: the file looks like a strbuild file, not stcrc"),
            std::string::npos)
      << r.message;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("vorn.sqlite")));
  r = Call(dir.Dir(), &host::Import, Forced(OneFile("stcrc", "SB.DAT")));
  EXPECT_TRUE(r.Done()) << r.message;
}

}  // namespace
