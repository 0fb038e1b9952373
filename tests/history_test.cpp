// The history of replaced files: an export keeps what a file held before it replaces it, leaves a
// file that would not change untouched, and `vorn history` and `vorn restore` give the old
// content back, a restore being undone the same way.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/history.h"
#include "platform/exceptions.h"
#include "platform/os/file.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using vorn::test::ExampleText;
using vorn::test::QueryText;
using vorn::test::ReadFile;
using vorn::test::RunResult;
using vorn::test::RunVorn;
using vorn::test::ScratchDir;
using vorn::test::Sql;
using vorn::test::WriteFile;

// A folder with STRBUILD.DAT imported into table strbuild of vorn.sqlite.
struct Folder {
  Folder() {
    WriteFile(Path("SB.DAT"), original);
    const RunResult r = Run({"import", "strbuild", "SB.DAT"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  std::string Path(const std::string& name) const { return dir.Path(name); }
  std::string Db() const { return Path("vorn.sqlite"); }
  RunResult Run(const std::vector<std::string>& args) const { return RunVorn(args, dir.Dir()); }
  // Runs a command that must succeed.
  RunResult Ok(const std::vector<std::string>& args) const {
    RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.err;
    return r;
  }
  std::string State() const { return Run({"status", "strbuild", "SB.DAT"}).out.substr(0, 14); }
  void EditTable(const std::string& name) const {
    Sql(Db(), "UPDATE strbuild SET Name = '" + name + "' WHERE rowid = 1");
  }

  ScratchDir dir;
  const std::string original = ExampleText("STRBUILD.DAT");
};

TEST(History, AnExportOfUnchangedBytesLeavesTheFileUntouched) {
  Folder f;
  // A time long past: a rewrite of the file would move it to now.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  fs::last_write_time(f.Path("SB.DAT"), old_time);
  const auto inode = vorn::os::FactsOf(f.Path("SB.DAT"))->id;
  RunResult r = f.Ok({"export", "strbuild", "SB.DAT"});
  EXPECT_NE(r.out.find("SB.DAT: unchanged\n"), std::string::npos) << r.out;
  EXPECT_EQ(fs::last_write_time(f.Path("SB.DAT")), old_time);
  EXPECT_EQ(vorn::os::FactsOf(f.Path("SB.DAT"))->id, inode);
  EXPECT_TRUE(vorn::test::StagedBeside(f.Path("SB.DAT")).empty());
  // Nothing was replaced, so nothing went into the history; the record is up to date.
  EXPECT_EQ(QueryText(f.Db(), "SELECT count(*) FROM vorn_history", "0"), "0");
  EXPECT_EQ(f.State(), "in sync       ");

  // A changed table is written, and then the file's line does not say unchanged.
  f.EditTable("Changed");
  r = f.Ok({"export", "strbuild", "SB.DAT"});
  EXPECT_EQ(r.out.find("unchanged"), std::string::npos) << r.out;
  EXPECT_NE(fs::last_write_time(f.Path("SB.DAT")), old_time);
}

TEST(History, RestoreGivesBackWhatAForcedExportOverwroteAndIsItselfUndone) {
  Folder f;
  // The file is edited on disk and the table too: export --force overwrites the editor's work.
  const std::string edited = vorn::test::ReplaceFirst(f.original, "Depot", "Store");
  WriteFile(f.Path("SB.DAT"), edited);
  f.EditTable("FromTable");
  ASSERT_EQ(f.Run({"export", "strbuild", "SB.DAT"}).exit_code, 2);
  f.Ok({"export", "strbuild", "SB.DAT", "--force"});
  const std::string exported = ReadFile(f.Path("SB.DAT"));
  ASSERT_NE(exported, edited);

  RunResult r = f.Ok({"history"});
  EXPECT_NE(r.out.find("SB.DAT\n  version 1  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" bytes  replaced by export --force\n"), std::string::npos) << r.out;

  // The editor's content comes back; the table keeps its rows, so the file shows as changed.
  r = f.Ok({"restore", "SB.DAT"});
  EXPECT_EQ(ReadFile(f.Path("SB.DAT")), edited);
  EXPECT_NE(r.out.find("restored SB.DAT to version 1"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("vorn: note: table strbuild still holds what was exported"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(f.State(), "file changed  ");

  // What the restore replaced is version 1 now: restoring it undoes the restore.
  r = f.Ok({"history", "SB.DAT"});
  EXPECT_NE(r.out.find("  version 1  "), std::string::npos);
  EXPECT_NE(r.out.find("replaced by restore\n  version 2  "), std::string::npos) << r.out;
  f.Ok({"restore", "SB.DAT"});
  EXPECT_EQ(ReadFile(f.Path("SB.DAT")), exported);
  EXPECT_EQ(f.State(), "in sync       ");
  // An older version by number: the editor's content once more.
  f.Ok({"restore", "SB.DAT", "--version", "3"});
  EXPECT_EQ(ReadFile(f.Path("SB.DAT")), edited);
  // The same content is kept once, however many versions hold it.
  EXPECT_EQ(QueryText(f.Db(), "SELECT count(DISTINCT hash) FROM vorn_history"), "2");
  EXPECT_EQ(QueryText(f.Db(), "SELECT count(DISTINCT hash) FROM vorn_history_content"), "2");
}

TEST(History, RefusalsNameWhatIsKept) {
  Folder f;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"nothing kept", {"restore", "SB.DAT"}, "keeps no earlier version of SB.DAT"},
      {"no database", {"restore", "SB.DAT", "--db", "none.sqlite"}, "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = f.Run(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  f.EditTable("One");
  f.Ok({"export", "strbuild", "SB.DAT"});
  const RunResult r = f.Run({"restore", "SB.DAT", "--version", "2"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("there is no version 2 of SB.DAT; database 'vorn.sqlite' keeps version 1"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(f.Ok({"history", "OTHER.DAT"}).out,
            "vorn.sqlite keeps no earlier version of OTHER.DAT\n");
}

// A project's `history = N` keeps that many versions of each file, and 0 none; the commands take
// the entry's path and the project's database.
TEST(History, AProjectKeepsAsManyVersionsAsItSays) {
  ScratchDir dir;
  fs::create_directories(dir.Path("data"));
  WriteFile(dir.Path("data/SB.DAT"), ExampleText("STRBUILD.DAT"));
  const auto run = [&](const std::vector<std::string>& args) {
    RunResult r = RunVorn(args, dir.Dir());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r;
  };
  for (const char* keep : {"2", "0"}) {
    SCOPED_TRACE(keep);
    WriteFile(dir.Path("vorn.toml"),
              std::string("database = \"mod.sqlite\"\nhistory = ") + keep +
                  "\n[[file]]\npath = \"data/SB.DAT\"\nkind = \"strbuild\"\n");
    run({"import"});
    for (int i = 0; i < 4; ++i) {
      Sql(dir.Path("mod.sqlite"),
          "UPDATE strbuild SET Name = 'Edit" + std::to_string(i) + "' WHERE rowid = 1");
      run({"export"});
    }
    const RunResult r = run({"history", "data/SB.DAT"});
    if (std::string(keep) == "2") {
      EXPECT_NE(r.out.find("data/SB.DAT\n  version 1  "), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("  version 2  "), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("  version 3  "), std::string::npos) << r.out;
      // The oldest kept is the export before last: restoring it gives Edit1's name.
      run({"restore", "data/SB.DAT", "--version", "2"});
      EXPECT_NE(ReadFile(dir.Path("data/SB.DAT")).find("Edit1"), std::string::npos);
      run({"import", "--force"});
    } else {
      // history = 0 keeps none, and those kept before go as the file is replaced.
      EXPECT_EQ(r.out, "mod.sqlite keeps no earlier version of data/SB.DAT\n");
      EXPECT_EQ(QueryText(dir.Path("mod.sqlite"), "SELECT count(*) FROM vorn_history_content"),
                "0");
    }
  }
}

// A restore writes over what may be work no table holds: where the database cannot keep it (a
// read-only medium here), the restore is refused and the file stays as it is.
TEST(History, ARestoreIsRefusedWhereWhatItReplacesCannotBeKept) {
  ScratchDir dir;
  fs::create_directory(dir.Path("db"));
  WriteFile(dir.Path("SB.DAT"), ExampleText("STRBUILD.DAT"));
  const auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--db", "db/vorn.sqlite"});
    return RunVorn(all, dir.Dir());
  };
  ASSERT_EQ(run({"import", "strbuild", "SB.DAT"}).exit_code, 0);
  Sql(dir.Path("db/vorn.sqlite"), "UPDATE strbuild SET Name = 'Edited' WHERE rowid = 1");
  ASSERT_EQ(run({"export", "strbuild", "SB.DAT"}).exit_code, 0);
  const std::string exported = ReadFile(dir.Path("SB.DAT"));
  if (!vorn::test::PrivateMounts()) GTEST_SKIP() << "no mounts of its own for a read-only medium";
  ASSERT_EQ(::mount(dir.Path("db").c_str(), dir.Path("db").c_str(), nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(
      ::mount(nullptr, dir.Path("db").c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
      0);
  const RunResult r = run({"restore", "SB.DAT"});
  ::umount2(dir.Path("db").c_str(), MNT_DETACH);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "vorn: error: database 'db/vorn.sqlite' cannot keep what SB.DAT holds now (it may not "
            "be written), and writing over it would lose that; nothing was changed\n");
  EXPECT_EQ(ReadFile(dir.Path("SB.DAT")), exported);
  EXPECT_TRUE(vorn::test::StagedBeside(dir.Path("SB.DAT")).empty());
}

// The store itself: a file of several pieces comes back byte for byte, the same content is kept
// once, a file that is not the one expected is not kept, and a damaged piece is an error rather
// than a wrong file.
TEST(HistoryStore, KeepsPiecesOnceAndGivesBackExactlyWhatItKept) {
  ScratchDir dir;
  std::string big;
  for (int i = 0; big.size() < 2 * vorn::host::kHistoryPiece + 12345; ++i)
    big += "   \"name\" \"S" + std::to_string(static_cast<long long>(i) * 7919 % 100003) + "\"\r\n";
  WriteFile(dir.Path("BIG.DAT"), big);
  vorn::TDatabase db;
  db.DatabaseName = dir.Path("h.sqlite");
  const auto stamp = [&] { return *vorn::host::StatFile(dir.Path("BIG.DAT")); };
  const auto keep = [&](const vorn::host::FileStamp& expected) {
    return vorn::host::KeepVersion(db, "BIG.DAT", dir.Path("BIG.DAT"), expected, "export", 1);
  };
  ASSERT_TRUE(keep(stamp()));
  ASSERT_TRUE(keep(stamp()));
  EXPECT_EQ(QueryText(db.DatabaseName, "SELECT count(*) FROM vorn_history_content"), "3");
  std::vector<vorn::host::HistoryVersion> versions = vorn::host::ListVersions(db, "BIG.DAT");
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].number, 1);
  EXPECT_EQ(versions[1].number, 2);
  std::string back;
  vorn::host::ReadVersion(db, versions[1], [&](std::string_view piece) { back += piece; });
  EXPECT_TRUE(back == big);

  // Another file than the one the export saw keeps nothing.
  vorn::host::FileStamp other = stamp();
  other.mtime_ns += 1;
  EXPECT_FALSE(keep(other));
  vorn::host::PruneVersions(db, "BIG.DAT", 1);
  EXPECT_EQ(vorn::host::ListVersions(db, std::nullopt).size(), 1u);
  EXPECT_EQ(QueryText(db.DatabaseName, "SELECT count(*) FROM vorn_history_content"), "3");

  db.Execute("UPDATE vorn_history_content SET data = zeroblob(10) WHERE piece = 1");
  versions = vorn::host::ListVersions(db, "BIG.DAT");
  EXPECT_THROW(vorn::host::ReadVersion(db, versions[0], [](std::string_view) {}),
               vorn::EDatabaseError);
  vorn::host::PruneVersions(db, "BIG.DAT", 0);
  EXPECT_EQ(QueryText(db.DatabaseName, "SELECT count(*) FROM vorn_history_content"), "0");
}

}  // namespace
