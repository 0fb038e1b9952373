// The history of replaced files: an export keeps what a file held before it replaces it, leaves a
// file that would not change untouched, and the host's History and Restore give the old content
// back, a restore being undone the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/history.h"
#include "platform/exceptions.h"
#include "platform/os/file.h"
#include "platform/os/process.h"
#include "tests/host_call.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace host = vorn::host;
using vorn::test::Call;
using vorn::test::ExampleText;
using vorn::test::OneFile;
using vorn::test::QueryText;
using vorn::test::ReadFile;
using vorn::test::ScratchDir;
using vorn::test::Sql;
using vorn::test::WriteFile;

host::RestoreRequest RestoreOf(const std::string& dat, int version = 1) {
  host::RestoreRequest r;
  r.dat = dat;
  r.version = version;
  return r;
}

host::HistoryRequest HistoryOf(const std::string& dat = "") {
  host::HistoryRequest r;
  r.dat = dat;
  return r;
}

// A folder with STRBUILD.DAT imported into table strbuild of vorn.sqlite.
struct Folder {
  Folder() {
    WriteFile(Path("SB.DAT"), original);
    const auto r = Call(dir.Dir(), &host::Import, Sb());
    EXPECT_TRUE(r.Done()) << r.message;
  }
  static host::FileRequest Sb(bool force = false) {
    host::FileRequest r = OneFile("strbuild", "SB.DAT");
    r.force = force;
    return r;
  }
  std::string Path(const std::string& name) const { return dir.Path(name); }
  std::string Db() const { return Path("vorn.sqlite"); }
  // Runs a command that must succeed, and gives its result.
  template <class Result, class Request>
  Result Ok(Result (*command)(const Request&), const Request& request) const {
    const auto r = Call(dir.Dir(), command, request);
    EXPECT_TRUE(r.Done()) << r.message;
    return r.result.value_or(Result());
  }
  host::SyncState State() const {
    const auto r = Call(dir.Dir(), &host::Status, Sb());
    EXPECT_TRUE(r.Done()) << r.message;
    return r.Done() ? r.result->at(0).state : host::SyncState::kNeverImported;
  }
  void EditTable(const std::string& name) const {
    Sql(Db(), "UPDATE strbuild SET Name = '" + name + "' WHERE rowid = 1");
  }

  ScratchDir dir;
  const std::string original = ExampleText("STRBUILD.DAT");
};

TEST(History, AnExportOfUnchangedBytesLeavesTheFileUntouched) {
  Folder f;
  // A time long past: a rewrite of the file would move it to now.
  fs::last_write_time(f.Path("SB.DAT"),
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  // As the file system keeps it (Windows in steps of 100 ns).
  const auto old_time = fs::last_write_time(f.Path("SB.DAT"));
  const auto inode = vorn::os::FactsOf(f.Path("SB.DAT"))->id;
  host::TransferResult r = f.Ok(&host::Export, Folder::Sb());
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_TRUE(r.files[0].unchanged);
  EXPECT_EQ(fs::last_write_time(f.Path("SB.DAT")), old_time);
  EXPECT_EQ(vorn::os::FactsOf(f.Path("SB.DAT"))->id, inode);
  EXPECT_TRUE(vorn::test::StagedBeside(f.Path("SB.DAT")).empty());
  // Nothing was replaced, so nothing went into the history; the record is up to date.
  EXPECT_EQ(QueryText(f.Db(), "SELECT count(*) FROM vorn_history", "0"), "0");
  EXPECT_EQ(f.State(), host::SyncState::kInSync);

  // A changed table is written, and then the file is not said to be unchanged.
  f.EditTable("Changed");
  r = f.Ok(&host::Export, Folder::Sb());
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_FALSE(r.files[0].unchanged);
  EXPECT_NE(fs::last_write_time(f.Path("SB.DAT")), old_time);
}

TEST(History, RestoreGivesBackWhatAForcedExportOverwroteAndIsItselfUndone) {
  Folder f;
  // The file is edited on disk and the table too: export --force overwrites the editor's work.
  const std::string edited = vorn::test::ReplaceFirst(f.original, "Depot", "Store");
  WriteFile(f.Path("SB.DAT"), edited);
  f.EditTable("FromTable");
  EXPECT_EQ(Call(f.dir.Dir(), &host::Export, Folder::Sb()).error, host::ErrorClass::kConflict);
  f.Ok(&host::Export, Folder::Sb(/*force=*/true));
  const std::string exported = ReadFile(f.Path("SB.DAT"));
  ASSERT_NE(exported, edited);

  host::HistoryResult h = f.Ok(&host::History, HistoryOf());
  EXPECT_EQ(h.database, "vorn.sqlite");
  ASSERT_EQ(h.files.size(), 1u);
  EXPECT_EQ(h.files[0].dat, "SB.DAT");
  ASSERT_EQ(h.files[0].versions.size(), 1u);
  EXPECT_EQ(h.files[0].versions[0].number, 1);
  EXPECT_EQ(h.files[0].versions[0].command, "export --force");
  EXPECT_EQ(h.files[0].versions[0].size, static_cast<std::int64_t>(edited.size()));

  // The editor's content comes back; the table keeps its rows, so the file shows as changed.
  const auto restored = Call(f.dir.Dir(), &host::Restore, RestoreOf("SB.DAT"));
  ASSERT_TRUE(restored.Done()) << restored.message;
  EXPECT_EQ(ReadFile(f.Path("SB.DAT")), edited);
  EXPECT_EQ(restored.result->restored.number, 1);
  EXPECT_TRUE(restored.result->kept);
  EXPECT_FALSE(restored.result->unchanged);
  EXPECT_EQ(restored.result->table, "strbuild");
  EXPECT_EQ(restored.Notes(),
            std::vector<std::string>{"table strbuild still holds what was exported; vorn import "
                                     "takes the restored file into it, vorn export writes the "
                                     "table again"});
  EXPECT_EQ(f.State(), host::SyncState::kFileChanged);

  // What the restore replaced is version 1 now: restoring it undoes the restore.
  h = f.Ok(&host::History, HistoryOf("SB.DAT"));
  ASSERT_EQ(h.files.size(), 1u);
  ASSERT_EQ(h.files[0].versions.size(), 2u);
  EXPECT_EQ(h.files[0].versions[0].command, "restore");
  EXPECT_EQ(h.files[0].versions[1].number, 2);
  f.Ok(&host::Restore, RestoreOf("SB.DAT"));
  EXPECT_EQ(ReadFile(f.Path("SB.DAT")), exported);
  EXPECT_EQ(f.State(), host::SyncState::kInSync);
  // An older version by number: the editor's content once more.
  f.Ok(&host::Restore, RestoreOf("SB.DAT", 3));
  EXPECT_EQ(ReadFile(f.Path("SB.DAT")), edited);
  // The same content is kept once, however many versions hold it.
  EXPECT_EQ(QueryText(f.Db(), "SELECT count(DISTINCT hash) FROM vorn_history"), "2");
  EXPECT_EQ(QueryText(f.Db(), "SELECT count(DISTINCT hash) FROM vorn_history_content"), "2");
  // A restore of a version whose bytes the file holds already (what the last restore wrote over,
  // the editor's too) leaves it as it is.
  const auto again = f.Ok(&host::Restore, RestoreOf("SB.DAT", 2));
  EXPECT_TRUE(again.unchanged);
  EXPECT_EQ(ReadFile(f.Path("SB.DAT")), edited);
}

TEST(History, RefusalsNameWhatIsKept) {
  Folder f;
  host::RestoreRequest no_database = RestoreOf("SB.DAT");
  no_database.db = "none.sqlite";
  struct Case {
    const char* name;
    host::RestoreRequest request;
    const char* message;
  };
  const Case cases[] = {
      {"nothing kept", RestoreOf("SB.DAT"), "keeps no earlier version of SB.DAT"},
      {"no database", no_database, "database 'none.sqlite' does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Call(f.dir.Dir(), &host::Restore, c.request);
    EXPECT_EQ(r.error, host::ErrorClass::kUsage);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
  }
  f.EditTable("One");
  f.Ok(&host::Export, Folder::Sb());
  const auto r = Call(f.dir.Dir(), &host::Restore, RestoreOf("SB.DAT", 2));
  EXPECT_EQ(r.error, host::ErrorClass::kUsage);
  EXPECT_EQ(r.facts.value, "2");
  EXPECT_NE(
      r.message.find("there is no version 2 of SB.DAT; database 'vorn.sqlite' keeps version 1"),
      std::string::npos)
      << r.message;
  const host::HistoryResult other = f.Ok(&host::History, HistoryOf("OTHER.DAT"));
  EXPECT_EQ(other.dat, "OTHER.DAT");
  EXPECT_TRUE(other.files.empty());
}

// A project's `history = N` keeps that many versions of each file, and 0 none; the commands take
// the entry's path and the project's database.
TEST(History, AProjectKeepsAsManyVersionsAsItSays) {
  ScratchDir dir;
  fs::create_directories(dir.Path("data"));
  WriteFile(dir.Path("data/SB.DAT"), ExampleText("STRBUILD.DAT"));
  const auto ok = [&](auto command, const auto& request) {
    const auto r = Call(dir.Dir(), command, request);
    EXPECT_TRUE(r.Done()) << r.message;
    return r;
  };
  host::ProjectRequest force;
  force.force = true;
  for (const char* keep : {"2", "0"}) {
    SCOPED_TRACE(keep);
    WriteFile(dir.Path("vorn.toml"),
              std::string("database = \"mod.sqlite\"\nhistory = ") + keep +
                  "\n[[file]]\npath = \"data/SB.DAT\"\nkind = \"strbuild\"\n");
    ok(&host::ImportProject, host::ProjectRequest());
    for (int i = 0; i < 4; ++i) {
      Sql(dir.Path("mod.sqlite"),
          "UPDATE strbuild SET Name = 'Edit" + std::to_string(i) + "' WHERE rowid = 1");
      ok(&host::ExportProject, host::ProjectRequest());
    }
    const auto h = ok(&host::History, HistoryOf("data/SB.DAT"));
    ASSERT_TRUE(h.Done());
    EXPECT_EQ(h.result->database, "mod.sqlite");
    if (std::string(keep) == "2") {
      ASSERT_EQ(h.result->files.size(), 1u);
      EXPECT_EQ(h.result->files[0].dat, vorn::test::Native("data/SB.DAT"));
      EXPECT_EQ(h.result->files[0].versions.size(), 2u);
      // The oldest kept is the export before last: restoring it gives Edit1's name.
      ok(&host::Restore, RestoreOf("data/SB.DAT", 2));
      EXPECT_NE(ReadFile(dir.Path("data/SB.DAT")).find("Edit1"), std::string::npos);
      ok(&host::ImportProject, force);
    } else {
      // history = 0 keeps none, and those kept before go as the file is replaced.
      EXPECT_TRUE(h.result->files.empty());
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
  host::FileRequest sb = OneFile("strbuild", "SB.DAT");
  sb.db = "db/vorn.sqlite";
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, sb).Done());
  Sql(dir.Path("db/vorn.sqlite"), "UPDATE strbuild SET Name = 'Edited' WHERE rowid = 1");
  ASSERT_TRUE(Call(dir.Dir(), &host::Export, sb).Done());
  const std::string exported = ReadFile(dir.Path("SB.DAT"));
  if (!vorn::test::PrivateMounts()) GTEST_SKIP() << "no mounts of its own for a read-only medium";
  ASSERT_TRUE(vorn::test::MountReadOnly(dir.Path("db")));
  host::RestoreRequest restore = RestoreOf("SB.DAT");
  restore.db = "db/vorn.sqlite";
  const auto r = Call(dir.Dir(), &host::Restore, restore);
  vorn::test::Unmount(dir.Path("db"));
  EXPECT_EQ(r.error, host::ErrorClass::kRefused);
  EXPECT_EQ(r.message,
            "database 'db/vorn.sqlite' cannot keep what SB.DAT holds now (it may not be written), "
            "and writing over it would lose that; nothing was changed");
  EXPECT_EQ(ReadFile(dir.Path("SB.DAT")), exported);
  EXPECT_TRUE(vorn::test::StagedBeside(dir.Path("SB.DAT")).empty());
}

// The store itself: a file of more pieces than are compressed at once comes back byte for byte,
// the same content is kept once, a file that is not the one expected is not kept, and a damaged
// piece is an error rather than a wrong file.
TEST(HistoryStore, KeepsPiecesOnceAndGivesBackExactlyWhatItKept) {
  ScratchDir dir;
  std::string big;
  for (int i = 0; big.size() < 6 * vorn::host::kHistoryPiece + 12345; ++i)
    big += "   \"name\" \"S" + std::to_string(static_cast<long long>(i) * 7919 % 100003) + "\"\r\n";
  WriteFile(dir.Path("BIG.DAT"), big);
  vorn::TDatabase db;
  db.DatabaseName = dir.Path("h.sqlite");
  const auto stamp = [&] { return *vorn::host::StatFile(dir.Path("BIG.DAT")); };
  const auto keep = [&](const vorn::host::FileStamp& expected) {
    return vorn::host::KeepVersion(db, "BIG.DAT", dir.Path("BIG.DAT"), expected, "export", 1);
  };
  const auto pieces = [&] {
    return std::stoi(QueryText(db.DatabaseName, "SELECT count(*) FROM vorn_history_content"));
  };
  ASSERT_TRUE(keep(stamp()));
  const int kept_pieces = pieces();
  EXPECT_GT(kept_pieces, 6);
  ASSERT_TRUE(keep(stamp()));
  EXPECT_EQ(pieces(), kept_pieces);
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
  EXPECT_EQ(pieces(), kept_pieces);

  db.Execute("UPDATE vorn_history_content SET data = zeroblob(10) WHERE piece = 1");
  versions = vorn::host::ListVersions(db, "BIG.DAT");
  EXPECT_THROW(vorn::host::ReadVersion(db, versions[0], [](std::string_view) {}),
               vorn::EDatabaseError);
  vorn::host::PruneVersions(db, "BIG.DAT", 0);
  EXPECT_EQ(QueryText(db.DatabaseName, "SELECT count(*) FROM vorn_history_content"), "0");
}

// What an export reads of its target while it builds the new text is what the history keeps; a
// target changed meanwhile keeps nothing, and a packed version dropped unused leaves no
// temporary file behind.
TEST(HistoryStore, AVersionPackedWhileTheExportRunsIsTheFileAsItWasKept) {
  ScratchDir dir;
  const std::string path = dir.Path("BIG.DAT");
  std::string big;
  for (int i = 0; big.size() < 3 * vorn::host::kHistoryPiece + 777; ++i)
    big +=
        "   \"name\" \"P" + std::to_string(static_cast<long long>(i) * 104729 % 99991) + "\"\r\n";
  WriteFile(path, big);
  vorn::TDatabase db;
  db.DatabaseName = dir.Path("h.sqlite");
  const vorn::host::FileStamp first = *vorn::host::StatFile(path);
  {
    vorn::host::PackedVersion packed(path, first);
    ASSERT_TRUE(vorn::host::KeepVersion(db, "BIG.DAT", path, first, "export", 1, &packed));
  }
  std::vector<vorn::host::HistoryVersion> versions = vorn::host::ListVersions(db, "BIG.DAT");
  ASSERT_EQ(versions.size(), 1u);
  std::string back;
  vorn::host::ReadVersion(db, versions[0], [&](std::string_view piece) { back += piece; });
  EXPECT_TRUE(back == big);

  {
    vorn::host::PackedVersion packed(path, first);
    WriteFile(path, big + "/ an editor's line\r\n");
    EXPECT_FALSE(vorn::host::KeepVersion(db, "BIG.DAT", path, first, "export", 2, &packed));
  }
  EXPECT_EQ(vorn::host::ListVersions(db, "BIG.DAT").size(), 1u);

  { vorn::host::PackedVersion unused(path, *vorn::host::StatFile(path)); }
  const std::string mine = "vorn-history-" + std::to_string(vorn::os::ProcessId()) + "-";
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(mine)) << entry.path();
}

// Two versions of a file an edit apart share all but a few pieces, and the history keeps those
// once; the pieces a version alone held go with it. A history an older vorn made, each piece in
// its content row, stays readable and takes new versions.
TEST(HistoryStore, VersionsAnEditApartShareTheirPieces) {
  ScratchDir dir;
  const std::string path = dir.Path("BIG.DAT");
  std::string big;
  for (int i = 0; big.size() < 5 * vorn::host::kHistoryPiece; ++i)
    big += "   \"name\" \"S" + std::to_string(static_cast<long long>(i) * 7919 % 100003) + "\"\r\n";
  const std::string edited = big.substr(0, 5000) + "   \"name\" \"Edited\"\r\n" + big.substr(5000);
  const std::string db_path = dir.Path("h.sqlite");
  const auto keep = [&](vorn::TDatabase& db, const std::string& text) {
    WriteFile(path, text);
    const vorn::host::FileStamp now = *vorn::host::StatFile(path);
    vorn::host::PackedVersion packed(path, now, &db);
    return vorn::host::KeepVersion(db, "BIG.DAT", path, now, "export", 1, &packed).has_value();
  };
  const auto back = [](vorn::TDatabase& db, const vorn::host::HistoryVersion& v) {
    std::string bytes;
    vorn::host::ReadVersion(db, v, [&](std::string_view piece) { bytes += piece; });
    return bytes;
  };
  const auto count = [](const std::string& db, const std::string& table) {
    return std::stoi(QueryText(db, "SELECT count(*) FROM " + table));
  };
  {
    vorn::TDatabase db;
    db.DatabaseName = db_path;
    ASSERT_TRUE(keep(db, big));
    const int one = count(db_path, "vorn_history_piece");
    ASSERT_GT(one, 5);
    ASSERT_TRUE(keep(db, edited));
    EXPECT_LE(count(db_path, "vorn_history_piece"), one + 2);
    const auto versions = vorn::host::ListVersions(db, "BIG.DAT");
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_TRUE(back(db, versions[0]) == edited);
    EXPECT_TRUE(back(db, versions[1]) == big);
    vorn::host::PruneVersions(db, "BIG.DAT", 1);
    EXPECT_EQ(count(db_path, "vorn_history_piece"), one);
    EXPECT_TRUE(back(db, vorn::host::ListVersions(db, "BIG.DAT")[0]) == edited);
  }

  // The same version as an older vorn kept it: no piece table, the compressed bytes in the rows.
  const std::string old_path = dir.Path("old.sqlite");
  Sql(old_path,
      "ATTACH '" + db_path +
          "' AS h;"
          "CREATE TABLE vorn_history (id INTEGER PRIMARY KEY, dat_path TEXT NOT NULL,"
          " replaced_ns INTEGER NOT NULL, size INTEGER NOT NULL, hash BLOB NOT NULL,"
          " command TEXT NOT NULL);"
          "INSERT INTO vorn_history SELECT * FROM h.vorn_history;"
          "CREATE TABLE vorn_history_content (hash BLOB NOT NULL, piece INTEGER NOT NULL,"
          " raw_size INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE (hash, piece));"
          "INSERT INTO vorn_history_content SELECT c.hash, c.piece, c.raw_size, p.data"
          " FROM h.vorn_history_content c JOIN h.vorn_history_piece p ON p.hash = c.data;");
  vorn::TDatabase db;
  db.DatabaseName = old_path;
  ASSERT_TRUE(back(db, vorn::host::ListVersions(db, "BIG.DAT")[0]) == edited);
  ASSERT_TRUE(keep(db, big));
  auto versions = vorn::host::ListVersions(db, "BIG.DAT");
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_TRUE(back(db, versions[0]) == big);
  EXPECT_TRUE(back(db, versions[1]) == edited);
  // The pieces the history held as the export started, gone before it keeps the file: the file is
  // read again.
  {
    WriteFile(path, edited);
    const vorn::host::FileStamp now = *vorn::host::StatFile(path);
    vorn::host::PackedVersion packed(path, now, &db);
    vorn::host::PruneVersions(db, "BIG.DAT", 0);
    ASSERT_TRUE(vorn::host::KeepVersion(db, "BIG.DAT", path, now, "export", 1, &packed));
  }
  versions = vorn::host::ListVersions(db, "BIG.DAT");
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_TRUE(back(db, versions[0]) == edited);
  // A piece a content row names that is not there is an error, not a shorter file.
  Sql(old_path,
      "DELETE FROM vorn_history_piece WHERE rowid = (SELECT max(rowid) FROM vorn_history_piece)");
  EXPECT_THROW(back(db, versions[0]), vorn::EDatabaseError);
  vorn::host::PruneVersions(db, "BIG.DAT", 0);
  EXPECT_EQ(count(old_path, "vorn_history_content"), 0);
  EXPECT_EQ(count(old_path, "vorn_history_piece"), 0);
}

}  // namespace
