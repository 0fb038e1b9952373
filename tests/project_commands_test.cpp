// vorn init, and vorn import and export over a whole project (vorn.toml): the host's project
// commands in process, and what vorn itself prints of them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>

#include "formats/kinds.h"
#include "host/commands.h"
#include "tests/db_snapshot.h"
#include "tests/host_call.h"
#include "tests/processor_fixture.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace host = vorn::host;
using vorn::test::Call;
using vorn::test::OneFile;
using vorn::test::ReadFile;
using vorn::test::RunResult;
using vorn::test::RunVorn;
using vorn::test::ScratchDir;
using vorn::test::Snapshot;
using vorn::test::Sql;
using vorn::test::WriteFile;

// The example file of every kind, under a name that says nothing (a.txt, b.txt, ...), in the
// order of the kind table.
std::map<std::string, std::string> NamelessExamples(const ScratchDir& dir) {
  std::map<std::string, std::string> kind_of;
  char name = 'a';
  for (const vorn::KindInfo& k : vorn::kKinds) {
    if (k.package != vorn::kFirstPackage) continue;
    const std::string file = std::string(1, name++) + ".txt";
    WriteFile(dir.Path(file), vorn::test::ExampleFile(std::string(k.example)));
    kind_of[file] = std::string(k.name);
  }
  return kind_of;
}

std::map<std::string, std::string> Contents(const ScratchDir& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(dir.Dir()))
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with("vorn.sqlite"))
      out[entry.path().filename().string()] = ReadFile(entry.path().string());
  return out;
}

// Uncomments the entry init left for the person to finish, choosing its first candidate.
void FinishEntries(const std::string& project) {
  const std::string text = ReadFile(project);
  WriteFile(project,
            std::regex_replace(text, std::regex("\n# (\\[\\[file\\]\\]|path =|kind =)"), "\n$1"));
}

TEST(ProjectCommands, InitFindsEveryKindAndTheFolderRoundTrips) {
  ScratchDir dir;
  const auto kind_of = NamelessExamples(dir);
  auto r = RunVorn({"init"}, dir.Dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string project = ReadFile(dir.Path("vorn.toml"));
  for (const auto& [file, kind] : kind_of) {
    SCOPED_TRACE(file);
    if (kind == "damage") {
      // Numbers only: several kinds read them, so the entry waits for the person.
      EXPECT_NE(r.out.find(file + ": numbers only, could be damage, stcrc or target; its entry is "
                                  "commented out for you to finish\n"),
                std::string::npos)
          << r.out;
      EXPECT_NE(project.find("# " + file +
                             " holds numbers only, which reads as damage, stcrc or "
                             "target:\n"),
                std::string::npos)
          << project;
      EXPECT_NE(project.find("# [[file]]\n# path = \"" + file + "\"\n# kind = \"damage\"\n"),
                std::string::npos)
          << project;
    } else {
      EXPECT_NE(r.out.find(file + ": " + kind + "\n"), std::string::npos) << r.out;
      EXPECT_NE(project.find("\n[[file]]\npath = \"" + file + "\"\nkind = \"" + kind + "\"\n"),
                std::string::npos)
          << project;
    }
  }
  EXPECT_NE(r.out.find("wrote vorn.toml: 8 files, 1 to finish\n"), std::string::npos) << r.out;

  FinishEntries(dir.Path("vorn.toml"));
  const auto before = Contents(dir);
  r = RunVorn({"import"}, dir.Dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("h.txt -> unit: 7 records\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("imported 8 files, 47 records, into vorn.sqlite\n"
                       "Transfering data to database complited.\n"),
            std::string::npos)
      << r.out;
  for (const auto& [file, kind] : kind_of) fs::remove(dir.Path(file));
  r = RunVorn({"export"}, dir.Dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("unit -> h.txt: 7 records\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("exported 8 files, 47 records, from vorn.sqlite\n"
                       "Transfering data to external data file complited.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Contents(dir), before);
}

TEST(ProjectCommands, InitKeepsAnExistingProjectUnlessForced) {
  ScratchDir dir;
  NamelessExamples(dir);
  WriteFile(dir.Path("vorn.toml"), "# mine\n");
  auto r = RunVorn({"init"}, dir.Dir());
  // A refusal: an error line, exit status 2.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "vorn: error: vorn.toml already exists; vorn init leaves it as it is (--force writes "
            "a new one over it)\n");
  EXPECT_EQ(ReadFile(dir.Path("vorn.toml")), "# mine\n");
  r = RunVorn({"init", "--force", "--quiet"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(ReadFile(dir.Path("vorn.toml")).find("kind = \"unit\""), std::string::npos);
}

TEST(ProjectCommands, InitOfAnotherFolderAndOfAFolderWithoutDatFiles) {
  ScratchDir dir;
  fs::create_directories(dir.Dir() / "data");
  WriteFile(dir.Path("data/U.DAT"), vorn::test::ExampleFile("UNIT.DAT"));
  WriteFile(dir.Path("data/notes.txt"), "no body here\n");
  // A byte order mark right before the body's "{" imports, so it is told as its kind; lines that
  // end in a carriage return alone do not, and are said to be left out, as every other file is.
  const std::string tech = vorn::test::ExampleFile("TECH.DAT");
  WriteFile(dir.Path("data/BOM.DAT"), "\xEF\xBB\xBF" + tech.substr(tech.find('{')));
  std::string cr_only = vorn::test::ExampleFile("UNIT.DAT");
  for (size_t at = cr_only.find("\r\n"); at != std::string::npos; at = cr_only.find("\r\n", at))
    cr_only.erase(at + 1, 1);
  WriteFile(dir.Path("data/CR.DAT"), cr_only);
  auto r = RunVorn({"init", "data"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "BOM.DAT: tech\n"
            "CR.DAT: not a DAT file vorn knows: its lines end in a carriage return alone, and vorn "
            "reads lines that end in CR LF or LF; left out\n"
            "U.DAT: unit\n"
            "notes.txt: not a DAT file vorn knows: no line begins with \"{\"; left out\n"
            "wrote " +
                vorn::test::Native("data/vorn.toml") + ": 2 files, 2 left out\n");
  r = RunVorn({"import", "-q"}, (dir.Dir() / "data").string());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  fs::create_directories(dir.Dir() / "empty");
  r = RunVorn({"init", "empty"}, dir.Dir());
  // A refusal: an error line, exit status 2.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.rfind("vorn: error: no DAT file in ", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(dir.Path("empty/vorn.toml")));
}

// vorn init in a folder as modders keep them: two files of one kind (each gets a table), a
// subfolder (looked into) and one too deep, a file in a code page, and what it leaves out each
// with a line: a hidden DAT file, a link to nothing, a folder named like a DAT file. The project
// it writes imports as it stands, and once the encoding is confirmed, with it.
TEST(ProjectCommands, InitLooksIntoSubfoldersAndSaysWhatItLeavesOut) {
  VORN_POSIX_ONLY("symbolic links");
  ScratchDir dir;
  const std::string tech = vorn::test::ExampleFile("TECH.DAT");
  fs::create_directories(dir.Dir() / "mod" / "a" / "b");
  fs::create_directories(dir.Dir() / "UNIT.DAT");
  fs::create_directories(dir.Dir() / ".git");
  WriteFile(dir.Path("TECH.DAT"), tech);
  WriteFile(dir.Path("TECH2.DAT"), tech);
  WriteFile(dir.Path("mod/TECH.DAT"), tech);
  WriteFile(dir.Path("mod/a/b/DEEP.DAT"), tech);
  WriteFile(dir.Path(".git/TECH.DAT"), tech);
  WriteFile(dir.Path(".OLD.DAT"), tech);
  WriteFile(dir.Path("UNIT.DAT/README"), "not here\n");
  fs::create_symlink("gone/X.DAT", dir.Path("LINK.DAT"));
  WriteFile(dir.Path("CP.DAT"), vorn::test::ReplaceFirst(vorn::test::ExampleFile("STRBUILD.DAT"),
                                                         "Depot", "D\xE9p\xF4t"));
  auto r = RunVorn({"init"}, dir.Dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            ".OLD.DAT: a hidden file that reads as a tech file; left out (add it to vorn.toml "
            "yourself if the game reads it)\n"
            "CP.DAT: strbuild; its text is not UTF-8 (line 4), most likely cp1252: confirm the "
            "encoding in its entry\n"
            "LINK.DAT: a link to 'gone/X.DAT', which does not exist; left out\n"
            "TECH.DAT: tech\n"
            "TECH2.DAT: tech, into table tech_tech2 (another file has the kind's)\n"
            "UNIT.DAT: a folder, not a DAT file; looked into as any other\n"
            "UNIT.DAT/README: not a DAT file vorn knows: no line begins with \"{\"; left out\n"
            "mod/TECH.DAT: tech, into table tech_mod_tech (another file has the kind's)\n"
            "mod/a/b: a folder deeper than vorn init looks (2 levels); add its files to vorn.toml "
            "yourself\n"
            "wrote vorn.toml: 4 files (1 in subfolders), 5 left out\n");
  const std::string project = ReadFile(dir.Path("vorn.toml"));
  EXPECT_NE(project.find("path = \"mod/TECH.DAT\"\nkind = \"tech\"\ntable = \"tech_mod_tech\"\n"),
            std::string::npos)
      << project;
  EXPECT_NE(project.find("path = \"CP.DAT\"\nkind = \"strbuild\"\n# Its text is not UTF-8 (line "
                         "4), most likely cp1252: to confirm, remove the \"# \" below.\n"
                         "# encoding = \"cp1252\"\n"),
            std::string::npos)
      << project;
  r = RunVorn({"import"}, dir.Dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("mod/TECH.DAT -> tech_mod_tech: 5 records\n"), std::string::npos) << r.out;

  // Confirmed, the encoding is the entry's own: the names read as UTF-8 in the database.
  WriteFile(dir.Path("vorn.toml"),
            vorn::test::ReplaceFirst(project, "# encoding = \"cp1252\"", "encoding = \"cp1252\""));
  r = RunVorn({"import", "--force"}, dir.Dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(vorn::test::QueryText(dir.Path("vorn.sqlite"),
                                  "SELECT Name FROM strbuild WHERE Name LIKE 'D%p%t'"),
            "D\u00e9p\u00f4t");
}

// An entry's encoding wins over the project's, and the request's encoding over both.
TEST(ProjectCommands, AnEntrysEncodingWinsOverTheProjects) {
  ScratchDir dir;
  WriteFile(dir.Path("CP.DAT"),
            vorn::test::ReplaceFirst(vorn::test::ExampleFile("STRBUILD.DAT"), "Depot", "D\x84pot"));
  const std::string head =
      "encoding = \"cp1252\"\n[[file]]\npath = \"CP.DAT\"\nkind = \"strbuild\"\n";
  struct Case {
    const char* name;
    std::string project;
    std::optional<std::string> encoding;  // the request's
    const char* stored;                   // the name as the database holds it
  };
  const Case cases[] = {
      {"the project's", head, std::nullopt, "D\u201epot"},
      {"the entry's", head + "encoding = \"cp850\"\n", std::nullopt, "D\u00e4pot"},
      {"the request's", head + "encoding = \"cp850\"\n", "latin1", "D\u0084pot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.Path("vorn.toml"), c.project);
    host::ProjectRequest r;
    r.encoding = c.encoding;
    r.force = true;
    const auto done = Call(dir.Dir(), &host::ImportProject, r);
    ASSERT_TRUE(done.Done()) << done.message;
    EXPECT_EQ(vorn::test::QueryText(dir.Path("vorn.sqlite"),
                                    "SELECT Name FROM strbuild WHERE Name LIKE 'D_%pot'"),
              c.stored);
    // The one-file form inside the project takes the entry's as well.
    const auto one =
        Call(dir.Dir(), &host::Import, vorn::test::Forced(OneFile("strbuild", "CP.DAT")));
    ASSERT_TRUE(one.Done()) << one.message;
    if (!c.encoding) {
      EXPECT_EQ(vorn::test::QueryText(dir.Path("vorn.sqlite"),
                                      "SELECT Name FROM strbuild WHERE Name LIKE 'D_%pot'"),
                c.stored);
    }
  }
  WriteFile(dir.Path("vorn.toml"), head + "encoding = \"klingon\"\n");
  const auto r = Call(dir.Dir(), &host::ImportProject, host::ProjectRequest());
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.file, "vorn.toml");
  EXPECT_EQ(r.line, 5);
  EXPECT_NE(r.message.find("vorn.toml:5: encoding = \"klingon\""), std::string::npos) << r.message;
}

// A project whose fifth file (of eight) breaks: the import changes no table, the export no file.
class FailingFifth : public ::testing::Test {
 protected:
  void SetUp() override {
    kind_of_ = NamelessExamples(dir_);
    ASSERT_TRUE(Call(dir_.Dir(), &host::Init, host::InitRequest()).Done());
    FinishEntries(dir_.Path("vorn.toml"));
    ASSERT_TRUE(Import().Done());
    ASSERT_EQ(kind_of_.at("e.txt"), "damage");
  }
  // The project's import and export; `done` counts the files said to be done.
  vorn::test::Called<host::TransferResult> Import() {
    return Call(dir_.Dir(), &host::ImportProject, Counting());
  }
  vorn::test::Called<host::TransferResult> Export() {
    return Call(dir_.Dir(), &host::ExportProject, Counting());
  }
  host::ProjectRequest Counting() {
    host::ProjectRequest r;
    r.feedback.file_done = [this](const host::FileDone&) { ++done_; };
    return r;
  }
  int done_ = 0;
  ScratchDir dir_;
  std::map<std::string, std::string> kind_of_;
};

TEST_F(FailingFifth, ImportChangesNoTable) {
  // The other files changed, so that a partial import would show.
  for (const char* file : {"a.txt", "b.txt", "c.txt", "d.txt", "f.txt", "h.txt"}) {
    std::string text = ReadFile(dir_.Path(file));
    text.replace(text.find("/"), 1, "/ changed");
    WriteFile(dir_.Path(file), text);
  }
  std::string bad = ReadFile(dir_.Path("e.txt"));
  bad.replace(bad.find("    10     5"), 12, "     x     5");
  WriteFile(dir_.Path("e.txt"), bad);
  const std::string before = Snapshot(dir_.Path("vorn.sqlite"));
  const auto r = Import();
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.message,
            "e.txt:4: 'x' is not a valid integer value: column Value1 takes a whole number "
            "(-2147483648 to 2147483647) (every table of the project was left as it was)");
  EXPECT_EQ(Snapshot(dir_.Path("vorn.sqlite")), before);
}

TEST_F(FailingFifth, ImportOfANewDatabaseLeavesNone) {
  fs::remove(dir_.Path("vorn.sqlite"));
  fs::remove(dir_.Path("vorn.sqlite-wal"));
  fs::remove(dir_.Path("vorn.sqlite-shm"));
  WriteFile(dir_.Path("e.txt"), "/ header\r\n{\r\n\" 1 2 3 \"\r\n}\r\n");
  EXPECT_TRUE(Import().Failed());
  EXPECT_FALSE(fs::exists(dir_.Path("vorn.sqlite")));
}

TEST_F(FailingFifth, ExportChangesNoFile) {
  Sql(dir_.Path("vorn.sqlite"), "UPDATE damage SET Value1 = 'many' WHERE ID = 1");
  // The tables of the files before and after it changed, so that a partial export would show.
  Sql(dir_.Path("vorn.sqlite"), "UPDATE strbuild SET Stat1 = 77");
  Sql(dir_.Path("vorn.sqlite"), "UPDATE unit SET Move = 77");
  const auto before = Contents(dir_);
  done_ = 0;
  const auto r = Export();
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.message.rfind("table damage -> e.txt: ", 0), 0u) << r.message;
  EXPECT_NE(r.message.find("(no file of the project was changed)"), std::string::npos) << r.message;
  EXPECT_EQ(done_, 0);  // no file is said to be written
  EXPECT_EQ(Contents(dir_), before);
}

TEST_F(FailingFifth, ExportOfATableThatFailsItsProofChangesNoFile) {
  // A line break in a name would not read back: the proof refuses before any file is renamed.
  Sql(dir_.Path("vorn.sqlite"),
      "UPDATE strbuild SET Name = 'two' || char(10) || 'lines' WHERE ID = 1");
  Sql(dir_.Path("vorn.sqlite"), "UPDATE unit SET Move = 77");
  const auto before = Contents(dir_);
  done_ = 0;
  const auto r = Export();
  EXPECT_EQ(r.error, host::ErrorClass::kRefused);
  EXPECT_NE(r.message.find("record ID 1"), std::string::npos) << r.message;
  EXPECT_NE(r.message.find("line break"), std::string::npos) << r.message;
  EXPECT_EQ(done_, 0);
  EXPECT_EQ(Contents(dir_), before);
}

TEST_F(FailingFifth, OneEntryByItsPath) {
  Sql(dir_.Path("vorn.sqlite"), "UPDATE unit SET Move = 77");
  const auto before = Contents(dir_);
  fs::create_directories(dir_.Dir() / "sub");
  host::ProjectRequest one;
  one.entry = "h.txt";
  const auto r = Call(dir_.Dir() / "sub", &host::ExportProject, one);
  EXPECT_TRUE(r.Done()) << r.message;
  ASSERT_TRUE(r.Done());
  ASSERT_EQ(r.result->files.size(), 1u);
  EXPECT_TRUE(r.result->files[0].dat.ends_with("h.txt")) << r.result->files[0].dat;
  auto after = Contents(dir_);
  EXPECT_NE(after.at("h.txt"), before.at("h.txt"));
  after.erase("h.txt");
  auto rest = before;
  rest.erase("h.txt");
  EXPECT_EQ(after, rest);
}

TEST(ProjectCommands, FaultsOfTheProjectAndOfTheCommand) {
  struct Case {
    std::string project;  // vorn.toml; empty: none
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {"", {"import"}, 2, "vorn: error: no vorn.toml in this folder or above it"},
      {"", {"import", "unit"}, 2, "vorn: error: DATFILE is required after the kind unit"},
      {"[[file]]\npath = \"U.DAT\"\nkind = \"unit\"\n",
       {"import", "X.DAT"},
       2,
       "vorn: error: vorn.toml has no entry X.DAT (entries: U.DAT)"},
      {"[[file]]\npath = \"U.DAT\"\nkind = \"unit\"\n",
       {"import", "--db", "x.sqlite"},
       2,
       "vorn: error: --db goes with KIND and DATFILE"},
      {"[[file]]\npath = \"U.DAT\"\nkind = \"unit\"\n\n[[file]]\npath = \"T.DAT\"\nkind = "
       "\"toy\"\n",
       {"export"},
       2,
       "vorn: error: vorn.toml:7: unknown kind 'toy'"},
      {"[[file]]\npath = \"U.DAT\"\nkind = \"unit\"\n[[file]]\npath = \"NONE.DAT\"\nkind = "
       "\"tech\"\n",
       {"import"},
       1,
       "vorn: warning: NONE.DAT: Wrong data file name! (the entry on vorn.toml:4)\n"},
      // A database outside the folder is refused unless the command line allows it.
      {"database = \"../x.sqlite\"\n[[file]]\npath = \"U.DAT\"\nkind = \"unit\"\n",
       {"status"},
       2,
       "vorn: error: vorn.toml:1: database = \"../x.sqlite\" leads out of the folder through .."},
      {"database = \"../x.sqlite\"\n[[file]]\npath = \"U.DAT\"\nkind = \"unit\"\n",
       {"status", "--allow-outside"},
       1,
       ""},
      // An export must never write a DAT file over the database or the project file.
      {"[[file]]\npath = \"./vorn.sqlite\"\nkind = \"unit\"\n",
       {"export"},
       2,
       "vorn: error: vorn.toml: the entry ./vorn.sqlite names vorn.sqlite, which an export would "
       "overwrite"},
      {"[[file]]\npath = \"vorn.toml\"\nkind = \"unit\"\n",
       {"export"},
       2,
       "vorn: error: vorn.toml: the entry vorn.toml names vorn.toml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    ScratchDir dir;
    WriteFile(dir.Path("U.DAT"), vorn::test::ExampleFile("UNIT.DAT"));
    if (!c.project.empty()) WriteFile(dir.Path("vorn.toml"), c.project);
    const auto r = RunVorn(c.args, dir.Dir());
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(dir.Path("vorn.sqlite")));
  }
}

}  // namespace

namespace {

// A project whose database lies in a folder of its own and whose files are in cp1252: the
// one-file forms inside it take its database, and the table and encoding of the entry that names
// the file; a file it does not list keeps the defaults; what the command line gives wins.
TEST(ProjectCommands, OneFileCommandsInsideAProjectTakeItsDatabaseAndEntry) {
  ScratchDir dir;
  fs::create_directories(dir.Dir() / "mod" / "db");
  fs::create_directories(dir.Dir() / "mod" / "sub");
  std::string tech = vorn::test::ExampleText("TECH.DAT");
  tech.replace(tech.find("\"Smelting\""), 10,
               "\"Gie\xDF"
               "erei\"");  // cp1252, same width
  WriteFile(dir.Path("mod/TECH.DAT"), tech);
  WriteFile(dir.Path("mod/OTHER.DAT"), vorn::test::ExampleText("TECH.DAT"));
  WriteFile(dir.Path("mod/vorn.toml"),
            "database = \"db/mod.sqlite\"\nencoding = \"cp1252\"\n\n[[file]]\npath = "
            "\"TECH.DAT\"\nkind = \"tech\"\ntable = \"techs\"\n");
  const fs::path mod = dir.Dir() / "mod";
  const std::string db = dir.Path("mod/db/mod.sqlite");
  auto r = Call(mod, &host::Import, OneFile("tech", "TECH.DAT"));
  ASSERT_TRUE(r.Done()) << r.message;
  EXPECT_TRUE(r.notices.empty());
  EXPECT_FALSE(fs::exists(mod / "vorn.sqlite"));
  EXPECT_EQ(vorn::test::QueryText(db, "SELECT Name FROM techs WHERE ID = 0"), "Gießerei");

  // From a folder below, and from outside with --project naming the folder.
  const auto status = Call(mod / "sub", &host::Status, OneFile("tech", "../TECH.DAT"));
  ASSERT_TRUE(status.Done()) << status.message;
  ASSERT_EQ(status.result->size(), 1u);
  EXPECT_EQ(status.result->at(0).state, host::SyncState::kInSync);
  EXPECT_EQ(status.result->at(0).dat, "../TECH.DAT");
  EXPECT_EQ(status.result->at(0).table, "techs");
  host::FileRequest outside = OneFile("tech", "mod/TECH.DAT");
  outside.project = "mod";
  const auto diff = Call(dir.Dir(), &host::Diff, outside);
  ASSERT_TRUE(diff.Done()) << diff.message;
  EXPECT_TRUE(diff.result->files.empty());
  host::FileRequest table = OneFile("tech");
  table.project = "mod/vorn.toml";
  const auto check = Call(dir.Dir(), &host::Check, table);
  ASSERT_TRUE(check.Done()) << check.message;
  EXPECT_TRUE(check.result->Clean());
  r = Call(mod, &host::Export, OneFile("tech", "TECH.DAT"));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(ReadFile(dir.Path("mod/TECH.DAT")), tech);

  // A file of the same name in another folder is not the entry's.
  WriteFile(dir.Path("mod/sub/TECH.DAT"), vorn::test::ExampleText("TECH.DAT"));
  host::FileRequest sub_tech = OneFile("tech", "TECH.DAT");
  sub_tech.table = "sub_tech";
  r = Call(mod / "sub", &host::Import, sub_tech);
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(vorn::test::QueryText(db,
                                  "SELECT encoding FROM vorn_sections WHERE table_name = "
                                  "'sub_tech'",
                                  "none"),
            "none");
  // A file the project does not list: the project's database, the kind's table, no encoding.
  r = Call(mod, &host::Import, OneFile("tech", "OTHER.DAT"));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(vorn::test::QueryText(db, "SELECT count(*) FROM tech"), "5");
  // Given options win.
  host::FileRequest mine = OneFile("tech", "TECH.DAT");
  mine.table = "mine";
  mine.encoding = "latin1";
  r = Call(mod, &host::Import, mine);
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(
      vorn::test::QueryText(db, "SELECT encoding FROM vorn_sections WHERE table_name = 'mine'"),
      "latin1");
  // The entry says which kind the file is.
  r = Call(mod, &host::Import, OneFile("unit", "TECH.DAT"));
  EXPECT_EQ(r.error, host::ErrorClass::kUsage);
  EXPECT_EQ(r.message,
            "TECH.DAT is the entry on vorn.toml:4, a tech file of VornComponents, not unit; run "
            "\"vorn import tech TECH.DAT\", or correct the entry in vorn.toml");
}

}  // namespace

namespace {

// A shared mod's vorn.toml that names a file or a database outside its folder: nothing outside is
// touched unless the request allows it (--allow-outside), and an export still writes only over a
// DAT file of its kind.
TEST(ProjectCommands, AProjectCannotReachOutsideItsFolderUnasked) {
  ScratchDir dir;
  fs::create_directories(dir.Dir() / "mod");
  fs::create_directories(dir.Dir() / "victim");
  const std::string notes = "my notes\n";
  WriteFile(dir.Path("victim/notes.txt"), notes);
  WriteFile(dir.Path("mod/TARGET.DAT"), vorn::test::ExampleFile("TARGET.DAT"));
  WriteFile(dir.Path("mod/vorn.toml"),
            "[[file]]\npath = \"TARGET.DAT\"\nkind = \"target\"\n\n[[file]]\npath = "
            "\"../victim/notes.txt\"\nkind = \"target\"\ntable = \"t2\"\n");
  const fs::path mod = dir.Dir() / "mod";
  EXPECT_TRUE(Call(mod, &host::Import, OneFile("target", "TARGET.DAT")).Failed());
  auto r = Call(mod, &host::ExportProject, host::ProjectRequest());
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.line, 6);
  EXPECT_EQ(r.message,
            "vorn.toml:6: path = \"../victim/notes.txt\" leads out of the folder through ..; a "
            "project's files and database stay inside the folder of its vorn.toml, so that a "
            "project folder from someone else cannot make vorn replace or empty anything "
            "elsewhere. Move it into the folder, or, if you trust this vorn.toml, give "
            "--allow-outside");
  EXPECT_EQ(ReadFile(dir.Path("victim/notes.txt")), notes);
  // Allowed, the export still does not write a target table over a file of no kind.
  host::FileRequest target = OneFile("target", "TARGET.DAT");
  target.allow_outside = true;
  ASSERT_TRUE(Call(mod, &host::Import, target).Done());
  target.table = "t2";
  ASSERT_TRUE(Call(mod, &host::Import, target).Done());
  host::ProjectRequest allowed;
  allowed.allow_outside = true;
  r = Call(mod, &host::ExportProject, allowed);
  EXPECT_EQ(r.error, host::ErrorClass::kRefused);
  EXPECT_NE(r.message.find("is no DAT file"), std::string::npos) << r.message;
  EXPECT_EQ(ReadFile(dir.Path("victim/notes.txt")), notes);

  // A database elsewhere, another program's, is not emptied either.
  Sql(dir.Path("victim/app.sqlite"),
      "CREATE TABLE target (ID INTEGER PRIMARY KEY, x); "
      "INSERT INTO target (x) VALUES ('kept')");
  WriteFile(dir.Path("mod/vorn.toml"),
            "database = \"../victim/app.sqlite\"\n[[file]]\npath = \"TARGET.DAT\"\nkind = "
            "\"target\"\n");
  const std::string before = Snapshot(dir.Path("victim/app.sqlite"));
  r = Call(mod, &host::ImportProject, host::ProjectRequest());
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.message.rfind("vorn.toml:1: database = \"../victim/app.sqlite\" leads out", 0), 0u)
      << r.message;
  EXPECT_TRUE(Call(mod, &host::Import, OneFile("target", "TARGET.DAT")).Failed());
  EXPECT_EQ(Snapshot(dir.Path("victim/app.sqlite")), before);

  // Allowed, a database beside the folder serves as any other, for the one-file forms too.
  WriteFile(dir.Path("mod/vorn.toml"),
            "database = \"../shared.sqlite\"\n[[file]]\npath = \"TARGET.DAT\"\nkind = "
            "\"target\"\n");
  host::ProjectRequest outside;
  outside.allow_outside = true;
  const auto imported = Call(mod, &host::ImportProject, outside);
  ASSERT_TRUE(imported.Done()) << imported.message;
  EXPECT_EQ(imported.result->database, dir.Path("shared.sqlite"));
  const auto status = Call(mod, &host::StatusProject, outside);
  ASSERT_TRUE(status.Done()) << status.message;
  EXPECT_EQ(status.result->at(0).state, host::SyncState::kInSync);
  host::FileRequest one = OneFile("target", "TARGET.DAT");
  one.allow_outside = true;
  const auto diff = Call(mod, &host::Diff, one);
  ASSERT_TRUE(diff.Done()) << diff.message;
  EXPECT_TRUE(diff.result->files.empty());
  EXPECT_TRUE(Call(mod, &host::Status, OneFile("target", "TARGET.DAT")).Failed());
}

}  // namespace
