// The layout check: a table whose columns do not stand where the kind's format reaches them by
// position is refused before anything changes or shows, because import and export would agree on
// the wrong fields and no round trip would show it. Each row once gave exit 0 and a DAT file or
// table with values in the wrong fields (or a bare "List index out of bounds").
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "host/commands.h"
#include "tests/host_call.h"
#include "tests/test_support.h"

namespace {

namespace host = vorn::host;
using vorn::test::Call;
using vorn::test::Called;
using vorn::test::ReadFile;
using vorn::test::ScratchDir;
using vorn::test::Sql;
using vorn::test::WriteFile;

std::string DbBytes(const std::string& db) {
  return std::filesystem::exists(db) ? ReadFile(db) : "";
}

constexpr const char* kTechSwapped =
    "CREATE TABLE bad (ID INTEGER PRIMARY KEY, Name TEXT, Stat2 INTEGER, Stat1 INTEGER, "
    "Stat3 INTEGER, Stat4 INTEGER, Stat5 INTEGER, Stat6 INTEGER, Stat7 INTEGER, Extra TEXT);"
    "INSERT INTO bad SELECT ID, Name, Stat2, Stat1, Stat3, Stat4, Stat5, Stat6, Stat7, Extra "
    "FROM tech";

struct LayoutCase {
  const char* name;
  const char* file;  // example file, imported first with `prepare_package`
  const char* prepare_package;
  const char* sql;  // run on vorn.sqlite after that import (may be empty)
  // The command refused, as its words: import or export, KIND, DATFILE, then --table and
  // --package with their values; OUT.DAT is an export's target.
  std::vector<std::string> command;
  std::vector<const char*> pieces;  // what the refusal says
};

const LayoutCase kCases[] = {
    {"StatsSwappedExport",
     "TECH.DAT",
     "VornComponents",
     kTechSwapped,
     {"export", "tech", "OUT.DAT", "--table", "bad"},
     {"table \"bad\": position 2 (counting from 0) holds column Stat2, where the tech format "
      "expects Stat1: Stat2 is the layout's column at position 3 (and 1 more positions)",
      "`vorn schema tech` shows it", "--force"}},
    {"StatsSwappedImport",
     "TECH.DAT",
     "VornComponents",
     kTechSwapped,
     {"import", "tech", "TECH.DAT", "--table", "bad"},
     {"holds column Stat2, where the tech format expects Stat1", "--force"}},
    {"ReversedView",
     "TECH.DAT",
     "VornComponents",
     "CREATE VIEW rev AS SELECT ID, Name, Stat7, Stat6, Stat5, Stat4, Stat3, Stat2, Stat1, Extra "
     "FROM tech",
     {"export", "tech", "OUT.DAT", "--table", "rev"},
     {"table \"rev\": position 2 (counting from 0) holds column Stat7, where the tech format "
      "expects Stat1"}},
    {"ViewTooShort",
     "TECH.DAT",
     "VornComponents",
     "CREATE VIEW short AS SELECT ID, Name, Stat1 FROM tech",
     {"export", "tech", "OUT.DAT", "--table", "short"},
     {"the table has 3 columns, so Stat2, Stat3, Stat4, Stat5, Stat6, Stat7 are missing"}},
    {"NameAmongTheStats",
     "STRBUILD.DAT",
     "VornComponents",
     "CREATE TABLE sb (ID INTEGER PRIMARY KEY, Note TEXT, Name TEXT, Stat1 INTEGER, "
     "Stat2 INTEGER, Stat3 INTEGER, Stat4 INTEGER, Stat5 INTEGER, Stat6 INTEGER, Stat7 INTEGER, "
     "Stat8 INTEGER, Stat9 INTEGER, Stat10 INTEGER, Stat11 INTEGER, Stat12 INTEGER)",
     {"import", "strbuild", "STRBUILD.DAT", "--table", "sb"},
     {"position 2 (counting from 0) holds column Name, where the strbuild format expects Stat1"}},
    {"UnitTableOfTheSecondPackage",
     "UNIT.DAT",
     "VornDATComponents",
     "",
     {"import", "unit", "UNIT.DAT", "--table", "unit_dat"},
     {"position 6 (counting from 0) holds column Move, where the unit format expects MoveT",
      "table \"unit_dat\" has the columns of the VornDATComponents unit layout: give --package "
      "VornDATComponents (for VornComponents, position 6"}},
    {"TechTableOfTheFirstPackage",
     "TECH.DAT",
     "VornComponents",
     "",
     {"export", "tech", "OUT.DAT", "--table", "tech", "--package", "VornDATComponents"},
     {"holds column Name, where the tech format expects Stat1", "give --package VornComponents",
      "has the columns of the VornComponents tech layout"}},
    {"ColumnReadByNameMissing",
     "TECH.DAT",
     "VornComponents",
     "CREATE TABLE noextra (ID INTEGER PRIMARY KEY, Name TEXT, a, b, c, d, e, f, g, Note TEXT)",
     {"import", "tech", "TECH.DAT", "--table", "noextra"},
     {"table \"noextra\": the table has no column Extra, which the tech format reads by name"}},
    {"DamageColumnsShiftedByOne",
     "DAMAGE.DAT",
     "VornComponents",
     "CREATE TABLE dm (Value1 INTEGER, Value2 INTEGER, Value3 INTEGER, Value4 INTEGER, "
     "Value5 INTEGER, Value6 INTEGER, Value7 INTEGER, Value8 INTEGER, Value9 INTEGER, "
     "Value10 INTEGER, Value11 INTEGER, Value12 INTEGER, ID INTEGER PRIMARY KEY)",
     {"import", "damage", "DAMAGE.DAT", "--table", "dm"},
     {"position 0 (counting from 0) holds column Value1, where the damage format expects ID: "
      "Value1 is the layout's column at position 1"}},
    {"HarvestPairsSwapped",
     "HARVEST.DAT",
     "VornComponents",
     "CREATE TABLE h (ID INTEGER PRIMARY KEY, HexName TEXT, PlanetName TEXT, Amount1 INTEGER, "
     "Res1 TEXT, Res2 TEXT, Amount2 INTEGER, Res3 TEXT, Amount3 INTEGER)",
     {"import", "harvest", "HARVEST.DAT", "--table", "h"},
     {"position 3 (counting from 0) holds column Amount1, where the harvest format expects "
      "Res1"}},
};

// The request of a case's command words.
host::FileRequest RequestOf(const std::vector<std::string>& words) {
  host::FileRequest r = vorn::test::OneFile(words[1], words[2]);
  for (size_t i = 3; i + 1 < words.size(); i += 2) {
    if (words[i] == "--table") r.table = words[i + 1];
    if (words[i] == "--package") r.package = words[i + 1];
  }
  return r;
}

// What the message of a command that failed says, or "(done)".
template <class R>
std::string Said(const Called<R>& c) {
  return c.Failed() ? c.message : "(done)";
}

class Layouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, AreRefusedBeforeAnythingChangesAndForceGoesAhead) {
  const LayoutCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir.Path(c.file), ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/" + c.file));
  const std::string db = dir.Path("vorn.sqlite");
  const std::string kind = c.command[1];
  host::FileRequest prepare = vorn::test::OneFile(kind, c.file);
  prepare.package = c.prepare_package;
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, prepare).Done());
  if (*c.sql != '\0') Sql(db, c.sql);
  const std::string before = DbBytes(db);

  const host::FileRequest request = RequestOf(c.command);
  auto command = c.command[0] == "import" ? &host::Import : &host::Export;
  auto r = Call(dir.Dir(), command, request);
  EXPECT_EQ(r.error, host::ErrorClass::kRefused) << r.message;
  for (const char* piece : c.pieces)
    EXPECT_NE(r.message.find(piece), std::string::npos) << r.message;
  EXPECT_EQ(r.message.find('\n'), std::string::npos) << r.message;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("OUT.DAT")));
  EXPECT_EQ(DbBytes(db), before);

  // The table proof and the diff, which shows what an export would write, say the same, without
  // offering --force.
  host::FileRequest table = request;
  table.dat.clear();
  host::FileRequest file = request;
  file.dat = c.file;
  for (const std::string& shown :
       {Said(Call(dir.Dir(), &host::Check, table)), Said(Call(dir.Dir(), &host::Diff, file))}) {
    EXPECT_NE(shown.find(c.pieces[0]), std::string::npos) << shown;
    EXPECT_EQ(shown.find("--force"), std::string::npos) << shown;
  }

  r = Call(dir.Dir(), command, vorn::test::Forced(request));
  ASSERT_FALSE(r.Warnings().empty()) << r.message;
  EXPECT_NE(r.Warnings()[0].find("going ahead (--force)"), std::string::npos) << r.Warnings()[0];
}

INSTANTIATE_TEST_SUITE_P(Tables, Layouts, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The columns a format reaches by position bear whatever names the table gives them: a table of
// the modder's own names imports, exports byte for byte, and checks and diffs clean, without
// --force. Only the unit's export reads its stats by name.
struct OwnNamesCase {
  const char* name;
  const char* package;
  const char* kind;
  const char* file;
  const char* create;  // table "own"
};

const OwnNamesCase kOwnNames[] = {
    {"StrBuild", "VornComponents", "strbuild", "STRBUILD.DAT",
     "CREATE TABLE own (ID INTEGER PRIMARY KEY, Name TEXT, Attack INTEGER, Defence INTEGER, "
     "s3 INTEGER, s4 INTEGER, s5 INTEGER, s6 INTEGER, s7 INTEGER, s8 INTEGER, s9 INTEGER, "
     "s10 INTEGER, s11 INTEGER, s12 INTEGER)"},
    {"StrBuildSecondPackage", "VornDATComponents", "strbuild", "STRBUILD.DAT",
     "CREATE TABLE own (Name TEXT, Attack INTEGER, Defence INTEGER, s3, s4, s5, s6, s7, s8, s9, "
     "s10, s11, s12)"},
    {"Tech", "VornComponents", "tech", "TECH.DAT",
     "CREATE TABLE own (ID INTEGER PRIMARY KEY, Name TEXT, Cost, Era, t3, t4, t5, t6, t7, "
     "Extra TEXT)"},
    {"TechSecondPackage", "VornDATComponents", "tech", "TECH.DAT",
     "CREATE TABLE own (Name TEXT, Cost, Era, t3, t4, t5, t6, t7, Extra TEXT)"},
    {"Damage", "VornComponents", "damage", "DAMAGE.DAT",
     "CREATE TABLE own (Nr INTEGER PRIMARY KEY, d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, d11, "
     "d12)"},
    {"Stcrc", "VornComponents", "stcrc", "STCRC.DAT",
     "CREATE TABLE own (ID INTEGER PRIMARY KEY, Label TEXT, v1, v2, v3, v4, v5)"},
    // The target import numbers its records in ID, which it names; Nr is the table's own key.
    {"Target", "VornComponents", "target", "TARGET.DAT",
     "CREATE TABLE own (Nr INTEGER PRIMARY KEY, Label TEXT, a, b, c, d, e, f, g, h, i, "
     "ID INTEGER)"},
    {"Harvest", "VornComponents", "harvest", "HARVEST.DAT",
     "CREATE TABLE own (ID INTEGER PRIMARY KEY, HexName TEXT, PlanetName TEXT, Ore TEXT, "
     "Tons INTEGER, Gas TEXT, Volume INTEGER, Crop TEXT, Yield INTEGER)"},
};

class OwnNames : public testing::TestWithParam<OwnNamesCase> {};

TEST_P(OwnNames, ImportExportCheckAndDiffWithoutForce) {
  const OwnNamesCase& c = GetParam();
  ScratchDir dir;
  const std::string example = ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/" + c.file);
  WriteFile(dir.Path(c.file), example);
  Sql(dir.Path("vorn.sqlite"), c.create);
  auto own = [&](const char* dat) {
    host::FileRequest r = vorn::test::OneFile(c.kind, dat);
    r.table = "own";
    r.package = c.package;
    return r;
  };
  auto r = Call(dir.Dir(), &host::Import, own(c.file));
  ASSERT_TRUE(r.Done()) << r.message;
  EXPECT_TRUE(r.notices.empty());
  r = Call(dir.Dir(), &host::Export, own("OUT.DAT"));
  ASSERT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), example);
  const auto check = Call(dir.Dir(), &host::Check, own(""));
  ASSERT_TRUE(check.Done()) << check.message;
  EXPECT_TRUE(check.result->Clean());
  const auto diff = Call(dir.Dir(), &host::Diff, own(c.file));
  ASSERT_TRUE(diff.Done()) << diff.message;
  EXPECT_TRUE(diff.result->files.empty());
  // The values went into the table's own columns, not somewhere beside them.
  EXPECT_NE(vorn::test::QueryText(dir.Path("vorn.sqlite"), "SELECT count(*) FROM own"), "0");
}

INSTANTIATE_TEST_SUITE_P(Kinds, OwnNames, testing::ValuesIn(kOwnNames),
                         [](const auto& info) { return std::string(info.param.name); });

// Names compare without regard to case, and the unit's column after AirA is the table's own:
// neither is refused, and what the example holds comes back.
TEST(Layouts, CaseAndTheUnitsUnnamedColumnAreAccepted) {
  ScratchDir dir;
  const std::string example = ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/UNIT.DAT");
  WriteFile(dir.Path("UNIT.DAT"), example);
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, vorn::test::OneFile("unit", "UNIT.DAT")).Done());
  Sql(dir.Path("vorn.sqlite"),
      "ALTER TABLE unit RENAME COLUMN AirS TO Whatever; ALTER TABLE unit RENAME COLUMN Move TO "
      "MOVE");
  auto r = Call(dir.Dir(), &host::Export, vorn::test::OneFile("unit", "OUT.DAT"));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), example);
  r = Call(dir.Dir(), &host::Import, vorn::test::OneFile("unit", "UNIT.DAT"));
  EXPECT_TRUE(r.Done()) << r.message;
}

}  // namespace
