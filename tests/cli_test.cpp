// The vorn command as a modder uses it: two runs round-trip a file, failures change nothing, and
// every outcome has its exit status and message.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "formats/kinds.h"
#include "host/progress.h"
#include "platform/os/path.h"
#include "tests/test_support.h"

namespace {

using vorn::test::CrLf;
using vorn::test::ReadFile;
using vorn::test::ReplaceFirst;
using vorn::test::RunVorn;
using vorn::test::RunVornWithInput;
using vorn::test::ScratchDir;
using vorn::test::Sql;
using vorn::test::WriteFile;

// Drives vorn through whole sequences of runs and checks exit status, exact messages and resulting
// files. Every run is a new process, so one command hands its work to the next only through the
// scratch directory: the DAT files and the SQLite database, which is vorn.sqlite unless --db names
// another. Tests therefore depend on the order of their runs, with an import first to create the
// table that export, status or restore then work on. Some tests also read or change the database
// directly between runs, to see what was stored or to imitate an edit made outside vorn. The
// example file is the usual input.
const std::string kExample = std::string(VORN_SOURCE_DIR) + "/examples/STRBUILD.DAT";

// Builds one strbuild record with twelve numbers, each right-aligned in six columns; Line(1)
// starts its numbers with five blanks and a 1. Only the first number varies, which lets tests tell
// records apart. The buffer has room for any int.
std::string Line(int stat1) {
  char buf[160];
  std::snprintf(
      buf, sizeof buf,
      "   \"name\" \"Depot\"        \"stats\" \"%6d    20   300     4     0     0     5    "
      "60     7     8     9    10\"",
      stat1);
  return buf;
}

// The table's rows as text, straight from SQLite.
std::string Dump(const std::string& db, const std::string& sql) {
  // Opened read-only, so looking at the database neither changes nor creates it. sqlite3_exec runs
  // all statements in the string in turn and calls the callback once per row, so the rows of
  // several SELECTs end up in one text: two counts of 4 give "4\n4\n".
  sqlite3* h = nullptr;
  sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  std::string out;
  sqlite3_exec(
      h, sql.c_str(),
      [](void* o, int n, char** v, char**) {
        // A lambda without captures converts to the plain function pointer SQLite takes; the
        // output string reaches it through the void pointer.
        auto* s = static_cast<std::string*>(o);
        // Columns are joined by a bar and a row ends in a newline. A database NULL arrives as a
        // null pointer and is written as the word NULL.
        for (int i = 0; i < n; ++i)
          *s += std::string(v[i] ? v[i] : "NULL") + (i + 1 < n ? "|" : "\n");
        // Any value other than 0 would make SQLite stop the query.
        return 0;
      },
      &out, nullptr);
  sqlite3_close(h);
  return out;
}

TEST(Cli, ImportAndExportInTwoRunsRoundTripTheFile) {
  ScratchDir dir;
  const std::string original = ReadFile(kExample);
  WriteFile(dir.Path("SB.DAT"), original);
  auto r = RunVorn({"import", "strbuild", "SB.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Transfering data to database complited.\n");
  EXPECT_EQ(r.err, "");
  // With the file gone, the bytes the export writes can only come from the database.
  std::filesystem::remove(dir.Path("SB.DAT"));
  r = RunVorn({"export", "strbuild", "SB.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Transfering data to external data file complited.\n");
  EXPECT_EQ(ReadFile(dir.Path("SB.DAT")), original);
  // No staged file may remain beside the target once the export is done.
  EXPECT_EQ(vorn::test::StagedBeside(dir.Path("SB.DAT")), std::vector<std::string>{});
}

TEST(Cli, AFailedImportNamesTheLineAndKeepsTableHeaderAndTrailer) {
  ScratchDir dir;
  const std::string good = CrLf({"/ first header", "{", Line(1), Line(2), "}", "/ first trailer"});
  WriteFile(dir.Path("A.DAT"), good);
  ASSERT_EQ(RunVorn({"import", "strbuild", "A.DAT", "--db", "x.db"}, dir.Dir()).exit_code, 0);
  // The snapshot covers the records and vorn_sections, so a change to either by the failed import
  // would show.
  const std::string before =
      Dump(dir.Path("x.db"), "SELECT * FROM strbuild; SELECT * FROM vorn_sections");

  std::string bad_line = Line(3);
  // The replacement is as wide as the text it replaces, so the other columns stay where they are
  // and only the third number, Stat3, is invalid.
  bad_line.replace(bad_line.find("   300"), 6, "   3x0");
  WriteFile(dir.Path("A.DAT"), CrLf({"/ other header", "", "{", Line(1), Line(2), bad_line, "}"}));
  const auto r = RunVorn({"import", "strbuild", "A.DAT", "--db", "x.db"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "vorn: error: A.DAT:6: '3x0' is not a valid integer value: column Stat3 takes a whole "
            "number (-2147483648 to 2147483647)\n");
  EXPECT_EQ(Dump(dir.Path("x.db"), "SELECT * FROM strbuild; SELECT * FROM vorn_sections"), before);

  ASSERT_EQ(RunVorn({"export", "strbuild", "OUT.DAT", "--db", "x.db"}, dir.Dir()).exit_code, 0);
  // The first file comes back whole, so its header and trailer survived along with its records.
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), good);
}

TEST(Cli, RefusesAFileWithoutBodyAndCreatesNothing) {
  ScratchDir dir;
  // The brace here follows two blanks, and only a line that begins with one opens the body.
  WriteFile(dir.Path("NOBODY.DAT"), CrLf({"/ only a comment", "  { indented", "}"}));
  const auto r = RunVorn({"import", "strbuild", "NOBODY.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("vorn: error: NOBODY.DAT: no line begins with \"{\""), std::string::npos)
      << r.err;
  // The first newline is also the last character.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);  // one line
  EXPECT_FALSE(std::filesystem::exists(dir.Path("vorn.sqlite")));
}

// Each line says what it is: a warning of what went on anyway, a note, an error; the exit status
// is 0 for done, 1 for the answer "no", 2 for a refusal.
TEST(Cli, EachLineHasThePrefixOfItsLevelAndEachEndingItsStatus) {
  // The import succeeds with two remarks, check answers no, a second import is refused and status
  // answers no again. Each run relies on what the ones before it left in the directory.
  ScratchDir dir;
  // A comment line inside the body (a warning) and a name in a code page (a note).
  WriteFile(dir.Path("A.DAT"), CrLf({"/ header", "{", "/ a retired line", Line(1),
                                     ReplaceFirst(Line(2), "Depot", "D\xE9pot"), "}"}));
  auto r = RunVorn({"import", "strbuild", "A.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.rfind("vorn: warning: A.DAT: 1 comment line inside the body", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("\nvorn: note: A.DAT:5: text is not UTF-8"), std::string::npos) << r.err;
  // One line for the warning and one for the note, nothing else.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  r = RunVorn({"check", "strbuild", "A.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 1) << r.err;  // the comment line would not come back
  EXPECT_EQ(r.err, "");
  // A change not yet exported: the import is refused.
  vorn::test::Sql(dir.Path("vorn.sqlite"), "UPDATE strbuild SET Stat1 = 9 WHERE ID = 0");
  r = RunVorn({"import", "strbuild", "A.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.rfind("vorn: error: table \"strbuild\" holds changes not yet exported", 0), 0u)
      << r.err;
  r = RunVorn({"status", "strbuild", "A.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "table changed  A.DAT (table strbuild)\n");
}

// A command line, the exit status it must give and the text its standard error must begin with.
struct Refusal {
  std::vector<std::string> args;
  int exit_code;
  std::string err_start;
};

TEST(Cli, RefusalsAndErrorsHaveTheirStatusAndOneLine) {
  // A data file name that is missing, empty or a directory gives a warning and status 1; the other
  // mistakes give an error and status 2. The unit case includes the newline, which pins its
  // wording without the exclamation mark that strbuild has.
  const Refusal cases[] = {
      {{"import", "strbuild", "MISSING.DAT"},
       1,
       "vorn: warning: MISSING.DAT: Wrong data file name!"},
      {{"import", "strbuild", "."}, 1, "vorn: warning: .: Wrong data file name!"},
      {{"import", "unit", "MISSING.DAT"}, 1, "vorn: warning: MISSING.DAT: Wrong data file name\n"},
      {{"export", "strbuild", "OUT.DAT"}, 2, "vorn: error: database 'vorn.sqlite' does not exist"},
      {{"export", "strbuild", ""}, 1, "vorn: warning: Wrong data file name"},
      {{"import", "planets", "X.DAT"}, 2, "vorn: error: unknown kind 'planets'"},
      {{"schema", "strbuild", "--package", "Nope"}, 2, "vorn: error: unknown package 'Nope'"},
      {{"import", "strbuild"}, 2, "vorn: error: DATFILE is required"},
      {{"frobnicate"}, 2, "vorn: error:"},
      {{"import", "strbuild", "X.DAT", "--table", "vorn_sections"},
       2,
       "vorn: error: the table name vorn_sections is reserved"},
  };
  for (const Refusal& c : cases) {
    // A fresh directory for each case, so the check that it is still empty speaks for that command
    // alone.
    ScratchDir dir;
    const auto r = RunVorn(c.args, dir.Dir());
    // One case has a single argument, hence the size test.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    // A refusal touches nothing: no database and no DAT file appear.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Dir()));
  }
}

TEST(Cli, ExportOfAMissingTableIsAnError) {
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ReadFile(kExample));
  ASSERT_EQ(RunVorn({"import", "strbuild", "SB.DAT"}, dir.Dir()).exit_code, 0);
  // The database exists here and only the table is missing, unlike the refusal where there is no
  // database at all.
  const auto r = RunVorn({"export", "strbuild", "OUT.DAT", "--table", "other"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("has no table \"other\""), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("OUT.DAT")));
}

TEST(Cli, TableNamesFromTheCommandLineAreOnlyNames) {
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ReadFile(kExample));
  // Put between double quotes unescaped, this name would end the identifier and run the DROP
  // statement.
  const std::string odd = "x\"; DROP TABLE strbuild; --";
  ASSERT_EQ(RunVorn({"import", "strbuild", "SB.DAT"}, dir.Dir()).exit_code, 0);
  auto r = RunVorn({"import", "strbuild", "SB.DAT", "--table", odd}, dir.Dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The quote inside the name is doubled, as SQL requires. Both tables exist with the four records
  // of the example, so nothing was dropped and the name was stored as given.
  EXPECT_EQ(Dump(dir.Path("vorn.sqlite"),
                 "SELECT count(*) FROM strbuild; SELECT count(*) FROM \"x\"\"; DROP TABLE "
                 "strbuild; --\""),
            "4\n4\n");
  r = RunVorn({"export", "strbuild", "OUT.DAT", "--table", odd}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), ReadFile(kExample));
}

// SQLite compares table names without regard to case, and so does vorn: a table named in other
// letters is the same table, and a view is refused before anything changes.
TEST(Cli, TableNamesCompareWithoutCaseAndAViewIsNoTable) {
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ReadFile(kExample));
  ASSERT_EQ(RunVorn({"import", "strbuild", "SB.DAT"}, dir.Dir()).exit_code, 0);
  // If this made a second table, the name would have been compared by case; the export below asks
  // for it in a third spelling.
  auto r = RunVorn({"import", "strbuild", "SB.DAT", "--table", "StrBuild"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = RunVorn({"export", "strbuild", "OUT.DAT", "--table", "STRBUILD"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), ReadFile(kExample));

  // The view is created directly in the database, and the connection is closed before vorn opens
  // the same file.
  vorn::TDatabase db;
  db.DatabaseName = dir.Path("vorn.sqlite");
  db.Execute("CREATE VIEW Depots AS SELECT * FROM strbuild");
  db.Close();
  // The view is called Depots, so the refusal also has to ignore case.
  r = RunVorn({"import", "strbuild", "SB.DAT", "--table", "depots"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("has a view named \"depots\""), std::string::npos) << r.err;
  // The refused import left the table that the view reads from untouched.
  EXPECT_EQ(Dump(dir.Path("vorn.sqlite"), "SELECT count(*) FROM strbuild"), "4\n");
}

// "-" as the import's file reads standard input; the table is bound to no file by it, and
// messages name it as standard input, with "-" in the commands they suggest.
TEST(Cli, AnImportOfDashReadsStandardInput) {
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ReadFile(kExample));
  WriteFile(dir.Path("junk"), "no body here\n");
  // Lists the temporary copies vorn makes of standard input. Directory order is unspecified, so
  // the names are sorted to make two listings comparable.
  const auto Spooled = [] {
    std::vector<std::string> names;
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
      if (e.path().filename().string().starts_with("vorn-input-"))
        names.push_back(vorn::os::Utf8Path(e.path()));
    std::sort(names.begin(), names.end());
    return names;
  };
  // Compared with a second listing at the end rather than with an empty one, so files that were
  // there already do not matter.
  const std::vector<std::string> spooled_before = Spooled();
  auto r = RunVornWithInput({"import", "strbuild", "-"}, dir.Dir(), dir.Path("SB.DAT"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(vorn::test::QueryText(dir.Path("vorn.sqlite"), "SELECT count(*) FROM strbuild"), "4");
  r = RunVorn({"export", "strbuild", "OUT.DAT"}, dir.Dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), ReadFile(kExample));
  r = RunVorn({"status", "strbuild", "SB.DAT"}, dir.Dir());
  // The records did come from SB.DAT, but through standard input, so the table knows nothing of
  // that file.
  EXPECT_EQ(r.out, "never imported SB.DAT (table strbuild)\n");

  r = RunVornWithInput({"import", "strbuild", "-", "--table", "other"}, dir.Dir(),
                       dir.Path("junk"));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.rfind("vorn: error: standard input: no line begins with \"{\"", 0), 0u) << r.err;
  // The strbuild example is offered as unit. The error names the kind it looks like and keeps the
  // dash in the suggested command.
  r = RunVornWithInput({"import", "unit", "-", "--table", "other"}, dir.Dir(), dir.Path("SB.DAT"));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("import it as `vorn import strbuild -`"), std::string::npos) << r.err;
  // The copy of standard input goes with the run.
  EXPECT_EQ(Spooled(), spooled_before);
}

// What vorn prints of the history: a file left as it was, the versions kept under each file's
// name, a restore and the note on its table, and what is said when nothing is kept.
TEST(Cli, HistoryRestoreAndUnchangedFilesAsPrinted) {
  ScratchDir dir;
  const std::string original = ReadFile(kExample);
  WriteFile(dir.Path("SB.DAT"), original);
  ASSERT_EQ(RunVorn({"import", "strbuild", "SB.DAT"}, dir.Dir()).exit_code, 0);
  // The table still matches the file, so the export leaves it alone. That is why the history is
  // still empty two runs later.
  auto r = RunVorn({"export", "strbuild", "SB.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "SB.DAT: unchanged\nTransfering data to external data file complited.\n");
  EXPECT_EQ(RunVorn({"-q", "export", "strbuild", "SB.DAT"}, dir.Dir()).out, "");
  r = RunVorn({"history"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "vorn.sqlite keeps no earlier version of any file\n");

  // This change makes the next export differ from the file, so the original is kept as version 1
  // when it is replaced.
  Sql(dir.Path("vorn.sqlite"), "UPDATE strbuild SET Name = 'Store' WHERE rowid = 1");
  ASSERT_EQ(RunVorn({"export", "strbuild", "SB.DAT"}, dir.Dir()).exit_code, 0);
  r = RunVorn({"history", "SB.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The time is matched by its shape only, since it depends on the clock, while the size is
  // computed from the original. The whole output has to match, so a second version would fail the
  // test.
  const std::regex version_line(
      "SB\\.DAT\n  version 1  \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  " +
      vorn::host::GroupedNumber(static_cast<std::int64_t>(original.size())) +
      " bytes  replaced by export\n");
  EXPECT_TRUE(std::regex_match(r.out, version_line)) << r.out;
  // Versions are numbered from the newest. The restore keeps the content it replaces as the new
  // version 1, which moves the original to version 2.
  r = RunVorn({"restore", "SB.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("restored SB.DAT to version 1 (" +
                            vorn::host::GroupedNumber(static_cast<std::int64_t>(original.size())) +
                            " bytes, replaced by export at ",
                        0),
            0u)
      << r.out;
  EXPECT_TRUE(
      r.out.ends_with("); what it held is the new version 1, so restoring that undoes this\n"))
      << r.out;
  // Restoring changes the file but not the table, which still has the edited name.
  EXPECT_EQ(r.err,
            "vorn: note: table strbuild still holds what was exported; vorn import takes the "
            "restored file into it, vorn export writes the table again\n");
  EXPECT_EQ(ReadFile(dir.Path("SB.DAT")), original);
  // Version 2 is the original, which the file already holds, so nothing is written and no version
  // is added. The next message therefore still counts versions 1 to 2.
  r = RunVorn({"restore", "SB.DAT", "--version", "2"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "SB.DAT: unchanged; it holds version 2 already\n");
  r = RunVorn({"restore", "SB.DAT", "--version", "9"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.rfind("vorn: error: there is no version 9 of SB.DAT; database 'vorn.sqlite' "
                        "keeps versions 1 to 2",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(RunVorn({"history", "OTHER.DAT"}, dir.Dir()).out,
            "vorn.sqlite keeps no earlier version of OTHER.DAT\n");

  // A project's export says of each file left as it was that it is unchanged.
  WriteFile(dir.Path("vorn.toml"), "[[file]]\npath = \"SB.DAT\"\nkind = \"strbuild\"\n");
  // Without a kind or file, import and export work on the files listed in vorn.toml. This import
  // brings the restored content into the table, so the export after it finds nothing to change.
  ASSERT_EQ(RunVorn({"import", "--force"}, dir.Dir()).exit_code, 0);
  r = RunVorn({"export"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("strbuild -> SB.DAT: 4 records, unchanged\nexported 1 file", 0), 0u)
      << r.out;
}

// Every example file, through either package where it has the kind, comes back byte for byte
// from an import and an export in two runs: the examples the README and the help text point to.
TEST(Cli, EveryExampleRoundTripsThroughTwoRuns) {
  // The list of kinds supplies the example file and the package for each entry, so a kind added
  // there is tested here without further work.
  for (const vorn::KindInfo& e : vorn::kKinds) {
    const std::string file(e.example), kind(e.name), package(e.package);
    SCOPED_TRACE(file + " " + package);
    ScratchDir dir;
    const std::string original = ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/" + file);
    WriteFile(dir.Path(file), original);
    auto r = RunVorn({"import", kind, file, "--package", package}, dir.Dir());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Removed so that the export cannot pass by leaving the imported file as it was.
    std::filesystem::remove(dir.Path(file));
    r = RunVorn({"export", kind, file, "--package", package}, dir.Dir());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.Path(file)), original);
  }
}

TEST(Cli, SchemaHelpAndVersion) {
  ScratchDir dir;
  auto r = RunVorn({"schema", "strbuild"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0);
  // Only the beginning is compared. The default package gives the table an ID as its primary key,
  // while the other package below names it strbuild_dat and starts with Name.
  EXPECT_EQ(r.out.rfind("CREATE TABLE \"strbuild\" (\"ID\" INTEGER PRIMARY KEY, \"Name\" TEXT, "
                        "\"Stat1\" INTEGER,",
                        0),
            0u)
      << r.out;
  r = RunVorn({"schema", "strbuild", "--package", "VornDATComponents"}, dir.Dir());
  EXPECT_EQ(r.out.rfind("CREATE TABLE \"strbuild_dat\" (\"Name\" TEXT, \"Stat1\" INTEGER,", 0), 0u)
      << r.out;
  r = RunVorn({"--help"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("vorn import unit UNIT.DAT"), std::string::npos);
  r = RunVorn({"--version"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "vorn 1.0.0\n");
}

}  // namespace
