// An import takes its table's fingerprint from the records as they were stored, inside its own
// transaction, only where the table keeps exactly what was bound; a trigger, a REAL column, a text
// column given numbers or a generated column, and the fingerprint is read from the table after the
// commit, as before. Either way the fingerprint kept is that of the table as it stands.
#include "host/stored_rows.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/table_fingerprint.h"
#include "platform/db/database.h"
#include "tests/test_support.h"

namespace {

using vorn::Statement;
using vorn::TDatabase;
using vorn::host::FingerprintBuilder;
using vorn::host::Hash128;
using vorn::host::RowDigests;
using vorn::host::TableFingerprint;
using vorn::test::ExampleText;
using vorn::test::QueryText;
using vorn::test::RunResult;
using vorn::test::RunVorn;
using vorn::test::ScratchDir;
using vorn::test::Sql;
using vorn::test::WriteFile;

const char* const kStrbuildColumns[] = {"ID",    "Name",   "Stat1",  "Stat2", "Stat3",
                                        "Stat4", "Stat5",  "Stat6",  "Stat7", "Stat8",
                                        "Stat9", "Stat10", "Stat11", "Stat12"};

// The strbuild layout with column `changed` declared as `type` (the default layout when empty).
std::string StrbuildTable(const std::string& changed, const std::string& type) {
  std::string sql = "CREATE TABLE strbuild (";
  for (const char* c : kStrbuildColumns) {
    const std::string name = c;
    std::string declared = name == "ID"     ? "INTEGER PRIMARY KEY"
                           : name == "Name" ? "TEXT"
                                            : "INTEGER";
    if (name == changed) declared = type;
    sql += (name == "ID" ? "" : ", ") + ("\"" + name + "\" ") + declared;
  }
  return sql + ")";
}

// The strbuild example as S.DAT in `dir`, and the database beside it after `before` ran on it.
std::string StrbuildExample(const ScratchDir& dir, const std::vector<std::string>& before) {
  WriteFile(dir.Path("S.DAT"), ExampleText("STRBUILD.DAT"));
  const std::string db = dir.Path("vorn.sqlite");
  for (const std::string& sql : before) Sql(db, sql);
  return db;
}

struct Kept {
  Hash128 table_hash;
  Hash128 read;  // the fingerprint of the table as it stands
};

Kept Fingerprints(const std::string& db_path) {
  TDatabase db;
  db.DatabaseName = db_path;
  Statement r = db.Prepare("SELECT table_hash, columns FROM vorn_sync");
  Kept k;
  if (!r.Step()) {
    ADD_FAILURE() << "no sync record";
    return k;
  }
  k.table_hash = Hash128::FromBytes(r.ColumnBlob(0));
  std::vector<std::string> columns(std::begin(kStrbuildColumns), std::end(kStrbuildColumns));
  k.read = TableFingerprint(db, "strbuild", columns);
  return k;
}

TEST(StoredRows, TheFingerprintComesFromTheStoredRowsOnlyWhereTheTableKeepsThem) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // SQL on the new database before the import
    bool after_the_commit;            // the fingerprint is read from the table then
  };
  const Case cases[] = {
      {"the default layout", {}, false},
      {"a trigger on the table",
       {StrbuildTable("", ""), "CREATE TABLE seen (n INTEGER)",
        "CREATE TRIGGER counted AFTER INSERT ON strbuild BEGIN INSERT INTO seen VALUES (1); END"},
       true},
      {"a REAL column", {StrbuildTable("Stat1", "REAL")}, true},
      {"a text column given numbers", {StrbuildTable("Stat2", "TEXT")}, true},
      {"a generated column",
       {StrbuildTable("", ""),
        "ALTER TABLE strbuild ADD COLUMN Total INTEGER GENERATED ALWAYS AS (Stat1 + Stat2)"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string db = StrbuildExample(dir, c.before);
    const RunResult r =
        vorn::test::RunVornWithEnv({"import", "strbuild", "S.DAT"}, dir.Dir(), "VORN_TIMINGS", "1");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("fingerprint after the commit") != std::string::npos, c.after_the_commit)
        << r.err;
    const Kept k = Fingerprints(db);
    EXPECT_EQ(k.table_hash, k.read);
    // The proof counts for the rows it was made for: the next export takes it over.
    const RunResult e =
        vorn::test::RunVornWithEnv({"export", "strbuild", "S.DAT"}, dir.Dir(), "VORN_TIMINGS", "1");
    EXPECT_EQ(e.exit_code, 0) << e.err;
    EXPECT_EQ(e.err.find("read-back"), std::string::npos) << e.err;
    EXPECT_EQ(vorn::test::ReadFile(dir.Path("S.DAT")), ExampleText("STRBUILD.DAT"));
  }
}

// The import's proof reads the rows as they were stored, not the table, where the table keeps
// exactly those and gives them back in the order they came; anywhere else it walks the table. The
// outcome is the same either way: the file round-trips, or a table that would write the records
// in another order refuses the import.
TEST(StoredRows, TheProofReadsTheStoredRowsOnlyWhereTheTableGivesThemBackAsStored) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // SQL on the new database before the import
    const char* package;              // "" for the default
    bool from_stored_rows;
    int exit_code;
    int copies = 1;  // of the example's records, in a file of their own
  };
  std::string falling_key = StrbuildTable("", "");
  falling_key.replace(falling_key.find("INTEGER PRIMARY KEY"), 19, "INTEGER");
  falling_key.replace(falling_key.find("\"Stat3\" INTEGER"), 15, "\"Stat3\" INTEGER PRIMARY KEY");
  const Case cases[] = {
      {"the default layout", {}, "", true, 0},
      {"more rows than a piece keeps in memory", {}, "", true, 0, 6000},
      {"a key that is the rowid, left to the table", {}, "VornDATComponents", true, 0},
      {"a trigger on the table",
       {StrbuildTable("", ""), "CREATE TABLE seen (n INTEGER)",
        "CREATE TRIGGER counted AFTER INSERT ON strbuild BEGIN INSERT INTO seen VALUES (1); END"},
       "",
       false,
       0},
      {"a REAL column", {StrbuildTable("Stat1", "REAL")}, "", false, 0},
      {"a key whose values fall", {falling_key}, "", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    StrbuildExample(dir, c.before);
    std::string text = ExampleText("STRBUILD.DAT");
    if (c.copies > 1) {
      const size_t body = text.find("{\r\n") + 3, end = text.find("}\r\n");
      const std::string records = text.substr(body, end - body);
      std::string copies;
      for (int i = 0; i < c.copies; ++i) copies += records;
      text.replace(body, end - body, copies);
      WriteFile(dir.Path("S.DAT"), text);
    }
    std::vector<std::string> args = {"import", "strbuild", "S.DAT"};
    if (*c.package != '\0') args.insert(args.end(), {"--package", c.package});
    const RunResult r = vorn::test::RunVornWithEnv(args, dir.Dir(), "VORN_TIMINGS", "1");
    ASSERT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err.find("proof from the stored rows") != std::string::npos, c.from_stored_rows)
        << r.err;
    // The walk's phase: "proof" and its time.
    const size_t walk = r.err.find(", proof ");
    EXPECT_EQ(walk != std::string::npos && std::isdigit(r.err[walk + 8]) != 0, !c.from_stored_rows)
        << r.err;
    if (c.exit_code != 0) continue;
    args[0] = "export";
    const RunResult e = RunVorn(args, dir.Dir());
    EXPECT_EQ(e.exit_code, 0) << e.err;
    EXPECT_EQ(vorn::test::ReadFile(dir.Path("S.DAT")), text);
  }
}

// A record whose name is megabytes long goes through the import whole: stored as read, proven
// against the file (in another form, the same form, or with a value the import would drop), its
// fingerprint taken from the row as stored, and written back as the table holds it.
TEST(StoredRows, ARecordOfAMegabyteLongNameIsStoredProvenAndWrittenBack) {
  std::string name;
  for (int i = 0; name.size() < (3u << 19); ++i) name += "w" + std::to_string(i) + "_";
  const std::string stats =
      "\"     1     2     3     4     5     6     7     8     9    10    11    12\"";
  auto file = [&](const std::string& between, const std::string& extra) {
    return vorn::test::CrLf(
        {"/ a long record", "{",
         "   \"name\" \"" + name + "\"" + between + "\"stats\" " + stats + extra, "}"});
  };
  struct Case {
    const char* what;
    std::string text;
    bool stored;
  };
  const Case cases[] = {
      {"the export's own form", file("", ""), true},
      {"another form", file("  ", ""), true},
      {"a value more than the format reads", file("", " \"13\""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir.Path("S.DAT"), c.text);
    const RunResult r = RunVorn({"import", "strbuild", "S.DAT"}, dir.Dir());
    const std::string db = dir.Path("vorn.sqlite");
    if (!c.stored) {
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_NE(r.err.find("S.DAT:3: "), std::string::npos) << r.err.substr(0, 300);
      EXPECT_NE(r.err.find("the table was left unchanged"), std::string::npos)
          << r.err.substr(0, 300);
      EXPECT_FALSE(std::filesystem::exists(db));  // a first import refused leaves no database
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.err.substr(0, 300);
    EXPECT_EQ(QueryText(db, "SELECT Name = '" + name + "' FROM strbuild"), "1");
    EXPECT_EQ(QueryText(db, "SELECT Stat12 FROM strbuild"), "12");
    const Kept k = Fingerprints(db);
    EXPECT_EQ(k.table_hash, k.read);
    ASSERT_EQ(RunVorn({"export", "strbuild", "B.DAT"}, dir.Dir()).exit_code, 0);
    EXPECT_EQ(vorn::test::ReadFile(dir.Path("B.DAT")), file("", ""));
  }
}

// The fingerprint added up from rows given one by one is the one read from the table, whatever
// order they come in; the digests are kept only while the rowids rise.
TEST(FingerprintBuilder, MatchesTheTableAndKeepsDigestsOnlyInRowidOrder) {
  ScratchDir dir;
  TDatabase db;
  db.DatabaseName = dir.Path("db.sqlite");
  db.Execute("CREATE TABLE t (ID INTEGER PRIMARY KEY, Name TEXT, N INTEGER)");
  db.Execute("INSERT INTO t VALUES (1, 'a', 10), (2, NULL, -3), (5, 'long name', NULL)");
  const Hash128 read = TableFingerprint(db, "t", {"ID", "Name", "N"});
  struct Row {
    std::int64_t id;
    const char* name;
    bool has_n;
    std::int64_t n;
  };
  const std::vector<Row> rows = {
      {1, "a", true, 10}, {2, nullptr, true, -3}, {5, "long name", false, 0}};
  for (const bool falling : {false, true}) {
    SCOPED_TRACE(falling ? "rowids falling" : "rowids rising");
    RowDigests digests;
    FingerprintBuilder b(3, &digests);
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[falling ? rows.size() - 1 - i : i];
      b.BeginRow(row.id);
      b.Integer(row.id);
      if (row.name != nullptr)
        b.Text(row.name);
      else
        b.Null();
      if (row.has_n)
        b.Integer(row.n);
      else
        b.Null();
      b.EndRow();
    }
    EXPECT_EQ(b.Digest(), read);
    EXPECT_EQ(b.RowidsRose(), !falling);
    EXPECT_EQ(digests.rows.size(), falling ? 1u : 3u);
  }
}

// Texts of a megabyte and more are hashed where they lie, not copied into the row's bytes: the
// fingerprint and the digests, the group's too, are still those the table gives, wherever in the
// row a long text stands.
TEST(FingerprintBuilder, LongTextsHashAsTheTableDoes) {
  ScratchDir dir;
  const std::string path = dir.Path("db.sqlite");
  const std::string long_a(3 << 19, 'a'), long_b((1 << 20) + 1, 'b');
  struct Row {
    std::int64_t id;
    std::string name, note;
  };
  const std::vector<Row> rows = {
      {1, long_a, "x"}, {2, "y", long_b}, {3, long_b, long_a}, {4, "z", "w"}};
  {
    TDatabase db;
    db.DatabaseName = path;
    db.Execute("CREATE TABLE t (ID INTEGER PRIMARY KEY, Name TEXT, Note TEXT)");
    for (const Row& r : rows) {
      Statement insert = db.Prepare("INSERT INTO t VALUES (?1, ?2, ?3)");
      insert.BindInt64(1, r.id);
      insert.BindText(2, r.name);
      insert.BindText(3, r.note);
      insert.Step();
    }
  }
  const std::vector<std::string> columns = {"ID", "Name", "Note"};
  for (const std::string& group : {std::string("Name"), std::string("Note")}) {
    SCOPED_TRACE("group column " + group);
    RowDigests read_digests;
    vorn::host::DigestWork work;
    work.collect = &read_digests;
    work.group_column = group;
    const std::optional<Hash128> read = vorn::host::ParallelTableFingerprint(
        path, "t", columns, [](TDatabase&) { return true; }, false, &work);
    ASSERT_TRUE(read.has_value());
    RowDigests digests;
    FingerprintBuilder b(3, &digests, group == "Name" ? 1 : 2);
    for (const Row& r : rows) {
      b.BeginRow(r.id);
      b.Integer(r.id);
      b.Text(r.name);
      b.Text(r.note);
      b.EndRow();
    }
    EXPECT_EQ(b.Digest(), *read);
    EXPECT_EQ(digests.rows, read_digests.rows);
    EXPECT_EQ(digests.groups, read_digests.groups);
    EXPECT_EQ(digests.groups.size(), rows.size());
  }
}

}  // namespace
