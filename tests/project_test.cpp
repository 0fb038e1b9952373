/*
 * Checks how a project's vorn.toml is turned into a Project and how its faults are reported. Cases
 * that need only text hand it to ParseProject together with a path, while those about links and
 * the project's folder write files into a ScratchDir and call ReadProject. Bad input must end in
 * an EProjectError carrying the line and a reason, which the table-driven tests compare row by
 * row. The remaining cases cover the search for the file in parent folders and the quoting of
 * strings for TOML.
 */
#include "host/project.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

using vorn::host::EProjectError;
using vorn::host::ParseProject;
using vorn::host::Project;

// Given to ParseProject beside the text, so relative paths have a folder to start from and errors
// a file name to show.
const std::filesystem::path kFile = "/game/data/vorn.toml";

TEST(Project, ReadsEntriesWithTheirDefaults) {
  // The database path climbs out of the folder with "..", so this text needs allow_outside; the
  // cases below that omit the argument get the strict behaviour.
  const Project p = ParseProject(
      "# the sample campaign\n"
      "database = \"../campaign.sqlite\"\n"
      "\n"
      "[[file]]\n"
      "path = \"UNIT.DAT\"\n"
      "kind = \"Unit\"\n"
      "\n"
      "[[file]]\n"
      "path = \"sub/STRBUILD.DAT\"\n"
      "kind = \"strbuild\"\n"
      "package = \"vorndatcomponents\"\n"
      "\n"
      "[[file]]\n"
      "path = \"TECH.DAT\"\n"
      "kind = \"tech\"\n"
      "table = \"technologies\"\n",
      kFile, /*allow_outside=*/true);
  // Made absolute as the system does (a drive letter on Windows).
  const std::filesystem::path folder = std::filesystem::absolute(kFile).parent_path();
  // Paths compare element by element without resolving "..", so DatabasePath must join the folder
  // and the text as written, not a normalised form.
  EXPECT_EQ(p.DatabasePath(), folder / "../campaign.sqlite");
  EXPECT_FALSE(p.encoding.has_value());
  ASSERT_EQ(p.entries.size(), 3u);
  const auto& unit = p.entries[0];
  // Written as "Unit" in the text: kinds are stored in lower case, and package names likewise get
  // their canonical spelling ("vorndatcomponents" becomes "VornDATComponents").
  EXPECT_EQ(unit.kind, "unit");
  EXPECT_EQ(unit.package, "VornComponents");
  EXPECT_EQ(unit.table, "unit");
  // An entry's line is that of its [[file]] header, counted from 1 with comments and blank lines
  // included: comment 1, database 2, blank 3, header 4.
  EXPECT_EQ(unit.line, 4);
  EXPECT_EQ(p.entries[1].package, "VornDATComponents");
  // Without a table key the name comes from the kind, with "_dat" added for VornDATComponents; a
  // table that is given, as in the third entry, is taken instead.
  EXPECT_EQ(p.entries[1].table, "strbuild_dat");
  EXPECT_EQ(p.PathOf(p.entries[1]), folder / "sub/STRBUILD.DAT");
  EXPECT_EQ(p.entries[2].table, "technologies");
  // Find returns a pointer into entries, not to a copy, so the result is valid only as long as the
  // project and its vector stay unchanged.
  EXPECT_EQ(p.Find("sub/STRBUILD.DAT"), &p.entries[1]);
  EXPECT_EQ(p.Find("NONE.DAT"), nullptr);
}

TEST(Project, AnEmptyFileIsAProjectOfNoFiles) {
  const Project p = ParseProject("", kFile);
  EXPECT_EQ(p.database, "vorn.sqlite");
  EXPECT_TRUE(p.entries.empty());
}

// Each fault names the line it stands on, and what to do about it.
TEST(Project, FaultsNameTheirLine) {
  struct Case {
    const char* text;
    // Counted from 1. A bad value is blamed on its own line, a missing key or a clash between
    // entries on the [[file]] line of the entry at fault.
    int line;
    const char* message;
  };
  // Clashes are found on the meaning, not the spelling: "./A.DAT" equals "A.DAT", and table "UNIT"
  // equals the default "unit" of the first entry. The earlier spelling is quoted only where the
  // two differ.
  const Case cases[] = {
      // Syntax faults say what the line should look like, not the parser's own words.
      {"database = \"a.sqlite\"\n[[file]]\npath = \"A.DAT\"\nkind = \"unit\n", 4,
       "'kind = \"unit': a text in quotes must close on the same line: the closing \" is missing"},
      {"database = vorn.sqlite\n", 1,
       "'database = vorn.sqlite': the value after = must be a text in double quotes"},
      {"[[file]\n", 1,
       "'[[file]': an entry begins with a line [[file]], two brackets on each side"},
      {"[[file]]\npath = \"A\"\npath = \"B\"\n", 3, "'path = \"B\"': path is set twice"},
      {"history = 1x\n", 1, "a number is written in digits alone (history = 10)"},
      {"path = \"C:\\mods\"\n", 1, "a backslash in double quotes starts an escape"},
      {"history = -1\n", 1, "history must be a whole number from 0 to 1000"},
      {"[[file]]\npath = \"A.DAT\"\nkind = \"unit\"\nencoding = \"cp9\"\n", 4,
       "encoding = \"cp9\": unknown encoding"},
      {"databse = \"a.sqlite\"\n", 1, "unknown key 'databse'"},
      {"\n\nencoding = \"klingon\"\n", 3, "encoding = \"klingon\": unknown encoding 'klingon'"},
      {"database = 3\n", 1, "database must be a text in double quotes"},
      {"[[file]]\npath = \"A.DAT\"\n", 1, "the entry for A.DAT needs a kind"},
      {"[[file]]\nkind = \"unit\"\n", 1, "a [[file]] entry needs a path"},
      {"[[file]]\npath = \"A.DAT\"\nkind = \"units\"\n", 3,
       "unknown kind 'units' for VornComponents (known: harvest, production, strbuild"},
      {"[[file]]\npath = \"A.DAT\"\nkind = \"damage\"\npackage = \"VornDATComponents\"\n", 3,
       "unknown kind 'damage' for VornDATComponents"},
      {"[[file]]\npath = \"A.DAT\"\nkind = \"unit\"\npackage = \"Vorn\"\n", 4,
       "unknown package 'Vorn'"},
      {"[[file]]\npath = \"A.DAT\"\nkind = \"unit\"\ntabel = \"u\"\n", 4, "unknown key 'tabel'"},
      {"file = \"A.DAT\"\n", 1, "file entries are written as [[file]] tables"},
      {"[[file]]\npath = \"A.DAT\"\nkind = \"unit\"\n[[file]]\npath = \"A.DAT\"\nkind = \"tech\"\n",
       4, "A.DAT is listed twice (first on line 1)"},
      {"[[file]]\npath = \"A.DAT\"\nkind = \"unit\"\n[[file]]\npath = \"./A.DAT\"\nkind = "
       "\"tech\"\n",
       4, "./A.DAT is listed twice (first on line 1, as A.DAT)"},
      {"[[file]]\npath = \"sub/../A.DAT\"\nkind = \"unit\"\n[[file]]\npath = \"A.DAT\"\nkind = "
       "\"tech\"\n",
       4, "A.DAT is listed twice (first on line 1, as sub/../A.DAT)"},
      {"[[file]]\npath = \"A.DAT\"\nkind = \"unit\"\n[[file]]\npath = \"B.DAT\"\nkind = "
       "\"tech\"\ntable = \"UNIT\"\n",
       4, "B.DAT and A.DAT (line 1) both go to table UNIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseProject(c.text, kFile);
      // Reached only when nothing was thrown. It is a non-fatal failure, so the remaining rows
      // still run.
      ADD_FAILURE() << "no error";
    } catch (const EProjectError& e) {
      // The file name alone, although kFile has folders in front of it.
      EXPECT_EQ(e.Path(), "vorn.toml");
      // This phrase would mean that the parser's own wording had leaked into the message.
      EXPECT_EQ(std::string(e.what()).find("Error while"), std::string::npos) << e.what();
      EXPECT_EQ(e.Line(), c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Two names of one file on the disk (a link) are one file listed twice, as two spellings are.
TEST(Project, AFileListedUnderALinkIsListedTwice) {
  VORN_POSIX_ONLY("symbolic links");
  vorn::test::ScratchDir dir;
  vorn::test::WriteFile(dir.Path("UNIT.DAT"), "{\r\n}\r\n");
  // The target is relative to the link's own folder, so the link leads to the UNIT.DAT just
  // written. Both must exist on disk, since the text alone cannot show that the names are one
  // file.
  std::filesystem::create_symlink("UNIT.DAT", dir.Path("LINK.DAT"));
  vorn::test::WriteFile(dir.Path("vorn.toml"),
                        "[[file]]\npath = \"UNIT.DAT\"\nkind = \"unit\"\n[[file]]\n"
                        "path = \"LINK.DAT\"\nkind = \"tech\"\n");
  try {
    vorn::host::ReadProject(dir.Path("vorn.toml"));
    ADD_FAILURE() << "no error";
  } catch (const EProjectError& e) {
    EXPECT_EQ(e.Line(), 4);
    EXPECT_NE(std::string(e.what()).find("LINK.DAT is listed twice (first on line 1, as UNIT.DAT)"),
              std::string::npos)
        << e.what();
  }
}

TEST(Project, IsFoundInTheFolderOrAbove) {
  vorn::test::ScratchDir dir;
  std::filesystem::create_directories(dir.Dir() / "a" / "b");
  // Asked before any vorn.toml is written in the scratch folder; the same question after the write
  // must find the one in "a".
  EXPECT_FALSE(vorn::host::FindProjectFile(dir.Dir() / "a" / "b").has_value());
  vorn::test::WriteFile(dir.Path("a/vorn.toml"), "");
  EXPECT_EQ(vorn::host::FindProjectFile(dir.Dir() / "a" / "b"), dir.Dir() / "a" / "vorn.toml");
  EXPECT_EQ(vorn::host::FindProjectFile(dir.Dir() / "a"), dir.Dir() / "a" / "vorn.toml");
}

TEST(Project, TomlStringsEscapeWhatTheyMust) {
  EXPECT_EQ(vorn::host::TomlString("UNIT.DAT"), "\"UNIT.DAT\"");
  // A round trip: TomlString supplies the surrounding quotes itself and escapes the inner quotes
  // and the backslash, so parsing must return the very same path.
  const Project p = ParseProject(
      "[[file]]\npath = " + vorn::host::TomlString("a \"b\"\\c.dat") + "\nkind = \"unit\"\n",
      kFile);
  EXPECT_EQ(p.entries.at(0).path, "a \"b\"\\c.dat");
}

}  // namespace

namespace {

// A project's paths stay inside its folder unless the command allows more: a vorn.toml from
// someone else's mod must not point an export or an import at files elsewhere.
TEST(Project, PathsThatLeaveTheFolderAreRefusedUnlessAllowed) {
  VORN_POSIX_ONLY("symbolic links");
  struct Case {
    const char* name;
    std::string text;
    int line;
    const char* reason;
  };
  vorn::test::ScratchDir dir;
  const std::filesystem::path mod = dir.Dir() / "mod";
  std::filesystem::create_directories(mod);
  std::filesystem::create_directories(dir.Dir() / "victim");
  // Resolved from inside mod, "../victim" is the sibling folder, so "out/T.DAT" looks local but
  // lands outside the project.
  std::filesystem::create_directory_symlink("../victim", mod / "out");
  // A valid kind, so that the path is the only fault in each entry. It follows the path line,
  // which keeps that line's number at 2, or 3 after a leading blank line.
  const std::string entry = "kind = \"target\"\n";
  // The files named here are never created: a path must be refused for where it leads, even if
  // nothing exists there yet.
  const Case cases[] = {
      {"an absolute path",
       "[[file]]\npath = \"" + (dir.Dir() / "victim/T.DAT").string() + "\"\n" + entry, 2,
       "is an absolute path"},
      {"a path through ..", "[[file]]\npath = \"../victim/notes.txt\"\n" + entry, 2,
       "leads out of the folder through .."},
      {"a path through a link", "\n[[file]]\npath = \"out/T.DAT\"\n" + entry, 3,
       "leads out of the folder through a link"},
      {"an absolute database", "database = \"/tmp/other.sqlite\"\n", 1, "is an absolute path"},
      {"a database through ..", "database = \"../app.sqlite\"\n", 1,
       "leads out of the folder through .."},
      {"a database through a link", "# mine\ndatabase = \"out/app.sqlite\"\n", 2,
       "leads out of the folder through a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorn::test::WriteFile((mod / "vorn.toml").string(), c.text);
    try {
      vorn::host::ReadProject(mod / "vorn.toml");
      ADD_FAILURE() << "no error";
    } catch (const EProjectError& e) {
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("give --allow-outside"), std::string::npos) << e.what();
    }
    // The same file must load once outside paths are allowed, which proves that the path was the
    // sole reason for the refusal.
    EXPECT_NO_THROW(vorn::host::ReadProject(mod / "vorn.toml", /*allow_outside=*/true));
  }
  // Inside, also through "." and a folder below, is fine.
  vorn::test::WriteFile(
      (mod / "vorn.toml").string(),
      "database = \"./db/mod.sqlite\"\n[[file]]\npath = \"sub/../T.DAT\"\n" + entry);
  // Neither "db" nor "sub" exists, and "sub/.." steps back only to the project folder, so a ".."
  // by itself is no ground for refusal.
  EXPECT_NO_THROW(vorn::host::ReadProject(mod / "vorn.toml"));
}

}  // namespace
