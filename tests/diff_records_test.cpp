// DiffRecords reads both sides twice a record at a time: the table a window of records at a
// time, the file through its kind's import. What that must not change: records at the very start
// and end of either side, changes on both sides of a window's edge, and a file that is no longer
// what the first read saw.
#include "host/diff.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/errors.h"
#include "host/kinds.h"
#include "tests/test_support.h"

namespace vorn::host {
namespace {

// More records than a window of the table holds, twice over.
constexpr int kRecords = 2500;

// The strbuild table as an import of kRecords records "S0", "S1", ... fills it, and a file whose
// import gives those records back.
struct Fixture {
  test::ScratchDir dir;
  TDatabase db;
  TTable table;
  KindProof proof = FindKind("VornComponents", "strbuild")->Proof();
  Fixture() {
    db.DatabaseName = dir.Path("db.sqlite");
    std::string columns;
    for (int s = 1; s <= 12; ++s) columns += ", Stat" + std::to_string(s) + " INTEGER";
    db.Execute("CREATE TABLE strbuild (ID INTEGER PRIMARY KEY, Name TEXT" + columns + ")");
    db.Execute("BEGIN");
    for (int i = 0; i < kRecords; ++i) db.Execute(Insert(i, "S" + std::to_string(i)));
    db.Execute("COMMIT");
    table.Database = &db;
    table.TableName = "strbuild";
  }
  // SQL text of our own, no outside values.
  static std::string Insert(int id, const std::string& name) {
    std::string values;
    for (int s = 1; s <= 12; ++s) values += ", " + std::to_string(id * 12 + s);
    return "INSERT INTO strbuild VALUES (" + std::to_string(id) + ", '" + name + "'" + values + ")";
  }
  // The file's records as an import stores them: numbered from 0, one Name and twelve Stat each.
  static void Read(TDataSet& into, int records) {
    into.Open();
    into.Edit();
    into.EmptyTable();
    into.First();
    into.Insert();
    for (int i = 0; i < records; ++i) {
      into.FieldByName("ID").SetAsInteger(i);
      into.FieldByName("Name").SetAsString("S" + std::to_string(i));
      for (int s = 1; s <= 12; ++s)
        into.FieldByName("Stat" + std::to_string(s)).SetAsInteger(i * 12 + s);
      into.Next();
      into.Append();
    }
    into.Close();
  }
  std::vector<std::string> Diff(const ReadRecords& read) {
    FileDiff diff;
    const Transaction snapshot(db, TTransactionKind::kRead);
    DiffRecords(proof, table, read, "SB.DAT", diff);
    return FormatDiff(diff);
  }
};

std::string Whole(char side, int id, const std::string& name) {
  std::string out = std::string(1, side) + " ID=" + std::to_string(id) + " Name=\"" + name + "\"";
  for (int s = 1; s <= 12; ++s)
    out += " Stat" + std::to_string(s) + "=" + std::to_string(id * 12 + s);
  return out;
}

struct EdgeCase {
  const char* name;
  std::string sql;
  std::vector<std::string> lines;
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
  *os << c.name;
}

class Edges : public testing::TestWithParam<EdgeCase> {};

TEST_P(Edges, ShowTheRecordsOfOneSideAndTheChangesWhereTheyStand) {
  Fixture f;
  f.db.Execute(GetParam().sql);
  EXPECT_EQ(f.Diff([](TDataSet& into) { Fixture::Read(into, kRecords); }), GetParam().lines);
}

std::vector<std::string> EveryRecordOnlyInTheFile() {
  std::vector<std::string> out;
  for (int i = 0; i < kRecords; ++i) out.push_back(Whole('-', i, "S" + std::to_string(i)));
  return out;
}

const EdgeCase kEdgeCases[] = {
    {"FirstRecordsOnlyInTheFile",
     "DELETE FROM strbuild WHERE ID < 2",
     {Whole('-', 0, "S0"), Whole('-', 1, "S1")}},
    {"FirstRecordsOnlyInTheTable",
     Fixture::Insert(-2, "A") + "; " + Fixture::Insert(-1, "B"),
     {Whole('+', -2, "A"), Whole('+', -1, "B")}},
    {"LastRecordOnlyInTheFileThenTwoOnlyInTheTable",
     "DELETE FROM strbuild WHERE ID = 2499; " + Fixture::Insert(2500, "A") + "; " +
         Fixture::Insert(2501, "B"),
     {Whole('-', 2499, "S2499"), Whole('+', 2500, "A"), Whole('+', 2501, "B")}},
    // After the first record is gone, records 1024 and 1025 stand on both sides of the edge
    // between the table's first two windows, 2049 past the second.
    {"ChangesAcrossTheWindowsOfTheTable",
     "DELETE FROM strbuild WHERE ID = 0; UPDATE strbuild SET Stat3 = -1 WHERE ID IN (1024, "
     "1025, 2049)",
     {Whole('-', 0, "S0"), "~ ID=1024 Stat3: 12291 -> -1", "~ ID=1025 Stat3: 12303 -> -1",
      "~ ID=2049 Stat3: 24591 -> -1"}},
    {"EveryRecordOnlyInTheFile", "DELETE FROM strbuild", EveryRecordOnlyInTheFile()},
};

INSTANTIATE_TEST_SUITE_P(Cases, Edges, testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that another program changes between the two reads is no file the differences are of.
TEST(DiffRecords, AFileChangedBetweenItsReadsIsAnErrorThatSaysToRunAgain) {
  Fixture f;
  int reads = 0;
  try {
    f.Diff([&](TDataSet& into) { Fixture::Read(into, ++reads == 1 ? kRecords : kRecords - 1); });
    FAIL() << "no error";
  } catch (const HostError& e) {
    EXPECT_STREQ(e.what(),
                 "SB.DAT changed while it was compared with table \"strbuild\"; run the diff "
                 "again");
  }
  EXPECT_EQ(reads, 2);
}

}  // namespace
}  // namespace vorn::host
