// What the command line says of itself and of wrong arguments, and what it leaves unsaid with -q.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/kinds.h"
#include "tests/test_support.h"

namespace {

using vorn::test::ExampleText;
using vorn::test::ReadFile;
using vorn::test::RunVorn;
using vorn::test::ScratchDir;
using vorn::test::Sql;
using vorn::test::WriteFile;

// One row of the table below. The test reads each row through GetParam(), and the command also
// becomes the end of the test's name, so two rows may not share a command, and a command may hold
// only letters, digits and underscores, as GoogleTest requires of such names.
struct HelpCase {
  std::string command;
  // Checked both ways: true means the name of each kind must stand in the help, false that none
  // may.
  bool kinds;                         // takes KIND: its help lists them
  std::vector<std::string> contains;  // its forms and its own options with their placeholders
};

// Holds no state of its own; it only ties HelpCase to the TEST_P below and to the suite that
// supplies the rows.
class CommandHelp : public testing::TestWithParam<HelpCase> {};

TEST_P(CommandHelp, ListsItsFormsOptionsAndKinds) {
  const HelpCase& c = GetParam();
  ScratchDir dir;
  // The text from this run is the reference: the other checks search it, and the --help form must
  // print the same to the letter.
  const auto r = RunVorn({"help", c.command}, dir.Dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Its own block, the same as --help gives, not vorn's.
  EXPECT_EQ(RunVorn({c.command, "--help"}, dir.Dir()).out, r.out);
  // This usage line stands for vorn's general help, so finding it would mean the command fell back
  // to that.
  EXPECT_EQ(r.out.find("vorn COMMAND [ARGUMENTS]"), std::string::npos) << r.out;
  // Each text is looked for anywhere in the output, so the order and layout of the options may
  // change without breaking the test, but not their wording or placeholders.
  for (const std::string& text : c.contains) EXPECT_NE(r.out.find(text), std::string::npos) << text;
  // The two spaces before and the one after pick out an entry of the list, as in "  unit
  // units in numbered groups"; the bare word inside a form or a sentence does not count.
  for (const vorn::host::Kind& k : vorn::host::Kinds())
    EXPECT_EQ(r.out.find("  " + k.name + " ") != std::string::npos, c.kinds) << k.name;
  // No placeholder of the parser's own.
  EXPECT_EQ(r.out.find(" TEXT"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("see the list below"), std::string::npos) << r.out;
}

// The last argument names each instance after its command, as in
// Cli/CommandHelp.ListsItsFormsOptionsAndKinds/import, so a failure shows which command it was. A
// new command needs its own row here to be covered.
INSTANTIATE_TEST_SUITE_P(
    Cli, CommandHelp,
    testing::Values(
        HelpCase{"import",
                 true,
                 {"vorn import [NAME] [OPTIONS]", "vorn import KIND DATFILE [OPTIONS]", "--db DB",
                  "--table NAME", "--package NAME", "--encoding NAME", "--project FILE", "--force",
                  "DATFILE - reads standard input"}},
        HelpCase{"export", true, {"vorn export KIND DATFILE [OPTIONS]", "--db DB", "--force"}},
        HelpCase{"status", true, {"vorn status [NAME] [OPTIONS]", "--project FILE"}},
        HelpCase{"diff", true, {"vorn diff KIND DATFILE [OPTIONS]", "--encoding NAME"}},
        HelpCase{"check", true, {"vorn check KIND [DATFILE] [OPTIONS]", "--db DB"}},
        HelpCase{"schema", true, {"vorn schema KIND", "--package NAME", "--table NAME"}},
        HelpCase{"init", false, {"vorn init [DIR] [--force]", "DIR"}},
        HelpCase{"history", false, {"vorn history [FILE] [OPTIONS]", "--db DB"}},
        HelpCase{"restore", false, {"vorn restore FILE [--version N]", "--version N"}},
        HelpCase{"palette", false, {"vorn palette [--icons DIR]", "--icons DIR"}}),
    [](const testing::TestParamInfo<HelpCase>& info) { return info.param.command; });

TEST(Cli, HelpOfVornListsTheCommandsAndTheKinds) {
  ScratchDir dir;
  const auto r = RunVorn({"help"}, dir.Dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Both spellings must give the same text, so the checks that follow hold for either.
  EXPECT_EQ(RunVorn({"--help"}, dir.Dir()).out, r.out);
  for (const char* text : {"  import ", "  restore ", "  help ", "--package-dir DIR", "-q,--quiet",
                           "  unit        units in numbered groups (table unit)",
                           "  with --package VornDATComponents:"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// Wrong arguments are named as what they are, with the likely one meant and where help is.
TEST(Cli, UnknownCommandsAndOptionsAreNamedWithTheClosestMatch) {
  // err is the whole of standard error, notes and line ends included, so a change to a message's
  // wording needs a change here.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // In '-qf' the q is a known option, so the message names only the f and shows the group it came
  // from. The empty row runs vorn with no arguments at all.
  const Case cases[] = {
      {{"frob"},
       "vorn: error: unknown command 'frob'\nvorn: note: 'vorn help' shows the commands\n"},
      {{"imprt", "unit", "U.DAT"},
       "vorn: error: unknown command 'imprt'; did you mean 'import'?\n"
       "vorn: note: 'vorn help' shows the commands\n"},
      {{"-V"},
       "vorn: error: unknown option '-V'; did you mean '--version'?\n"
       "vorn: note: 'vorn help' shows the commands\n"},
      {{"--bogus"},
       "vorn: error: unknown option '--bogus'\nvorn: note: 'vorn help' shows the commands\n"},
      {{"import", "--bogus"},
       "vorn: error: unknown option '--bogus' for vorn import\n"
       "vorn: note: 'vorn help import' shows its forms and options\n"},
      {{"export", "--forse"},
       "vorn: error: unknown option '--forse' for vorn export; did you mean '--force'?\n"
       "vorn: note: 'vorn help export' shows its forms and options\n"},
      {{"import", "-qf"},
       "vorn: error: unknown option '-f' (in '-qf') for vorn import; did you mean '--force'?\n"
       "vorn: note: 'vorn help import' shows its forms and options\n"},
      {{"schema"},
       "vorn: error: vorn schema needs KIND: vorn schema KIND [--package NAME] [--table NAME]\n"
       "vorn: note: 'vorn help schema' shows its forms and options\n"},
      {{"restore", "U.DAT", "--version", "two"},
       "vorn: error: vorn restore --version takes a whole number, 1 the newest\n"
       "vorn: note: 'vorn help restore' shows its forms and options\n"},
      {{"import", "unit", "U.DAT", "more"},
       "vorn: error: too many arguments for vorn import: 'more' left over\n"
       "vorn: note: 'vorn help import' shows its forms and options\n"},
      {{"export", "unit", "U.DAT", "--db"},
       "vorn: error: --db needs a value: --db DB\n"
       "vorn: note: 'vorn help export' shows its forms and options\n"},
      {{"help", "exprot"},
       "vorn: error: unknown command 'exprot'; did you mean 'export'?\n"
       "vorn: note: 'vorn help' shows the commands\n"},
      {{},
       "vorn: error: no command given: vorn COMMAND, one of init, import, export, status, diff, "
       "check, history, restore, schema, palette, help\nvorn: note: 'vorn help' shows the "
       "commands\n"},
  };
  for (const Case& c : cases) {
    // The directory is empty, so U.DAT exists in no case: the expected messages speak of the
    // arguments, not of a file that cannot be read.
    ScratchDir dir;
    const auto r = RunVorn(c.args, dir.Dir());
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// Lists TECH.DAT before UNIT.DAT; the test of a failing project import relies on this order to
// have one file read before the other fails.
void Project(const ScratchDir& dir) {
  WriteFile(dir.Path("UNIT.DAT"), ExampleText("UNIT.DAT"));
  WriteFile(dir.Path("TECH.DAT"), ExampleText("TECH.DAT"));
  WriteFile(dir.Path("vorn.toml"),
            "[[file]]\npath = \"TECH.DAT\"\nkind = \"tech\"\n\n"
            "[[file]]\npath = \"UNIT.DAT\"\nkind = \"unit\"\n");
}

// -q: a command that succeeds prints nothing on standard output, whichever it is, and only its
// notes on standard error.
TEST(Cli, QuietPrintsNothingOnSuccess) {
  ScratchDir dir;
  Project(dir);
  // The runs share one directory and their order matters: the project import fills the database
  // that the later exports read, and the restore comes after an export has replaced UNIT.DAT. Each
  // row needs at least two words, since args[1] is read for all of them.
  const std::vector<std::vector<std::string>> runs = {
      {"-q", "init", "--force"},
      {"import", "-q"},
      {"-q", "export"},
      {"-q", "import", "unit", "UNIT.DAT"},
      {"-q", "export", "unit", "UNIT.DAT"},  // after an edit: replaces the file
      {"-q", "export", "unit", "COPY.DAT"},
      {"-q", "export", "UNIT.DAT"},  // unchanged
      {"-q", "restore", "UNIT.DAT"},
  };
  for (const auto& args : runs) {
    // Matches only the export of kind unit to UNIT.DAT. The edit makes the table differ from the
    // file, so that this export has something to replace; the size is tested first because shorter
    // rows have no args[3].
    if (args.size() == 4 && args[3] == "UNIT.DAT" && args[1] == "export")
      Sql(dir.Path("vorn.sqlite"), "UPDATE unit SET Armour = Armour + 1 WHERE Type = 12");
    const auto r = RunVorn(args, dir.Dir());
    SCOPED_TRACE(args[1] + " " + args.back());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // A restore's one note, on what its table holds now, is all that is said.
    if (args[1] == "restore")
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    else
      EXPECT_EQ(r.err, "");
  }
  // Errors still print.
  const auto r = RunVorn({"-q", "import", "unit", "NONE.DAT"}, dir.Dir());
  // NONE.DAT was never written, so the import has to fail; only that something is said is checked,
  // not the wording.
  EXPECT_NE(r.err, "");
}

// A project import that fails in its second file says the first as read and rolled back, never as
// imported, and then the error.
TEST(Cli, AProjectImportSaysItsFilesOnceRolledBack) {
  ScratchDir dir;
  Project(dir);
  std::string unit = ExampleText("UNIT.DAT");
  // Puts x1 where the example has the number 1, so that UNIT.DAT fails while TECH.DAT stays good.
  unit = vorn::test::ReplaceFirst(unit, "\"1\" \"abbrev\" \"FS\"", "\"x1\" \"abbrev\" \"FS\"");
  WriteFile(dir.Path("UNIT.DAT"), unit);
  auto r = RunVorn({"import"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  // Compares the whole output, so a line saying that files were imported would fail here too.
  EXPECT_EQ(r.out,
            "TECH.DAT -> tech: 5 records read; rolled back with the others, nothing imported\n");
  EXPECT_TRUE(r.err.starts_with("vorn: error: UNIT.DAT:")) << r.err;
  // A first import that fails leaves no database behind.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("vorn.sqlite")));

  // The same directory with the good file back: the failed run must have left nothing that hinders
  // this one. The total is the sum of both files, 5 + 7 = 12 records.
  WriteFile(dir.Path("UNIT.DAT"), ExampleText("UNIT.DAT"));
  r = RunVorn({"import"}, dir.Dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "TECH.DAT -> tech: 5 records\nUNIT.DAT -> unit: 7 records\n"
            "imported 2 files, 12 records, into vorn.sqlite\n"
            "Transfering data to database complited.\n");
}

}  // namespace
