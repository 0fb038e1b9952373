// An export of a table changed since its last proof reads back only the records whose digest
// changed, with the records the format ties them to, and the whole text wherever that cannot tell:
// a record added or removed, a record moved to another group, a production body, many changes,
// a table whose order is not its rowids' order, or a changed record that does not come back.
#include "host/record_digests.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "formats/harvest_facts.h"
#include "formats/prod_facts.h"
#include "formats/strbuild_facts.h"
#include "formats/unit_facts.h"
#include "tests/test_support.h"

namespace {

using vorn::KindFacts;
using vorn::host::DigestComparison;
using vorn::host::RecordRun;
using vorn::host::RecordsToReprove;
using vorn::host::RowDigests;
using vorn::test::ExampleText;
using vorn::test::ReadFile;
using vorn::test::RunResult;
using vorn::test::RunVorn;
using vorn::test::ScratchDir;
using vorn::test::Sql;
using vorn::test::WriteFile;

// Sixteen records with rowids 1 to 16; for a unit, the groups 1 1 1 4 4 4 4 12 12 91 ... 91.
RowDigests SixteenRecords() {
  RowDigests d;
  const std::uint32_t groups[] = {1, 1, 1, 4, 4, 4, 4, 12, 12, 91, 91, 91, 91, 91, 91, 91};
  for (std::int64_t i = 1; i <= 16; ++i) {
    d.rowids.Add(i);
    d.rows.push_back(static_cast<std::uint64_t>(i));
    d.groups.push_back(groups[i - 1]);
  }
  return d;
}

std::string Runs(const std::optional<std::vector<RecordRun>>& runs) {
  if (!runs) return "whole";
  std::string out;
  for (const RecordRun& r : runs.value())
    out += (out.empty() ? "" : " ") + std::to_string(r.first_rowid) + "-" +
           std::to_string(r.last_rowid) + "/" + std::to_string(r.records);
  return out;
}

TEST(RecordsToReprove, TakeTheRecordsTheFormatTiesToEachChange) {
  struct Case {
    const char* name;
    const KindFacts& facts;
    std::vector<size_t> changed;  // places
    bool same_rowids;
    bool regrouped;
    const char* runs;  // "first-last/records ...", or "whole"
  };
  const Case cases[] = {
      {"a line alone", vorn::strbuild::kFacts, {4}, true, false, "5-5/1"},
      {"neighbouring lines as one run", vorn::strbuild::kFacts, {0, 1}, true, false, "1-2/2"},
      {"no change", vorn::strbuild::kFacts, {}, true, false, ""},
      {"a harvest record's group of five", vorn::harvest::kFacts, {6}, true, false, "6-10/5"},
      {"a unit record's whole group", vorn::unit::kFacts, {4}, true, false, "4-7/4"},
      {"two changes of one unit group", vorn::unit::kFacts, {3, 6}, true, false, "4-7/4"},
      {"a record added or removed", vorn::strbuild::kFacts, {4}, false, false, "whole"},
      {"a unit record in another group", vorn::unit::kFacts, {4}, true, true, "whole"},
      {"a production body", vorn::prod::kFacts, {1}, true, false, "whole"},
      {"more than an eighth of the records",
       vorn::strbuild::kFacts,
       {1, 5, 9},
       true,
       false,
       "whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RowDigests before = SixteenRecords();
    DigestComparison found;
    found.same_rowids = c.same_rowids;
    for (const size_t at : c.changed) found.changed.emplace_back(at, 99);
    if (c.regrouped) found.regrouped.emplace_back(c.changed[0], 12);
    EXPECT_EQ(Runs(RecordsToReprove(c.facts, before, found)), c.runs);
  }
}

TEST(RowidRuns, KeepPlacesAndRowidsOfRunsWithGaps) {
  vorn::host::RowidRuns ids;
  for (const std::int64_t id : {3, 4, 5, 9, 10, 20}) ids.Add(id);
  const auto back = vorn::host::RowidRuns::Unpack(ids.Pack());
  ASSERT_EQ(back.Size(), 6u);
  const std::int64_t at[] = {3, 4, 5, 9, 10, 20};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(back.At(i), at[i]) << i;
  EXPECT_EQ(back.LowerBound(1), 0u);
  EXPECT_EQ(back.LowerBound(6), 3u);
  EXPECT_EQ(back.LowerBound(10), 4u);
  EXPECT_EQ(back.LowerBound(21), 6u);
  // Runs that do not rise are no rowids of a table.
  EXPECT_EQ(vorn::host::RowidRuns::Unpack(std::string(16, '\0')).Size(), 0u);
}

// How much of its text an export read back, from the phases VORN_TIMINGS prints.
std::string ReadBackOf(const RunResult& r) {
  if (std::regex_search(r.err, std::regex("read-back [0-9]"))) return "whole";
  if (r.err.find("read-back of changed records") != std::string::npos) return "changed";
  return "none";
}

RunResult TimedVorn(const std::vector<std::string>& args, const std::string& cwd) {
  return RunVorn(args, cwd, [] { ::setenv("VORN_TIMINGS", "1", 1); });
}

struct Grown {
  const char* kind;
  const char* example;
  std::vector<std::string> steps;  // SQL on the example's table that adds records
};

// A file of the kind with enough records that one change is a small share, as the kind's own
// export writes it (so that its import is proven byte for byte and keeps digests).
std::string GrownFile(const Grown& g) {
  ScratchDir dir;
  WriteFile(dir.Path("IN.DAT"), ExampleText(g.example));
  EXPECT_EQ(RunVorn({"import", g.kind, "IN.DAT"}, dir.Dir()).exit_code, 0);
  for (const std::string& step : g.steps) Sql(dir.Path("vorn.sqlite"), step);
  const RunResult r = RunVorn({"export", g.kind, "-"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// `count` copies of the records of `table` that `where` picks, their IDs from `first_id` on, each
// copy `stride` IDs after the one before.
std::vector<std::string> Copies(const char* table, const char* where, int count, int first_id,
                                int stride) {
  std::vector<std::string> out = {std::string("CREATE TABLE copy AS SELECT * FROM ") + table +
                                  " WHERE " + where};
  for (int i = 0; i < count; ++i) {
    out.push_back("UPDATE copy SET ID = ID - (SELECT min(ID) FROM copy) + " +
                  std::to_string(first_id + i * stride));
    out.push_back(std::string("INSERT INTO ") + table + " SELECT * FROM copy");
  }
  out.push_back("DROP TABLE copy");
  return out;
}

const Grown kStrbuild{"strbuild",
                      "STRBUILD.DAT",
                      {"INSERT INTO strbuild (Name, Stat1, Stat2, Stat3, Stat4, Stat5, Stat6, "
                       "Stat7, Stat8, Stat9, Stat10, Stat11, Stat12) WITH RECURSIVE c(x) AS "
                       "(SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 40) SELECT 'Hall' || x, "
                       "x, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 FROM c"}};

Grown UnitGrown() {
  // Forty more records in group 1, ahead of the other groups.
  Grown g{"unit", "UNIT.DAT", {"UPDATE unit SET ID = ID + 1000 WHERE Type <> 1"}};
  for (const std::string& s : Copies("unit", "ID = 0", 40, 100, 1)) g.steps.push_back(s);
  return g;
}

Grown HarvestGrown() {
  // Six more groups of five, ahead of the last group.
  Grown g{"harvest", "HARVEST.DAT", {"UPDATE harvest SET ID = ID + 1000 WHERE ID >= 10"}};
  for (const std::string& s : Copies("harvest", "ID < 5", 6, 100, 5)) g.steps.push_back(s);
  return g;
}

// The import numbers the records from 0 in the file's order: the edits below name them so.
struct ChangeCase {
  const char* name;
  Grown file;
  const char* before_import;  // SQL run on the new database before the import, or ""
  std::vector<std::string> edits;
  const char* read_back;  // "changed" or "whole"
  int exit_code;
  const char* error;  // a piece of the refusal
};

class ChangedRows : public testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedRows, ReadBackOnlyWhatTheDigestsCannotVouchFor) {
  const ChangeCase& c = GetParam();
  const std::string text = GrownFile(c.file);
  ASSERT_FALSE(text.empty());
  ScratchDir dir;
  WriteFile(dir.Path("F.DAT"), text);
  const std::string db = dir.Path("vorn.sqlite");
  if (*c.before_import != '\0') Sql(db, c.before_import);
  RunResult r = RunVorn({"import", c.file.kind, "F.DAT"}, dir.Dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const std::string& edit : c.edits) Sql(db, edit);

  r = TimedVorn({"export", c.file.kind, "F.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  EXPECT_EQ(ReadBackOf(r), c.read_back) << r.err;
  if (c.exit_code != 0) {
    // The refusal is that of the whole text, and nothing was written.
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir.Path("F.DAT")), text);
    return;
  }
  // The file is what an export that reads everything back writes.
  const RunResult whole = RunVorn({"export", c.file.kind, "-"}, dir.Dir());
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(ReadFile(dir.Path("F.DAT")), whole.out);
  EXPECT_EQ(RunVorn({"status", c.file.kind, "F.DAT"}, dir.Dir()).out.rfind("in sync", 0), 0u);
}

const ChangeCase kChanges[] = {
    {"AValueChanged",
     kStrbuild,
     "",
     {"UPDATE strbuild SET Stat3 = 99 WHERE ID = 7"},
     "changed",
     0,
     ""},
    {"TwoValuesApart",
     kStrbuild,
     "",
     {"UPDATE strbuild SET Stat3 = 99 WHERE ID = 7", "UPDATE strbuild SET Stat1 = 5 WHERE ID = 30"},
     "changed",
     0,
     ""},
    {"ALossInAChangedRecord",
     kStrbuild,
     "",
     {"UPDATE strbuild SET Name = '' WHERE ID = 7"},
     "whole",
     2,
     "an empty Name"},
    {"ARecordAdded",
     kStrbuild,
     "",
     {"INSERT INTO strbuild (Name, Stat1) VALUES ('Annex', 1)"},
     "whole",
     0,
     ""},
    {"ARecordRemoved", kStrbuild, "", {"DELETE FROM strbuild WHERE ID = 7"}, "whole", 0, ""},
    {"ManyRecordsChanged",
     kStrbuild,
     "",
     {"UPDATE strbuild SET Stat3 = Stat3 + 1"},
     "whole",
     0,
     ""},
    {"AKeyThatIsNoRowid",
     kStrbuild,
     "CREATE TABLE strbuild (\"ID\" INTEGER PRIMARY KEY DESC, \"Name\" TEXT, \"Stat1\" INTEGER, "
     "\"Stat2\" INTEGER, \"Stat3\" INTEGER, \"Stat4\" INTEGER, \"Stat5\" INTEGER, \"Stat6\" "
     "INTEGER, \"Stat7\" INTEGER, \"Stat8\" INTEGER, \"Stat9\" INTEGER, \"Stat10\" INTEGER, "
     "\"Stat11\" INTEGER, \"Stat12\" INTEGER)",
     {"UPDATE strbuild SET ID = -1 WHERE ID = 7", "UPDATE strbuild SET ID = 7 WHERE ID = 8",
      "UPDATE strbuild SET ID = 8 WHERE ID = -1"},
     "whole",
     0,
     ""},
    {"AUnitValueChanged",
     UnitGrown(),
     "",
     {"UPDATE unit SET Move = 7 WHERE ID = 20"},
     "changed",
     0,
     ""},
    {"AUnitInAnotherGroup",
     UnitGrown(),
     "",
     {"UPDATE unit SET Type = 4 WHERE ID = 42"},
     "whole",
     0,
     ""},
    {"APlanetChanged",
     HarvestGrown(),
     "",
     {"UPDATE harvest SET Amount1 = 5 WHERE ID = 22"},
     "changed",
     0,
     ""},
    {"AProductionRecordChanged",
     {"production", "PROD.DAT", {}},
     "",
     {"UPDATE production SET MValue = 3 WHERE ID = 2"},
     "whole",
     0,
     ""},
};

INSTANTIATE_TEST_SUITE_P(Export, ChangedRows, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<ChangeCase>& i) { return i.param.name; });

// The digests follow each proven export, so that every edit after it reads back only itself.
TEST(ChangedRows, EachExportKeepsTheDigestsOfWhatItProved) {
  const std::string text = GrownFile(kStrbuild);
  ScratchDir dir;
  WriteFile(dir.Path("F.DAT"), text);
  const std::string db = dir.Path("vorn.sqlite");
  ASSERT_EQ(RunVorn({"import", "strbuild", "F.DAT"}, dir.Dir()).exit_code, 0);
  for (const int id : {3, 20, 3}) {
    SCOPED_TRACE(id);
    Sql(db, "UPDATE strbuild SET Stat2 = Stat2 + 1 WHERE ID = " + std::to_string(id));
    const RunResult r = TimedVorn({"export", "strbuild", "F.DAT"}, dir.Dir());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadBackOf(r), "changed") << r.err;
  }
  // An export elsewhere leaves them as they are; a new import replaces them.
  Sql(db, "UPDATE strbuild SET Stat2 = 0 WHERE ID = 5");
  EXPECT_EQ(ReadBackOf(TimedVorn({"export", "strbuild", "OTHER.DAT"}, dir.Dir())), "whole");
  EXPECT_EQ(ReadBackOf(TimedVorn({"export", "strbuild", "F.DAT"}, dir.Dir())), "changed");
  ASSERT_EQ(RunVorn({"import", "strbuild", "F.DAT"}, dir.Dir()).exit_code, 0);
  Sql(db, "UPDATE strbuild SET Stat2 = 1 WHERE ID = 5");
  EXPECT_EQ(ReadBackOf(TimedVorn({"export", "strbuild", "F.DAT"}, dir.Dir())), "changed");
}

}  // namespace
