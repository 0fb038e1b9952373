// The database as other tools leave it, through the vorn command: its journal mode, a directory
// or file vorn may not write, views, and connections that hold the database while vorn runs.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/db_snapshot.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using vorn::test::CrLf;
using vorn::test::ReadFile;
using vorn::test::RunResult;
using vorn::test::RunVorn;
using vorn::test::ScratchDir;
using vorn::test::Snapshot;
using vorn::test::WriteFile;

const std::string kStrBuild = std::string(VORN_SOURCE_DIR) + "/examples/STRBUILD.DAT";

// A connection of another tool, open while it lives.
class OtherTool {
 public:
  explicit OtherTool(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db_);
  }
  ~OtherTool() { sqlite3_close(db_); }
  OtherTool(const OtherTool&) = delete;
  OtherTool& operator=(const OtherTool&) = delete;

  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
      ADD_FAILURE() << sql << ": " << (err != nullptr ? err : "");
    sqlite3_free(err);
  }
  // The first column of the first row.
  std::string Value(const std::string& sql) {
    std::string out = "<none>";
    sqlite3_exec(
        db_, sql.c_str(),
        [](void* o, int, char** v, char**) {
          *static_cast<std::string*>(o) = v[0] != nullptr ? v[0] : "NULL";
          return 1;
        },
        &out, nullptr);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string JournalMode(const std::string& path) {
  return OtherTool(path).Value("PRAGMA journal_mode");
}

// Runs vorn as a user the permission bits bind: the caller itself, or "nobody" when the tests run
// as root (whom no permission bit stops).
RunResult RunVornUnprivileged(const std::vector<std::string>& args, const std::string& cwd) {
  return RunVorn(args, cwd, [] {
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
          ::setuid(nobody->pw_uid) != 0)
        _exit(126);
    }
  });
}

// A database vorn creates uses a write-ahead log; one another tool made keeps its own mode.
TEST(DatabaseFiles, AnImportKeepsTheJournalModeOfADatabaseItFinds) {
  struct Case {
    const char* what;
    const char* made_with;  // nullptr: vorn creates the database
    const char* mode_after;
  };
  const Case cases[] = {
      {"a new database", nullptr, "wal"},
      {"a rollback-journal database", "PRAGMA journal_mode=DELETE", "delete"},
      {"a write-ahead-log database", "PRAGMA journal_mode=WAL", "wal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir.Path("SB.DAT"), ReadFile(kStrBuild));
    if (c.made_with != nullptr) {
      OtherTool tool(dir.Path("vorn.sqlite"));
      tool.Exec(std::string(c.made_with) + "; CREATE TABLE notes (x)");
    }
    for (int run = 0; run < 2; ++run) {
      const RunResult r = RunVorn({"import", "strbuild", "SB.DAT"}, dir.Dir().string());
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(JournalMode(dir.Path("vorn.sqlite")), c.mode_after);
    }
    EXPECT_FALSE(fs::exists(dir.Path("vorn.sqlite-wal")));
    EXPECT_FALSE(fs::exists(dir.Path("vorn.sqlite-journal")));
  }
}

// An export only reads: neither a directory nor a database file that vorn may not write stops it,
// whatever the journal mode, and the database stays as it was.
TEST(DatabaseFiles, AnExportReadsADatabaseItMayNotWrite) {
  struct Case {
    const char* what;
    bool vorn_made;  // a write-ahead log; otherwise another tool's rollback journal
    mode_t dir_mode;
    mode_t file_mode;
  };
  const Case cases[] = {
      {"read-only directory, write-ahead log", true, 0555, 0644},
      {"read-only directory, rollback journal", false, 0555, 0644},
      {"read-only file, write-ahead log", true, 0777, 0444},
      {"read-only file, rollback journal", false, 0777, 0444},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string cwd = dir.Dir().string();
    fs::create_directory(dir.Path("db"));
    fs::create_directory(dir.Path("out"));
    ::chmod(dir.Path("out").c_str(), 0777);
    WriteFile(dir.Path("SB.DAT"), ReadFile(kStrBuild));
    ASSERT_EQ(RunVorn({"import", "strbuild", "SB.DAT", "--db", "db/vorn.sqlite"}, cwd).exit_code,
              0);
    if (!c.vorn_made) OtherTool(dir.Path("db/vorn.sqlite")).Exec("PRAGMA journal_mode=DELETE");
    const std::string before = ReadFile(dir.Path("db/vorn.sqlite"));
    ::chmod(dir.Path("db/vorn.sqlite").c_str(), c.file_mode);
    ::chmod(dir.Path("db").c_str(), c.dir_mode);

    const RunResult r =
        RunVornUnprivileged({"export", "strbuild", "out/OUT.DAT", "--db", "db/vorn.sqlite"}, cwd);
    ::chmod(dir.Path("db").c_str(), 0755);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir.Path("out/OUT.DAT")), ReadFile(kStrBuild));
    EXPECT_TRUE(ReadFile(dir.Path("db/vorn.sqlite")) == before);
  }
}

// The commands that only read (status, diff, check, export) work on a database that may not be
// written: a read-only folder or file, or read-only media (a read-only mount, which stops root
// too). The export writes its file and says in one note that the record was left as it was; the
// file, holding what the table holds, is in sync all the same, and the next export goes ahead.
TEST(DatabaseFiles, ReadingCommandsWorkOnADatabaseThatMayNotBeWritten) {
  struct Case {
    const char* what;
    bool vorn_made;  // a write-ahead log; otherwise another tool's rollback journal
    mode_t dir_mode;
    mode_t file_mode;
    bool read_only_mount;
  };
  const Case cases[] = {
      {"read-only folder, write-ahead log", true, 0555, 0644, false},
      {"read-only folder, rollback journal", false, 0555, 0644, false},
      {"read-only file, write-ahead log", true, 0777, 0444, false},
      {"read-only file, rollback journal", false, 0777, 0444, false},
      {"read-only mount, write-ahead log", true, 0755, 0644, true},
      {"read-only mount, rollback journal", false, 0755, 0644, true},
  };
  const bool mounts = vorn::test::PrivateMounts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.read_only_mount && !mounts) {
      std::printf("not run (no private mounts here): %s\n", c.what);
      continue;
    }
    ScratchDir dir;
    const std::string cwd = dir.Dir().string();
    fs::create_directory(dir.Path("db"));
    fs::create_directory(dir.Path("out"));
    ::chmod(dir.Path("out").c_str(), 0777);
    WriteFile(dir.Path("out/SB.DAT"), ReadFile(kStrBuild));
    ::chmod(dir.Path("out/SB.DAT").c_str(), 0666);
    const std::vector<std::string> on = {"strbuild", "out/SB.DAT", "--db", "db/vorn.sqlite"};
    ASSERT_EQ(RunVorn({"import", on[0], on[1], on[2], on[3]}, cwd).exit_code, 0);
    if (!c.vorn_made) OtherTool(dir.Path("db/vorn.sqlite")).Exec("PRAGMA journal_mode=DELETE");
    vorn::test::Sql(dir.Path("db/vorn.sqlite"), "UPDATE strbuild SET Stat1 = 7 WHERE ID = 1");
    const std::string before = ReadFile(dir.Path("db/vorn.sqlite"));
    ::chmod(dir.Path("db/vorn.sqlite").c_str(), c.file_mode);
    ::chmod(dir.Path("db").c_str(), c.dir_mode);
    if (c.read_only_mount) {
      ASSERT_EQ(::mount(dir.Path("db").c_str(), dir.Path("db").c_str(), nullptr, MS_BIND, nullptr),
                0);
      ASSERT_EQ(::mount(nullptr, dir.Path("db").c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                        nullptr),
                0);
    }
    auto run = [&](const char* command) {
      std::vector<std::string> args = {command};
      args.insert(args.end(), on.begin(), on.end());
      if (std::string(command) == "check") args.erase(args.begin() + 2);  // the table, not a file
      return c.read_only_mount ? RunVorn(args, cwd) : RunVornUnprivileged(args, cwd);
    };
    RunResult r = run("status");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "table changed  out/SB.DAT (table strbuild)\n");
    r = run("diff");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, "~ ID=1 Stat1: 2 -> 7\n");
    r = run("check");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = run("export");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err,
              "vorn: note: database 'db/vorn.sqlite' may not be written, so the sync record of "
              "out/SB.DAT was left as it was, and what out/SB.DAT held before is not kept for "
              "vorn restore\n");
    EXPECT_NE(ReadFile(dir.Path("out/SB.DAT")).find("\"     7"), std::string::npos);
    r = run("status");
    EXPECT_EQ(r.out, "in sync        out/SB.DAT (table strbuild)\n");
    EXPECT_EQ(run("export").exit_code, 0);

    if (c.read_only_mount) ::umount2(dir.Path("db").c_str(), MNT_DETACH);
    ::chmod(dir.Path("db").c_str(), 0755);
    EXPECT_TRUE(ReadFile(dir.Path("db/vorn.sqlite")) == before);
  }
}

// An export beside a connection that holds the database for writing: the record waits for it
// (up to the busy timeout) before any file is replaced, and is kept once it is done; held past
// that, the files are written all the same, with one note for the whole project, and are in sync
// by their content, so the next export is not refused.
TEST(DatabaseFiles, AProjectExportBesideAWriterWaitsForItOrNotesIt) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  WriteFile(dir.Path("SB.DAT"), ReadFile(kStrBuild));
  WriteFile(dir.Path("TECH.DAT"), ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/TECH.DAT"));
  WriteFile(dir.Path("vorn.toml"),
            "[[file]]\npath = \"SB.DAT\"\nkind = \"strbuild\"\n\n"
            "[[file]]\npath = \"TECH.DAT\"\nkind = \"tech\"\n");
  ASSERT_EQ(RunVorn({"import"}, cwd).exit_code, 0);
  for (const bool released : {true, false}) {
    SCOPED_TRACE(released ? "released after a moment" : "held throughout");
    vorn::test::Sql(dir.Path("vorn.sqlite"),
                    std::string("UPDATE strbuild SET Stat2 = ") + (released ? "11" : "12") +
                        " WHERE ID = 0; UPDATE tech SET Stat2 = 5 WHERE ID = 0");
    RunResult r;
    {
      OtherTool writer(dir.Path("vorn.sqlite"));
      writer.Exec("BEGIN IMMEDIATE; UPDATE tech SET Stat3 = Stat3 WHERE ID = 1");
      std::thread done_later([&] {
        if (released) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      });
      if (released) {
        std::thread release([&] {
          done_later.join();
          writer.Exec("COMMIT");
        });
        r = RunVorn({"export", "-q"}, cwd);
        release.join();
      } else {
        done_later.join();
        r = RunVorn({"export", "-q"}, cwd);
        writer.Exec("ROLLBACK");
      }
    }
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (released) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind("vorn: note: database 'vorn.sqlite' could not keep the sync records "
                            "of SB.DAT, TECH.DAT (database 'vorn.sqlite' is in use",
                            0),
                0u)
          << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    r = RunVorn({"status"}, cwd);
    EXPECT_EQ(r.out,
              "in sync        SB.DAT (table strbuild)\nin sync        TECH.DAT (table tech)\n");
    EXPECT_EQ(RunVorn({"export"}, cwd).exit_code, 0);
  }
}

// A modder filters and computes columns in a view: it exports like a table. It cannot take an
// import, and says so before anything changes.
TEST(DatabaseFiles, AViewIsASourceForAnExportButNoTargetForAnImport) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  WriteFile(dir.Path("SB.DAT"), ReadFile(kStrBuild));
  ASSERT_EQ(RunVorn({"import", "strbuild", "SB.DAT"}, cwd).exit_code, 0);
  std::string columns = "ID, Name, Stat1 * 10 AS Stat1";
  for (int i = 2; i <= 12; ++i) columns += ", Stat" + std::to_string(i);
  OtherTool(dir.Path("vorn.sqlite"))
      .Exec("CREATE VIEW cheap AS SELECT " + columns + " FROM strbuild WHERE Stat3 < 1000");
  const std::string before = Snapshot(dir.Path("vorn.sqlite"));

  RunResult r = RunVorn({"export", "strbuild", "OUT.DAT", "--table", "cheap"}, cwd);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The header and trailer are those kept for the table the view reads.
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")),
            CrLf({"/ Structure build data for the sample campaign.",
                  "/ Each line: a structure name and its twelve build statistics.", "{",
                  "   \"name\" \"Depot\"        \"stats\" \"    10    20   300     4     0     0"
                  "     5    60     7     8     9    10\"",
                  "   \"name\" \"Signal Tower \"\"stats\" \"    30    40   800     2     1     0"
                  "     0    30     5     2     0   120\"",
                  "   \"name\" \"Granary\"      \"stats\" \"    10    10   150     0     0     0"
                  "     2    20     0     0     0    40\"",
                  "}", "", "/ end of structure build data"}));

  r = RunVorn({"import", "strbuild", "SB.DAT", "--table", "cheap"}, cwd);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "vorn: error: database 'vorn.sqlite' has a view named \"cheap\"; vorn imports into "
            "tables only: import into the table it shows, or choose another --table\n");
  EXPECT_EQ(Snapshot(dir.Path("vorn.sqlite")), before);
}

// While another connection holds the database, an import fails at once and an export waits a
// while; each says what holds the database and what to do.
TEST(DatabaseFiles, AConnectionThatHoldsTheDatabase) {
  struct Case {
    const char* what;
    bool wal;
    const char* hold;  // what the other connection runs and keeps open
    std::vector<std::string> args;
    int exit_code;
    const char* err;
  };
  const std::string in_use = "vorn: error: database 'vorn.sqlite' is in use: another connection ";
  const Case cases[] = {
      {"a writer, an import into a table that does not exist",
       true,
       "BEGIN IMMEDIATE; INSERT INTO strbuild (Name) VALUES ('new')",
       {"import", "strbuild", "SB.DAT", "--table", "damage"},
       2,
       "is writing to it; try again when it is done\n"},
      {"a writer, an import",
       true,
       "BEGIN IMMEDIATE; INSERT INTO strbuild (Name) VALUES ('new')",
       {"import", "strbuild", "SB.DAT"},
       2,
       "is writing to it; try again when it is done\n"},
      {"a writer beside a write-ahead log, an export",
       true,
       "BEGIN IMMEDIATE; INSERT INTO strbuild (Name) VALUES ('new')",
       {"export", "strbuild", "OUT.DAT"},
       0,
       ""},
      {"a reader without a write-ahead log, an import",
       false,
       "BEGIN; SELECT count(*) FROM strbuild",
       {"import", "strbuild", "SB.DAT"},
       2,
       "is reading it; try again when it is done\n"},
      {"a writer without a write-ahead log, an export",
       false,
       "BEGIN EXCLUSIVE",
       {"export", "strbuild", "OUT.DAT"},
       2,
       "is writing to it, and vorn gave up after waiting 5 seconds; try again when it is done\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string cwd = dir.Dir().string();
    WriteFile(dir.Path("SB.DAT"), ReadFile(kStrBuild));
    ASSERT_EQ(RunVorn({"import", "strbuild", "SB.DAT"}, cwd).exit_code, 0);
    if (!c.wal) OtherTool(dir.Path("vorn.sqlite")).Exec("PRAGMA journal_mode=DELETE");
    const std::string before = Snapshot(dir.Path("vorn.sqlite"));
    {
      OtherTool holder(dir.Path("vorn.sqlite"));
      holder.Exec(c.hold);
      const RunResult r = RunVorn(c.args, cwd);
      EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
      if (c.exit_code != 0) {
        EXPECT_EQ(r.err, in_use + c.err);
        EXPECT_FALSE(fs::exists(dir.Path("OUT.DAT")));
      } else {
        EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), ReadFile(kStrBuild));
      }
      holder.Exec("ROLLBACK");
    }
    EXPECT_EQ(Snapshot(dir.Path("vorn.sqlite")), before);
  }
}

// SQLite resolves table names without regard to letter case, and so does vorn: the table, its kept
// header and trailer, and the reserved name.
TEST(DatabaseFiles, ATableNameInAnotherCaseNamesTheSameTable) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  const std::string stcrc = ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/STCRC.DAT");
  WriteFile(dir.Path("S.DAT"), stcrc);
  ASSERT_EQ(RunVorn({"import", "stcrc", "S.DAT"}, cwd).exit_code, 0);
  for (const char* name : {"STCRC", "Stcrc", "stcrc"}) {
    SCOPED_TRACE(name);
    RunResult r = RunVorn({"export", "stcrc", "OUT.DAT", "--table", name}, cwd);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), stcrc);
    r = RunVorn({"import", "stcrc", "S.DAT", "--table", name}, cwd);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    OtherTool tool(dir.Path("vorn.sqlite"));
    EXPECT_EQ(tool.Value("SELECT group_concat(name, ',') FROM sqlite_schema WHERE type = 'table'"),
              "stcrc,vorn_sections,vorn_sync,vorn_record_digests");
    EXPECT_EQ(tool.Value("SELECT count(*) FROM vorn_sections"), "1");
    EXPECT_EQ(tool.Value("SELECT count(*) FROM vorn_sync"), "1");
    EXPECT_EQ(tool.Value("SELECT count(*) FROM vorn_record_digests"), "1");
  }
  const RunResult r = RunVorn({"import", "stcrc", "S.DAT", "--table", "VORN_Sections"}, cwd);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.rfind("vorn: error: the table name VORN_Sections is reserved", 0), 0u) << r.err;
}

// A record that a modder's constraint refuses, thousands of records into a file, is named by its
// own line, as at the first record, and leaves the table as it was.
TEST(DatabaseFiles, ARecordTheTableRefusesNamesItsOwnLine) {
  for (const int bad : {0, 2, 2999}) {
    SCOPED_TRACE(bad);
    ScratchDir dir;
    std::string text = "/ made for the test\r\n{\r\n";
    for (int i = 0; i < 3000; ++i)
      text += "   \"name\" \"Hall" + std::to_string(i) + "\" \"stats\" \"     1     2 " +
              (i == bad ? "777777" : "     3") +
              "     4     5     6     7     8     9    10    11    12\"\r\n";
    text += "}\r\n";
    WriteFile(dir.Path("S.DAT"), text);
    vorn::test::Sql(dir.Path("vorn.sqlite"),
                    "CREATE TABLE strbuild (\"ID\" INTEGER PRIMARY KEY, \"Name\" TEXT, \"Stat1\" "
                    "INTEGER, \"Stat2\" INTEGER, \"Stat3\" INTEGER CHECK (\"Stat3\" <> 777777), "
                    "\"Stat4\" INTEGER, \"Stat5\" INTEGER, \"Stat6\" INTEGER, \"Stat7\" INTEGER, "
                    "\"Stat8\" INTEGER, \"Stat9\" INTEGER, \"Stat10\" INTEGER, \"Stat11\" INTEGER, "
                    "\"Stat12\" INTEGER);"
                    "INSERT INTO strbuild (Name) VALUES ('kept')");
    const RunResult r = RunVorn({"import", "strbuild", "S.DAT"}, dir.Dir().string());
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err, "vorn: error: S.DAT:" + std::to_string(bad + 3) +
                         ": cannot store a record in table \"strbuild\": CHECK constraint failed: "
                         "Stat3\n");
    OtherTool tool(dir.Path("vorn.sqlite"));
    EXPECT_EQ(tool.Value("SELECT group_concat(Name) FROM strbuild"), "kept");
  }
}

// A value another tool put where the DAT file needs a whole number stops the export, which names
// the table, the record and the column; nothing is written, and no 0 stands in for it.
TEST(DatabaseFiles, AValueThatIsNoWholeNumberStopsTheExport) {
  struct Case {
    const char* update;
    const char* error;
  };
  const Case cases[] = {
      {"UPDATE strbuild SET Stat1 = 'many' WHERE ID = 2",
       "table \"strbuild\", record ID 2, column \"Stat1\" (declared INTEGER): 'many' is not a "
       "valid integer value"},
      {"UPDATE strbuild SET Stat2 = 5.5 WHERE ID = 0",
       "table \"strbuild\", record ID 0, column \"Stat2\" (declared INTEGER): '5.5' is not a valid "
       "integer value"},
      {"UPDATE strbuild SET Stat2 = 5.0 WHERE ID = 0", nullptr},  // a real that is whole is fine
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.update);
    ScratchDir dir;
    const std::string cwd = dir.Dir().string();
    WriteFile(dir.Path("SB.DAT"), ReadFile(kStrBuild));
    ASSERT_EQ(RunVorn({"import", "strbuild", "SB.DAT"}, cwd).exit_code, 0);
    OtherTool(dir.Path("vorn.sqlite")).Exec(c.update);
    const RunResult r = RunVorn({"export", "strbuild", "OUT.DAT"}, cwd);
    if (c.error == nullptr) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")),
                ReadFile(kStrBuild).replace(ReadFile(kStrBuild).find("    20   300"), 6, "     5"));
      continue;
    }
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "vorn: error: " + std::string(c.error) +
                         "; the DAT file needs a whole number there: correct the value in the "
                         "table\n");
    EXPECT_FALSE(fs::exists(dir.Path("OUT.DAT")));
  }
}

}  // namespace
