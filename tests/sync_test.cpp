// What changed where: `vorn status` after real sequences of commands and edits by other tools,
// the guards of import and export with --force, and `vorn diff` on every kind's table.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <span>

#include "host/commands.h"
#include "host/diff.h"
#include "host/kinds.h"
#include "platform/classes.h"
#include "tests/db_snapshot.h"
#include "tests/host_call.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace host = vorn::host;
using vorn::test::Call;
using vorn::test::Called;
using vorn::test::ExampleText;
using vorn::test::Forced;
using vorn::test::OneFile;
using vorn::test::ReadFile;
using vorn::test::RunResult;
using vorn::test::RunVorn;
using vorn::test::ScratchDir;
using vorn::test::Snapshot;
using vorn::test::Sql;
using vorn::test::WriteFile;

std::string One(const std::string& db_path, const std::string& sql) {
  return vorn::test::QueryText(db_path, sql, "<none>");
}

// A text editor's change: one byte of a record line, the file's size kept.
void ChangeAByte(const std::string& path) {
  std::string bytes = ReadFile(path);
  const size_t at = bytes.find("Depot");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'd';
  WriteFile(path, bytes);
}

// What an editor or version control does to a file's line ends: CR LF becomes LF.
void ToLf(const std::string& path) {
  std::string bytes = ReadFile(path);
  for (size_t at; (at = bytes.find("\r\n")) != std::string::npos;) bytes.erase(at, 1);
  WriteFile(path, bytes);
}

using Transfer = Called<host::TransferResult>;

host::FileRequest WithDb(host::FileRequest r, const std::string& db) {
  r.db = db;
  return r;
}

host::FileRequest WithTable(host::FileRequest r, const std::string& table) {
  r.table = table;
  return r;
}

host::FileRequest WithPackage(host::FileRequest r, const std::string& package) {
  r.package = package;
  return r;
}

// The lines `vorn diff` shows for the files that differ, each file's after a line "== DATFILE
// (table TABLE)" when several were looked at.
std::string DiffText(const host::DiffResult& d) {
  std::string out;
  for (const host::FileDiffs& f : d.files) {
    if (d.several) out += "== " + f.dat + " (table " + f.table + ")\n";
    for (const std::string& line : host::FormatDiff(f.diff)) out += line + "\n";
  }
  return out;
}

// The host's commands in a folder, as a modder runs them there.
struct Folder {
  Transfer Import(const host::FileRequest& r) const { return Call(dir, &host::Import, r); }
  Transfer Export(const host::FileRequest& r) const { return Call(dir, &host::Export, r); }
  Transfer Import(const host::ProjectRequest& r) const {
    return Call(dir, &host::ImportProject, r);
  }
  Transfer Export(const host::ProjectRequest& r) const {
    return Call(dir, &host::ExportProject, r);
  }
  // The state of each file, or nothing when the command failed.
  std::vector<host::SyncState> States(const host::FileRequest& r) const {
    return StatesOf(Call(dir, &host::Status, r));
  }
  std::vector<host::SyncState> States(const host::ProjectRequest& r) const {
    return StatesOf(Call(dir, &host::StatusProject, r));
  }
  static std::vector<host::SyncState> StatesOf(const Called<std::vector<host::FileStatus>>& c) {
    EXPECT_TRUE(c.Done()) << c.message;
    std::vector<host::SyncState> out;
    if (c.Done())
      for (const host::FileStatus& f : *c.result) out.push_back(f.state);
    return out;
  }
  Called<host::DiffResult> Diff(const host::FileRequest& r) const {
    return BothWays(&host::Diff, r);
  }
  Called<host::DiffResult> Diff(const host::ProjectRequest& r) const {
    return BothWays(&host::DiffProject, r);
  }
  // Each diff runs twice: kept in its result, and sent line by line as `vorn diff` prints it,
  // which must show the same lines in the same order and keep none.
  template <class Request>
  Called<host::DiffResult> BothWays(host::DiffResult (*diff)(const Request&),
                                    const Request& r) const {
    Called<host::DiffResult> kept = Call(dir, diff, r);
    Request sending = r;
    std::string sent;
    sending.feedback.difference_line = [&](const host::FileDiffs& f, const std::string& line,
                                           bool several) {
      if (several && f.diff.sent == 0) sent += "== " + f.dat + " (table " + f.table + ")\n";
      sent += line + "\n";
    };
    const Called<host::DiffResult> streamed = Call(dir, diff, sending);
    EXPECT_EQ(streamed.Done(), kept.Done()) << streamed.message;
    EXPECT_EQ(streamed.message, kept.message);
    if (kept.Done() && streamed.Done()) {
      EXPECT_EQ(sent, ::DiffText(*kept.result));
      EXPECT_EQ(streamed.result->files.size(), kept.result->files.size());
      for (const host::FileDiffs& f : streamed.result->files)
        EXPECT_TRUE(f.diff.records.empty() && f.diff.lines.empty() && f.diff.sent > 0) << f.dat;
    }
    return kept;
  }
  // The differences as `vorn diff` shows them; the error's text when it failed.
  std::string DiffText(const host::FileRequest& r) const {
    const auto d = Diff(r);
    return d.Done() ? ::DiffText(*d.result) : d.message;
  }
  fs::path dir;
};

// A scratch directory holding STRBUILD.DAT, imported into table strbuild of vorn.sqlite.
struct Imported : Folder {
  Imported() {
    Folder::dir = scratch.Dir();
    WriteFile(Path("SB.DAT"), ExampleText("STRBUILD.DAT"));
    const Transfer r = Import(Sb());
    EXPECT_TRUE(r.Done()) << r.message;
  }
  static host::FileRequest Sb(const char* dat = "SB.DAT") { return OneFile("strbuild", dat); }
  std::string Path(const std::string& name) const { return scratch.Path(name); }
  std::string Db() const { return Path("vorn.sqlite"); }
  // The state status reports for the file.
  std::string State(const char* dat = "SB.DAT") const {
    const std::vector<host::SyncState> states = States(Sb(dat));
    return states.size() == 1 ? host::SyncStateText(states[0]) : "(no state)";
  }
  ScratchDir scratch;
};

struct StatusCase {
  const char* name;
  std::function<void(Imported&)> steps;
  const char* state;
};

// Each case on a fresh import: its steps, then the state status reports.
void ExpectStates(std::span<const StatusCase> cases) {
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    Imported s;
    c.steps(s);
    EXPECT_EQ(s.State(), c.state);
  }
}

TEST(Status, EveryStateIsReachedByWhatModdersDo) {
  const StatusCase cases[] = {
      {"fresh import", [](Imported&) {}, "in sync"},
      {"sqlite3 UPDATE",
       [](Imported& s) { Sql(s.Db(), "UPDATE strbuild SET Stat1 = Stat1 + 1 WHERE ID = 1"); },
       "table changed"},
      {"a byte changed in the file", [](Imported& s) { ChangeAByte(s.Path("SB.DAT")); },
       "file changed"},
      // Tools that keep times (cp -p, rsync -t, an archive) put the old time back.
      {"a byte changed and the old time put back",
       [](Imported& s) {
         const fs::file_time_type t = fs::last_write_time(s.Path("SB.DAT"));
         ChangeAByte(s.Path("SB.DAT"));
         fs::last_write_time(s.Path("SB.DAT"), t);
       },
       "file changed"},
      {"both",
       [](Imported& s) {
         Sql(s.Db(), "DELETE FROM strbuild WHERE ID = 2");
         ChangeAByte(s.Path("SB.DAT"));
       },
       "both changed"},
      {"the file deleted", [](Imported& s) { fs::remove(s.Path("SB.DAT")); }, "file missing"},
      // The table bound to another file: this one is no longer its.
      {"another file",
       [](Imported& s) {
         fs::rename(s.Path("SB.DAT"), s.Path("OTHER.DAT"));
         EXPECT_TRUE(s.Import(Forced(s.Sb("OTHER.DAT"))).Done());
         WriteFile(s.Path("SB.DAT"), ExampleText("STRBUILD.DAT"));
       },
       "never imported"},
      // A copy written elsewhere leaves the table bound to its own file.
      {"exported to another file after an UPDATE",
       [](Imported& s) {
         Sql(s.Db(), "UPDATE strbuild SET Name = 'Store' WHERE ID = 0");
         EXPECT_TRUE(s.Export(s.Sb("BACKUP.DAT")).Done());
       },
       "table changed"},
      // Only the line ends changed (an editor, or version control, turning CR LF into LF).
      {"CR LF turned into LF", [](Imported& s) { ToLf(s.Path("SB.DAT")); }, "in sync"},
      {"CR LF turned into LF, and an UPDATE",
       [](Imported& s) {
         ToLf(s.Path("SB.DAT"));
         Sql(s.Db(), "UPDATE strbuild SET Stat1 = Stat1 + 1 WHERE ID = 1");
       },
       "table changed"},
      // A change that an import does not see: a blank more between two fields.
      {"the layout of a line changed, not its values",
       [](Imported& s) {
         std::string bytes = ReadFile(s.Path("SB.DAT"));
         bytes.insert(bytes.find("\"stats\""), " ");
         WriteFile(s.Path("SB.DAT"), bytes);
       },
       "in sync"},
      {"the table dropped", [](Imported& s) { Sql(s.Db(), "DROP TABLE strbuild"); },
       "never imported"},
      {"exported after an UPDATE",
       [](Imported& s) {
         Sql(s.Db(), "UPDATE strbuild SET Name = 'Store' WHERE ID = 0");
         s.Export(s.Sb());
       },
       "in sync"},
      {"imported again after an edit of the file",
       [](Imported& s) {
         ChangeAByte(s.Path("SB.DAT"));
         s.Import(s.Sb());
       },
       "in sync"},
      // Same bytes in a new file, new times: the content decides.
      {"the file rewritten unchanged",
       [](Imported& s) {
         const std::string bytes = ReadFile(s.Path("SB.DAT"));
         fs::remove(s.Path("SB.DAT"));
         WriteFile(s.Path("SB.DAT"), bytes);
       },
       "in sync"},
  };
  ExpectStates(cases);
}

// An export into a file that holds its text already changes nothing in the database, fresh from
// the import or again later; what either side does afterwards still shows.
TEST(Status, AnExportOfWhatTheFileHoldsLeavesTheDatabaseAsItIs) {
  Imported s;
  const std::string database = ReadFile(s.Db());
  for (int i = 0; i < 2; ++i) {
    const Transfer r = s.Export(s.Sb());
    ASSERT_TRUE(r.Done()) << r.message;
    EXPECT_TRUE(r.result->files.at(0).unchanged);
    EXPECT_EQ(ReadFile(s.Db()), database);
    EXPECT_EQ(s.State(), "in sync");
  }
  ChangeAByte(s.Path("SB.DAT"));
  EXPECT_EQ(s.State(), "file changed");
  WriteFile(s.Path("SB.DAT"), ExampleText("STRBUILD.DAT"));
  Sql(s.Db(), "UPDATE strbuild SET Stat1 = Stat1 + 1 WHERE ID = 1");
  EXPECT_EQ(s.State(), "table changed");
  ASSERT_TRUE(s.Export(s.Sb()).Done());
  EXPECT_EQ(s.State(), "in sync");
}

TEST(Status, NeverImportedWithoutADatabaseAndCreatesNone) {
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ExampleText("STRBUILD.DAT"));
  const auto r = Call(dir.Dir(), &host::Status, OneFile("strbuild", "SB.DAT"));
  ASSERT_TRUE(r.Done()) << r.message;
  ASSERT_EQ(r.result->size(), 1u);
  EXPECT_EQ((*r.result)[0].state, host::SyncState::kNeverImported);
  EXPECT_EQ((*r.result)[0].dat, "SB.DAT");
  EXPECT_EQ((*r.result)[0].table, "strbuild");
  EXPECT_FALSE(fs::exists(dir.Path("vorn.sqlite")));
}

// Whatever another tool does to the table, the state is never a wrong "in sync"; rewriting rows
// to what they were is no change.
TEST(Status, TheTableSideSeesEveryToolsChangesAndOnlyRealOnes) {
  const StatusCase cases[] = {
      {"rows rewritten to the same values",
       [](Imported& s) { Sql(s.Db(), "UPDATE strbuild SET Stat1 = Stat1"); }, "in sync"},
      {"a row replaced by itself",
       [](Imported& s) {
         Sql(s.Db(), "INSERT OR REPLACE INTO strbuild SELECT * FROM strbuild WHERE ID = 1");
       },
       "in sync"},
      {"every row deleted", [](Imported& s) { Sql(s.Db(), "DELETE FROM strbuild"); },
       "table changed"},
      {"a row inserted",
       [](Imported& s) { Sql(s.Db(), "INSERT INTO strbuild (Name, Stat1) VALUES ('New', 1)"); },
       "table changed"},
      {"a change made and undone",
       [](Imported& s) {
         Sql(s.Db(), "UPDATE strbuild SET Name = 'X' WHERE ID = 0");
         Sql(s.Db(), "UPDATE strbuild SET Name = 'Depot' WHERE ID = 0");
       },
       "in sync"},
      // A database browser alters a table by copying it into a new one.
      {"the table recreated with the same rows",
       [](Imported& s) {
         Sql(s.Db(),
             "BEGIN; CREATE TABLE t2 AS SELECT * FROM strbuild; DROP TABLE strbuild;"
             "CREATE TABLE strbuild (\"ID\" INTEGER PRIMARY KEY, \"Name\" TEXT, \"Stat1\" INTEGER,"
             "\"Stat2\" INTEGER, \"Stat3\" INTEGER, \"Stat4\" INTEGER, \"Stat5\" INTEGER,"
             "\"Stat6\" INTEGER, \"Stat7\" INTEGER, \"Stat8\" INTEGER, \"Stat9\" INTEGER,"
             "\"Stat10\" INTEGER, \"Stat11\" INTEGER, \"Stat12\" INTEGER);"
             "INSERT INTO strbuild SELECT * FROM t2; DROP TABLE t2; COMMIT");
       },
       "in sync"},
      {"the table recreated with a row changed",
       [](Imported& s) {
         Sql(s.Db(),
             "BEGIN; CREATE TABLE t2 AS SELECT * FROM strbuild; DROP TABLE strbuild;"
             "ALTER TABLE t2 RENAME TO strbuild; UPDATE strbuild SET Stat2 = 0; COMMIT");
       },
       "table changed"},
      {"the triggers dropped, then a row changed",
       [](Imported& s) {
         Sql(s.Db(), "DROP TRIGGER vorn_sync_1_update; UPDATE strbuild SET Stat3 = 7 WHERE ID = 3");
       },
       "table changed"},
      // A column of the modder's own is no data of the file.
      {"a column added", [](Imported& s) { Sql(s.Db(), "ALTER TABLE strbuild ADD COLUMN x"); },
       "in sync"},
      {"a column added and filled",
       [](Imported& s) {
         Sql(s.Db(),
             "ALTER TABLE strbuild ADD COLUMN Comment TEXT; UPDATE strbuild SET Comment = 'mine'");
       },
       "in sync"},
      {"a column added, and a value of the file changed",
       [](Imported& s) {
         Sql(s.Db(),
             "ALTER TABLE strbuild ADD COLUMN x; UPDATE strbuild SET Stat4 = 9 WHERE ID = 2");
       },
       "table changed"},
      // A tool that keeps the trigger SQL, drops the triggers, edits and puts them back as they
      // were: the counter never moved, but the schema did.
      {"the triggers dropped, a row changed, the triggers put back",
       [](Imported& s) {
         const std::string saved =
             One(s.Db(), "SELECT group_concat(sql, ';') FROM sqlite_schema WHERE type = 'trigger'");
         Sql(s.Db(),
             "DROP TRIGGER vorn_sync_1_insert; DROP TRIGGER vorn_sync_1_update;"
             "DROP TRIGGER vorn_sync_1_delete; UPDATE strbuild SET Stat3 = 7 WHERE ID = 3;" +
                 saved);
       },
       "table changed"},
      // DB Browser's "modify table": a new table, the rows copied, the old one dropped, the new
      // one renamed; the triggers are made again by the tool.
      {"rebuilt by a database browser, with a value changed",
       [](Imported& s) {
         const std::string saved =
             One(s.Db(), "SELECT group_concat(sql, ';') FROM sqlite_schema WHERE type = 'trigger'");
         const std::string create =
             One(s.Db(), "SELECT sql FROM sqlite_schema WHERE name = 'strbuild'");
         std::string renamed = create;
         renamed.replace(renamed.find("strbuild"), 8, "sqlitebrowser_rename_column_new_table");
         Sql(s.Db(), "PRAGMA foreign_keys = 0; BEGIN; " + renamed +
                         "; INSERT INTO sqlitebrowser_rename_column_new_table SELECT * FROM "
                         "strbuild; UPDATE sqlitebrowser_rename_column_new_table SET Stat5 = 1 "
                         "WHERE ID = 1; DROP TABLE strbuild; ALTER TABLE "
                         "sqlitebrowser_rename_column_new_table RENAME TO strbuild; " +
                         saved + "; COMMIT");
       },
       "table changed"},
      {"another table changed",
       [](Imported& s) { Sql(s.Db(), "CREATE TABLE notes (t); INSERT INTO notes VALUES (1)"); },
       "in sync"},
  };
  ExpectStates(cases);
}

TEST(Guards, AnExportRefusesToOverwriteAFileChangedOnDiskUntilForced) {
  Imported s;
  ChangeAByte(s.Path("SB.DAT"));
  const std::string edited = ReadFile(s.Path("SB.DAT"));
  const std::string before = Snapshot(s.Db());

  Transfer r = s.Export(s.Sb());
  EXPECT_EQ(r.error, host::ErrorClass::kConflict);
  EXPECT_EQ(r.message,
            "SB.DAT changed on disk since table \"strbuild\" was last imported from or exported "
            "to it; nothing was written. See the changes with \"vorn diff strbuild SB.DAT\", take "
            "the file's content with \"vorn import strbuild SB.DAT\", or overwrite it with \"vorn "
            "export strbuild SB.DAT --force\"");
  EXPECT_EQ(ReadFile(s.Path("SB.DAT")), edited);
  EXPECT_EQ(Snapshot(s.Db()), before);
  EXPECT_EQ(vorn::test::StagedBeside(s.Path("SB.DAT")), std::vector<std::string>{});

  Sql(s.Db(), "UPDATE strbuild SET Stat1 = 99 WHERE ID = 0");
  r = s.Export(Forced(s.Sb()));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_NE(ReadFile(s.Path("SB.DAT")).find("\"    99"), std::string::npos);
  EXPECT_EQ(s.State(), "in sync");
}

// Both sides changed: each command refuses and says what each way on keeps and discards; each
// of the ways it names goes through.
TEST(Guards, BothChangedSaysWhatEachWayOnDiscards) {
  Imported s;
  Sql(s.Db(), "UPDATE strbuild SET Stat1 = 99 WHERE ID = 0");
  ChangeAByte(s.Path("SB.DAT"));
  const std::string edited = ReadFile(s.Path("SB.DAT"));
  const std::string both =
      "SB.DAT and table \"strbuild\" both changed since they were last synchronised; nothing "
      "was %s. See both sides with \"vorn diff strbuild SB.DAT\", then keep one: \"vorn import "
      "strbuild SB.DAT --force\" takes the file and discards the table's changes, \"vorn export "
      "strbuild SB.DAT --force\" writes the table and discards the file's changes; or write the "
      "table into another file to compare the two, with \"vorn export strbuild SB.table.DAT\"";
  auto message = [&](const char* what) {
    char text[1024];
    std::snprintf(text, sizeof text, both.c_str(), what);
    return std::string(text);
  };
  Transfer r = s.Import(s.Sb());
  EXPECT_EQ(r.error, host::ErrorClass::kConflict);
  EXPECT_EQ(r.message, message("imported"));
  r = s.Export(s.Sb());
  EXPECT_EQ(r.error, host::ErrorClass::kConflict);
  EXPECT_EQ(r.message, message("written"));
  EXPECT_EQ(ReadFile(s.Path("SB.DAT")), edited);

  EXPECT_EQ(s.DiffText(s.Sb()), "~ ID=0 Name: \"depot\" -> \"Depot\"; Stat1: 1 -> 99\n");
  r = s.Export(s.Sb("SB.table.DAT"));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(s.State(), "both changed");  // the copy is no sync of SB.DAT
  r = s.Import(Forced(s.Sb()));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(s.State(), "in sync");
  EXPECT_EQ(One(s.Db(), "SELECT Name || Stat1 FROM strbuild WHERE ID = 0"), "depot1");
}

TEST(Guards, AnImportRefusesToReplaceChangesNotYetExportedUntilForced) {
  Imported s;
  Sql(s.Db(), "UPDATE strbuild SET Name = 'Keep me' WHERE ID = 2");
  const std::string before = Snapshot(s.Db());

  Transfer r = s.Import(s.Sb());
  EXPECT_EQ(r.error, host::ErrorClass::kConflict);
  EXPECT_EQ(r.message,
            "table \"strbuild\" holds changes not yet exported to SB.DAT; nothing was imported. "
            "See them with \"vorn diff strbuild SB.DAT\", write them to the file with \"vorn "
            "export strbuild SB.DAT\", or replace them with the file's content with \"vorn import "
            "strbuild SB.DAT --force\"");
  EXPECT_EQ(Snapshot(s.Db()), before);

  // The suggestions carry the options the command was given.
  fs::rename(s.Path("vorn.sqlite"), s.Path("my db.sqlite"));
  r = s.Import(WithDb(s.Sb(), "my db.sqlite"));
  EXPECT_EQ(r.error, host::ErrorClass::kConflict);
  EXPECT_NE(r.message.find("\"vorn diff strbuild SB.DAT --db 'my db.sqlite'\""), std::string::npos)
      << r.message;

  r = s.Import(Forced(WithDb(s.Sb(), "my db.sqlite")));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(One(s.Path("my db.sqlite"), "SELECT Name FROM strbuild WHERE ID = 2"), "Signal Tower ");
}

// What no import of the file would see is no change: a column of the modder's own (its values
// are no data of the file) and line ends turned into LF; neither keeps the other side from going
// ahead.
TEST(Guards, WhatTheFormatDoesNotWriteIsNoChange) {
  Imported s;
  Sql(s.Db(), "ALTER TABLE strbuild ADD COLUMN Comment TEXT");
  ChangeAByte(s.Path("SB.DAT"));  // a patch
  Transfer r = s.Import(s.Sb());
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(s.State(), "in sync");

  ToLf(s.Path("SB.DAT"));
  Sql(s.Db(), "UPDATE strbuild SET Stat1 = 42 WHERE ID = 2");
  r = s.Export(s.Sb());
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_NE(ReadFile(s.Path("SB.DAT")).find("\"    42"), std::string::npos);
  EXPECT_EQ(s.State(), "in sync");
}

// Triggers dropped and put back as they were by another tool, with a value changed meanwhile that
// the format cannot write: the export reads its text back instead of taking over the proof of the
// rows as they were, and refuses.
TEST(Guards, TriggersPutBackByAnotherToolTakeOverNoProof) {
  Imported s;
  ASSERT_TRUE(s.Export(s.Sb()).Done());  // a proof kept for the rows
  const std::string saved =
      One(s.Db(), "SELECT group_concat(sql, ';') FROM sqlite_schema WHERE type = 'trigger'");
  Sql(s.Db(),
      "DROP TRIGGER vorn_sync_1_insert; DROP TRIGGER vorn_sync_1_update;"
      "DROP TRIGGER vorn_sync_1_delete; UPDATE strbuild SET Name = 'Say \"hi\"' WHERE ID = 1;" +
          saved);
  const std::string file = ReadFile(s.Path("SB.DAT"));
  const Transfer r = s.Export(s.Sb());
  EXPECT_EQ(r.error, host::ErrorClass::kRefused);
  EXPECT_EQ(r.message.rfind("table \"strbuild\", record ID 1, column Name: ", 0), 0u) << r.message;
  EXPECT_EQ(ReadFile(s.Path("SB.DAT")), file);
}

// Never synchronised is never refused: a table another tool made, a file of the kind vorn never
// wrote.
TEST(Guards, WhatWasNeverSynchronisedIsNotRefused) {
  Imported s;
  WriteFile(s.Path("NEW.DAT"),
            "/ someone else's\r\n{\r\n   \"name\" \"Hut\"  \"stats\" \"1 2 3 4 5 6 7 8 9 10 11 "
            "12\"\r\n}\r\n");
  Transfer r = s.Export(s.Sb("NEW.DAT"));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(ReadFile(s.Path("NEW.DAT")), ExampleText("STRBUILD.DAT"));

  Sql(s.Db(),
      std::string(vorn::host::FindKind("VornComponents", "strbuild")->CreateStatement("mine")) +
          "; INSERT INTO mine (Name) VALUES ('made by hand')");
  r = s.Import(WithTable(s.Sb(), "mine"));
  EXPECT_TRUE(r.Done()) << r.message;
  // A database of an earlier vorn, without sync records, imports and exports as it did; the
  // counting triggers left behind by dropping the records are taken away.
  Sql(s.Db(), "DROP TABLE vorn_sync; DROP TABLE mine");
  ChangeAByte(s.Path("SB.DAT"));
  EXPECT_EQ(s.State(), "never imported");
  r = s.Import(s.Sb());
  EXPECT_TRUE(r.Done()) << r.message;
  Sql(s.Db(), "DROP TABLE vorn_sync");
  r = s.Export(s.Sb());
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(s.State(), "in sync");
}

// A copy written elsewhere (a backup, standard output) keeps the table bound to its own file: the
// hand edit a patch makes to that file is guarded as ever, and the copy cannot take its place.
TEST(Binding, AnExportElsewhereKeepsTheBoundFileGuarded) {
  Imported s;
  Sql(s.Db(), "UPDATE strbuild SET Stat1 = 5 WHERE ID = 1");
  fs::create_directory(s.Path("backup"));
  ASSERT_TRUE(s.Export(s.Sb("backup/SB.DAT")).Done());
  {
    // Standard output is the command line's; here its bytes are lost.
    vorn::test::DiscardedStdout discarded;
    ASSERT_TRUE(s.Export(s.Sb("-")).Done());
  }
  EXPECT_EQ(s.State(), "table changed");
  EXPECT_EQ(s.State("backup/SB.DAT"), "never imported");

  ChangeAByte(s.Path("SB.DAT"));  // a patch
  const std::string patched = ReadFile(s.Path("SB.DAT"));
  Transfer r = s.Export(s.Sb());
  EXPECT_EQ(r.error, host::ErrorClass::kConflict);
  EXPECT_EQ(r.message.rfind("SB.DAT and table \"strbuild\" both changed", 0), 0u) << r.message;
  EXPECT_EQ(ReadFile(s.Path("SB.DAT")), patched);

  // The backup is another file: importing it would replace rows that belong to SB.DAT.
  const std::string before = Snapshot(s.Db());
  r = s.Import(s.Sb("backup/SB.DAT"));
  EXPECT_EQ(r.error, host::ErrorClass::kConflict);
  EXPECT_EQ(r.message,
            "table \"strbuild\" is bound to SB.DAT: its rows were synchronised with that file, "
            "and importing backup/SB.DAT would replace them; nothing was imported. Import into "
            "another table with --table NAME, or replace the rows and bind the table to "
            "backup/SB.DAT with \"vorn import strbuild backup/SB.DAT --force\"");
  EXPECT_EQ(Snapshot(s.Db()), before);
  r = s.Import(Forced(s.Sb("backup/SB.DAT")));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(s.State("backup/SB.DAT"), "in sync");
  EXPECT_EQ(s.State(), "never imported");
  // A table emptied takes its next file without --force.
  Sql(s.Db(), "DELETE FROM strbuild");
  EXPECT_TRUE(s.Import(s.Sb()).Done());
  EXPECT_EQ(s.State(), "in sync");
}

// Two mods whose vorn.toml name one database: the second one's first import is refused, so the
// first one's table and its hand edits stay its own; with a table of its own it goes through.
TEST(Binding, TwoProjectsOnOneDatabaseAreToldApart) {
  ScratchDir dir;
  const std::string target = ExampleText("TARGET.DAT");
  for (const char* mod : {"mod1", "mod2"}) {
    fs::create_directory(dir.Dir() / mod);
    WriteFile(dir.Path(std::string(mod) + "/TARGET.DAT"), target);
    WriteFile(dir.Path(std::string(mod) + "/vorn.toml"),
              "database = \"../shared.sqlite\"\n\n[[file]]\npath = \"TARGET.DAT\"\nkind = "
              "\"target\"\n");
  }
  // The second mod's file differs, as another mod's would.
  std::string other = target;
  other.replace(other.find("Hollin Keep "), 12, "Hollin Gate ");
  WriteFile(dir.Path("mod2/TARGET.DAT"), other);
  const Folder mod1{dir.Dir() / "mod1"}, mod2{dir.Dir() / "mod2"};
  using State = std::vector<host::SyncState>;
  // A database beside the two folders is outside each project: the modder says it is meant.
  host::ProjectRequest all;
  all.allow_outside = true;
  ASSERT_TRUE(mod1.Import(all).Done());
  const std::string before = Snapshot(dir.Path("shared.sqlite"));
  Transfer r = mod2.Import(all);
  EXPECT_EQ(r.error, host::ErrorClass::kConflict);
  EXPECT_EQ(r.message,
            "table \"target\" of database '" + dir.Path("shared.sqlite") + "' is bound to " +
                dir.Path("mod1/TARGET.DAT") +
                ", not to TARGET.DAT (the entry on vorn.toml:3): another project or "
                "entry keeps its own file in the same table, and this import would replace its "
                "rows; nothing was imported. Give this project a database of its own (database = "
                "\"...\" in vorn.toml) or this entry a table of its own (table = \"...\"), or give "
                "--force to replace the rows and bind the table to TARGET.DAT (every table of the "
                "project was left as it was)");
  EXPECT_EQ(Snapshot(dir.Path("shared.sqlite")), before);
  EXPECT_EQ(mod2.States(all), State{host::SyncState::kNeverImported});

  // The first mod is as it was: its hand edit is guarded, its export writes its own data.
  EXPECT_EQ(mod1.States(all), State{host::SyncState::kInSync});
  std::string bytes = ReadFile(dir.Path("mod1/TARGET.DAT"));
  bytes.replace(bytes.find("Hollin\""), 7, "Hallin\"");
  WriteFile(dir.Path("mod1/TARGET.DAT"), bytes);
  Sql(dir.Path("shared.sqlite"), "UPDATE target SET Value1 = 9 WHERE rowid = 1");
  r = mod1.Export(all);
  EXPECT_EQ(r.error, host::ErrorClass::kConflict);
  EXPECT_EQ(ReadFile(dir.Path("mod1/TARGET.DAT")), bytes);

  WriteFile(dir.Path("mod2/vorn.toml"),
            "database = \"../shared.sqlite\"\n\n[[file]]\npath = \"TARGET.DAT\"\nkind = "
            "\"target\"\ntable = \"target_mod2\"\n");
  r = mod2.Import(all);
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(mod2.States(all), State{host::SyncState::kInSync});
  EXPECT_EQ(mod1.States(all), State{host::SyncState::kBothChanged});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  return out;
}

struct DiffCase {
  const char* file;
  const char* kind;
  const char* package;
};

// On every kind's table: nothing after a fresh import; then an UPDATE, a DELETE and an INSERT each
// show as their own line, in key order.
TEST(Diff, ShowsAnUpdateADeleteAndAnInsertOnEveryKindsTable) {
  const DiffCase cases[] = {
      {"HARVEST.DAT", "harvest", "VornComponents"},
      {"PROD.DAT", "production", "VornComponents"},
      {"STRBUILD.DAT", "strbuild", "VornComponents"},
      {"TECH.DAT", "tech", "VornComponents"},
      {"DAMAGE.DAT", "damage", "VornComponents"},
      {"STCRC.DAT", "stcrc", "VornComponents"},
      {"TARGET.DAT", "target", "VornComponents"},
      {"UNIT.DAT", "unit", "VornComponents"},
      {"STRBUILD.DAT", "strbuild", "VornDATComponents"},
      {"TECH.DAT", "tech", "VornDATComponents"},
      {"UNIT.DAT", "unit", "VornDATComponents"},
  };
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.package);
    const vorn::host::Kind& kind = *vorn::host::FindKind(c.package, c.kind);
    const std::string table = kind.DefaultTable();
    ScratchDir dir;
    const std::string db = dir.Path("vorn.sqlite");
    WriteFile(dir.Path(c.file), ExampleText(c.file));
    const Folder folder{dir.Dir()};
    const host::FileRequest file = WithPackage(OneFile(c.kind, c.file), c.package);
    ASSERT_TRUE(folder.Import(file).Done());
    EXPECT_EQ(folder.DiffText(file), "");

    std::string key = "rowid", integer;
    for (const vorn::host::Column& col : kind.columns) {
      if (col.declaration.find("PRIMARY KEY") != std::string::npos) {
        key = col.name;
        continue;
      }
      // A column the import numbers itself (a record's place) is no data of the file.
      const auto& numbered = kind.Proof().rules.numbered;
      const bool of_file = std::none_of(numbered.begin(), numbered.end(),
                                        [&](const auto& n) { return vorn::SameText(n, col.name); });
      if (integer.empty() && col.declaration == "INTEGER" && of_file) integer = col.name;
    }
    const std::string q = "\"" + table + "\"";
    const std::string first = One(db, "SELECT " + key + " FROM " + q + " ORDER BY " + key);
    // The records are aligned by content: the deleted one stands apart from the updated one, so
    // that a kind without names still tells the update from the delete.
    const std::string third =
        One(db, "SELECT " + key + " FROM " + q + " ORDER BY " + key + " LIMIT 1 OFFSET 2");
    const std::string value =
        One(db, "SELECT \"" + integer + "\" FROM " + q + " WHERE " + key + " = " + first);
    Sql(db, "UPDATE " + q + " SET \"" + integer + "\" = \"" + integer + "\" + 1 WHERE " + key +
                " = " + first);
    Sql(db, "DELETE FROM " + q + " WHERE " + key + " = " + third);
    std::string columns;
    for (const vorn::host::Column& col : kind.columns)
      if (col.declaration.find("PRIMARY KEY") == std::string::npos)
        columns += (columns.empty() ? "\"" : ", \"") + col.name + "\"";
    Sql(db, "INSERT INTO " + q + " (" + columns + ") SELECT " + columns + " FROM " + q +
                " ORDER BY " + key + " LIMIT 1");
    const std::string added = One(db, "SELECT max(" + key + ") FROM " + q);

    const std::string before = Snapshot(db);
    const std::string shown = folder.DiffText(file);
    const std::vector<std::string> lines = Lines(shown);
    ASSERT_EQ(lines.size(), 3u) << shown;
    EXPECT_EQ(lines[0], "~ " + key + "=" + first + " " + integer + ": " + value + " -> " +
                            std::to_string(std::stoi(value) + 1));
    EXPECT_EQ(lines[1].rfind("- " + key + "=" + third + " ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("+ " + key + "=" + added + " ", 0), 0u) << lines[2];
    // It changes nothing.
    EXPECT_EQ(Snapshot(db), before);
    EXPECT_EQ(ReadFile(dir.Path(c.file)), ExampleText(c.file));
  }
}

// Records are aligned by content, not by the numbers the import assigns: one record deleted from
// seven is one line, before the export and after it, and an edit made after that export is one
// line too, not every record after the deleted one.
TEST(Diff, ADeletedRecordIsOneLineBeforeAndAfterItsExport) {
  ScratchDir dir;
  std::vector<std::string> lines = {"/ seven targets", "{"};
  for (int i = 0; i < 7; ++i)
    lines.push_back("\"T" + std::to_string(i) + "\"            \"  " + std::to_string(i) +
                    " 1 2 3 4 5 6 7 8 \"");
  lines.push_back("}");
  WriteFile(dir.Path("T.DAT"), vorn::test::CrLf(lines));
  const Folder folder{dir.Dir()};
  const host::FileRequest file = OneFile("target", "T.DAT");
  ASSERT_TRUE(folder.Import(file).Done());
  Sql(dir.Path("vorn.sqlite"), "DELETE FROM target WHERE ID = 3");
  std::string shown = folder.DiffText(file);
  EXPECT_EQ(shown.rfind("- ID=3 Name=\"T3\" Value1=3 ", 0), 0u) << shown;
  EXPECT_EQ(Lines(shown).size(), 1u) << shown;

  ASSERT_TRUE(folder.Export(file).Done());
  EXPECT_EQ(folder.DiffText(file), "");
  Sql(dir.Path("vorn.sqlite"), "UPDATE target SET Value9 = 99 WHERE ID = 5");
  EXPECT_EQ(folder.DiffText(file), "~ ID=5 Value9: 8 -> 99\n");

  // A comment inside the body, which the export drops, is shown by its line.
  std::string text = ReadFile(dir.Path("T.DAT"));
  text.insert(text.find("\"T4\""), "/ a retired target\r\n");
  WriteFile(dir.Path("T.DAT"), text);
  EXPECT_EQ(folder.DiffText(file),
            "comment 6: \"/ a retired target\" -> (none)\n~ ID=5 Value9: 8 -> 99\n");
}

TEST(Diff, ShowsHeaderAndTrailerLinesAndValuesInTheirLayout) {
  Imported s;
  std::string bytes = ReadFile(s.Path("SB.DAT"));
  bytes.replace(bytes.find("/ Each line"), 11, "/ Every line");
  bytes.replace(bytes.find("/ end of"), 8, "/ End\tof");
  WriteFile(s.Path("SB.DAT"), bytes);
  Sql(s.Db(), "UPDATE strbuild SET Name = 'Say \"hi\"\\', Stat2 = NULL WHERE ID = 0");
  EXPECT_EQ(
      s.DiffText(s.Sb()),
      "header 2: \"/ Every line: a structure name and its twelve build statistics.\" -> "
      "\"/ Each line: a structure name and its twelve build statistics.\"\n"
      "~ ID=0 Name: \"Depot\" -> \"Say \\\"hi\\\"\\\\\"; Stat2: 20 -> NULL\n"
      "trailer 2: \"/ End\\tof structure build data\" -> \"/ end of structure build data\"\n");
}

// A view exports like a table, and so it diffs: its records, without key or rowid, by their place.
TEST(Diff, AViewMatchesItsRecordsByTheirPlace) {
  Imported s;
  Sql(s.Db(), "CREATE VIEW cheap AS SELECT * FROM strbuild WHERE Stat1 < 3");
  const host::FileRequest cheap = WithTable(s.Sb("CHEAP.DAT"), "cheap");
  ASSERT_TRUE(s.Export(cheap).Done());
  EXPECT_EQ(s.DiffText(cheap), "");
  Sql(s.Db(), "UPDATE strbuild SET Stat2 = 99 WHERE Name = 'Granary'");
  EXPECT_EQ(s.DiffText(cheap), "~ record=3 Stat2: 10 -> 99\n");
}

TEST(Diff, ErrorsHaveStatusTwo) {
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ExampleText("STRBUILD.DAT"));
  RunResult r = RunVorn({"diff", "strbuild", "SB.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "vorn: error: database 'vorn.sqlite' does not exist\n");
  ASSERT_EQ(RunVorn({"import", "strbuild", "SB.DAT"}, dir.Dir()).exit_code, 0);
  WriteFile(dir.Path("SB.DAT"), "{\r\n   \"name\" \"A\" \"stats\" \"     x\"\r\n}\r\n");
  r = RunVorn({"diff", "strbuild", "SB.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.rfind("vorn: error: SB.DAT:2: ", 0), 0u) << r.err;
}

// A project of two files: status has a line for each, diff shows only the file that differs, and
// a project export refuses as a whole when one file changed on disk.
TEST(Project, StatusDiffAndTheGuardsOverEveryFile) {
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ExampleText("STRBUILD.DAT"));
  WriteFile(dir.Path("TECH.DAT"), ExampleText("TECH.DAT"));
  WriteFile(dir.Path("vorn.toml"),
            "[[file]]\npath = \"SB.DAT\"\nkind = \"strbuild\"\n\n"
            "[[file]]\npath = \"TECH.DAT\"\nkind = \"tech\"\n");
  const Folder folder{dir.Dir()};
  using host::SyncState;
  using State = std::vector<SyncState>;
  host::ProjectRequest all;
  const auto status = Call(dir.Dir(), &host::StatusProject, all);
  ASSERT_TRUE(status.Done()) << status.message;
  ASSERT_EQ(status.result->size(), 2u);
  EXPECT_EQ((*status.result)[0].dat, "SB.DAT");
  EXPECT_EQ((*status.result)[0].table, "strbuild");
  EXPECT_EQ((*status.result)[1].dat, "TECH.DAT");
  EXPECT_EQ((*status.result)[1].table, "tech");
  EXPECT_EQ(folder.States(all), (State{SyncState::kNeverImported, SyncState::kNeverImported}));
  ASSERT_TRUE(folder.Import(all).Done());
  EXPECT_EQ(folder.States(all), (State{SyncState::kInSync, SyncState::kInSync}));
  auto diff = folder.Diff(all);
  ASSERT_TRUE(diff.Done()) << diff.message;
  EXPECT_EQ(DiffText(*diff.result), "");

  const std::string db = dir.Path("vorn.sqlite");
  Sql(db, "UPDATE tech SET Stat1 = 77 WHERE ID = 0");
  EXPECT_EQ(folder.States(all), (State{SyncState::kInSync, SyncState::kTableChanged}));
  host::ProjectRequest sb_entry;
  sb_entry.entry = "SB.DAT";
  EXPECT_EQ(folder.States(sb_entry), State{SyncState::kInSync});
  diff = folder.Diff(all);
  ASSERT_TRUE(diff.Done()) << diff.message;
  const std::string shown = DiffText(*diff.result);
  EXPECT_EQ(shown.rfind("== TECH.DAT (table tech)\n~ ID=0 Stat1: ", 0), 0u) << shown;
  EXPECT_EQ(Lines(shown).size(), 2u) << shown;

  // The file changed on disk too: the whole project export is refused, and no file changes.
  ChangeAByte(dir.Path("SB.DAT"));
  const std::string sb = ReadFile(dir.Path("SB.DAT")), tech = ReadFile(dir.Path("TECH.DAT"));
  Transfer r = folder.Export(all);
  EXPECT_EQ(r.error, host::ErrorClass::kConflict);
  EXPECT_EQ(r.message.rfind("SB.DAT changed on disk since table \"strbuild\"", 0), 0u) << r.message;
  EXPECT_NE(r.message.find("(no file of the project was changed)"), std::string::npos) << r.message;
  EXPECT_EQ(ReadFile(dir.Path("SB.DAT")), sb);
  EXPECT_EQ(ReadFile(dir.Path("TECH.DAT")), tech);
  // And the import would replace the table's change: refused as well.
  r = folder.Import(all);
  EXPECT_EQ(r.error, host::ErrorClass::kConflict);
  EXPECT_EQ(r.message.rfind("table \"tech\" holds changes not yet exported", 0), 0u) << r.message;

  host::ProjectRequest forced;
  forced.force = true;
  r = folder.Export(forced);
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_NE(ReadFile(dir.Path("TECH.DAT")).find("\"    77"), std::string::npos);
  EXPECT_EQ(folder.States(all), (State{SyncState::kInSync, SyncState::kInSync}));
}

}  // namespace
