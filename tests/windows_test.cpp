// What a modder on Windows meets and POSIX does not: a DAT file the game holds open, the
// read-only attribute, names without regard to letter case, drive letters and backslashes, and
// folder names outside ASCII or past 260 characters. Each case skips elsewhere, saying why.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/commands.h"
#include "platform/os/file.h"
#include "platform/os/path.h"
#include "platform/os/process.h"
#include "platform/text_file.h"
#include "tests/host_call.h"
#include "tests/test_support.h"

namespace {

namespace host = vorn::host;
namespace os = vorn::os;
using vorn::test::Call;
using vorn::test::ExampleText;
using vorn::test::OneFile;
using vorn::test::ReadFile;
using vorn::test::RunVorn;
using vorn::test::ScratchDir;
using vorn::test::Sql;
using vorn::test::WriteFile;

#define VORN_WINDOWS_ONLY(why) \
  if (!::vorn::test::OnWindows()) GTEST_SKIP() << why

// A project of two files whose tables were edited, so that an export replaces both.
void TwoEditedFiles(const ScratchDir& dir) {
  WriteFile(dir.Path("TARGET.DAT"), ExampleText("TARGET.DAT"));
  WriteFile(dir.Path("STRBUILD.DAT"), ExampleText("STRBUILD.DAT"));
  WriteFile(dir.Path("vorn.toml"),
            "[[file]]\npath = \"STRBUILD.DAT\"\nkind = \"strbuild\"\n\n"
            "[[file]]\npath = \"TARGET.DAT\"\nkind = \"target\"\n");
  ASSERT_TRUE(Call(dir.Dir(), &host::ImportProject, host::ProjectRequest()).Done());
  Sql(dir.Path("vorn.sqlite"), "UPDATE strbuild SET Name = 'Edited' WHERE rowid = 1");
  Sql(dir.Path("vorn.sqlite"), "UPDATE target SET Name = 'Edited' WHERE rowid = 1");
}

// The game running holds its files open without letting anyone delete or rename them: the
// export names the file and says so, and replaces none of the project's files.
TEST(OnWindows, AFileHeldOpenByTheGameIsNamedAndNothingIsReplaced) {
  VORN_WINDOWS_ONLY("POSIX replaces a file whatever holds it open");
  ScratchDir dir;
  TwoEditedFiles(dir);
  std::FILE* game = std::fopen(dir.Path("TARGET.DAT").c_str(), "rb");  // shares no deletion
  ASSERT_NE(game, nullptr);
  const auto r = Call(dir.Dir(), &host::ExportProject, host::ProjectRequest());
  std::fclose(game);
  EXPECT_TRUE(r.Failed());
  EXPECT_NE(r.message.find("cannot replace TARGET.DAT: another program holds it open (the game, "
                           "or an editor); close it and run the export again"),
            std::string::npos)
      << r.message;
  EXPECT_EQ(ReadFile(dir.Path("STRBUILD.DAT")), ExampleText("STRBUILD.DAT"));
  EXPECT_EQ(ReadFile(dir.Path("TARGET.DAT")), ExampleText("TARGET.DAT"));
  EXPECT_TRUE(vorn::test::StagedBeside(dir.Path("STRBUILD.DAT")).empty());
  // Closed, the same export goes through.
  EXPECT_TRUE(Call(dir.Dir(), &host::ExportProject, host::ProjectRequest()).Done());
  EXPECT_NE(ReadFile(dir.Path("TARGET.DAT")).find("Edited"), std::string::npos);
}

TEST(OnWindows, TheReadOnlyAttributeKeepsTheFileAndSaysHowToClearIt) {
  VORN_WINDOWS_ONLY("POSIX has permission bits instead, tested with the export's other checks");
  ScratchDir dir;
  TwoEditedFiles(dir);
  os::SetReadOnly(dir.Path("TARGET.DAT"), true);
  const auto r = Call(dir.Dir(), &host::Export, OneFile("target", "TARGET.DAT"));
  os::SetReadOnly(dir.Path("TARGET.DAT"), false);
  EXPECT_TRUE(r.Failed());
  EXPECT_NE(r.message.find("TARGET.DAT is read-only; vorn does not replace it. Make it writable "
                           "(clear its Read-only attribute (attrib -r))"),
            std::string::npos)
      << r.message;
  EXPECT_EQ(ReadFile(dir.Path("TARGET.DAT")), ExampleText("TARGET.DAT"));
}

// UNIT.DAT and unit.dat name one file, in vorn.toml as on the disk, whether or not it exists.
TEST(OnWindows, NamesThatDifferByLetterCaseAreOneFileInTheProject) {
  VORN_WINDOWS_ONLY("POSIX names differing by letter case are two files");
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "the file exists" : "no file yet");
    ScratchDir dir;
    if (exists) WriteFile(dir.Path("UNIT.DAT"), ExampleText("UNIT.DAT"));
    WriteFile(dir.Path("vorn.toml"),
              "[[file]]\npath = \"UNIT.DAT\"\nkind = \"unit\"\n\n"
              "[[file]]\npath = \"unit.dat\"\nkind = \"unit\"\ntable = \"other\"\n");
    try {
      vorn::host::ReadProject(dir.Path("vorn.toml"));
      ADD_FAILURE() << "no error";
    } catch (const vorn::host::EProjectError& e) {
      EXPECT_NE(std::string(e.what()).find("unit.dat is listed twice (first on line 1, as "
                                           "UNIT.DAT)"),
                std::string::npos)
          << e.what();
    }
  }
}

// Drive letters and backslashes, as Explorer and cmd give paths, and relative paths with
// backslashes; a folder name outside ASCII and a path past 260 characters.
TEST(OnWindows, WindowsPathsNonAsciiFoldersAndLongPathsRoundTrip) {
  VORN_WINDOWS_ONLY("drive letters and backslashes are Windows' own");
  ScratchDir dir;
  std::string long_folder = "Spiel \xC3\xBC\xC3\x9F\xE2\x82\xAC";  // "Spiel üß€"
  while (long_folder.size() < 270) long_folder += "\\a-long-folder-name";
  std::filesystem::create_directories(os::FsPath(dir.Path(long_folder)));
  struct Case {
    const char* name;
    std::string dat;  // as given
    std::string db;
  };
  const std::string absolute = os::AbsolutePath(dir.Path(long_folder + "\\UNIT.DAT"));
  const Case cases[] = {
      {"drive letter, backslashes, non-ASCII, long", absolute,
       os::AbsolutePath(dir.Path(long_folder + "\\vorn.sqlite"))},
      {"relative with backslashes", long_folder + "\\UNIT.DAT", long_folder + "\\rel.sqlite"},
  };
  WriteFile(absolute, ExampleText("UNIT.DAT"));
  ASSERT_EQ(ReadFile(absolute), ExampleText("UNIT.DAT"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::FileRequest request = OneFile("unit", c.dat);
    request.db = c.db;
    const auto in = Call(dir.Dir(), &host::Import, request);
    ASSERT_TRUE(in.Done()) << in.message;
    Sql(os::AbsolutePath(dir.Path(c.db)), "UPDATE unit SET LName = 'Edited' WHERE ID = 1");
    const auto out = Call(dir.Dir(), &host::Export, request);
    ASSERT_TRUE(out.Done()) << out.message;
    EXPECT_NE(ReadFile(absolute).find("Edited"), std::string::npos);
    WriteFile(absolute, ExampleText("UNIT.DAT"));
  }
  // The command line takes its arguments in UTF-8 whatever the system's code page.
  const auto r = RunVorn({"check", "unit", absolute, "--db", cases[0].db}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// A game under Program Files is not writable for a user: vorn says the folder is not writable and
// what to do, and writes nothing. Under Wine the machine's /sys stands in for it (not even root
// may create files there).
TEST(OnWindows, AFolderThatIsNotWritableIsSaidSoWithWhatToDo) {
  VORN_WINDOWS_ONLY("the POSIX cases are the write-failure tests of a read-only folder");
  std::string folder;
  for (const std::string& candidate :
       {std::string("Z:\\sys"), os::GetEnv("ProgramFiles").value_or("")}) {
    if (!candidate.empty() && os::FactsOf(candidate) && !os::IsWritableFolder(candidate)) {
      folder = candidate;
      break;
    }
  }
  if (folder.empty()) GTEST_SKIP() << "no folder here that this user may not write";
  const auto init = RunVorn({"init"}, os::FsPath(folder));
  EXPECT_EQ(init.exit_code, 2);
  EXPECT_NE(init.err.find("is not writable"), std::string::npos) << init.err;
  EXPECT_NE(init.err.find(vorn::kUnwritableFolderHint), std::string::npos) << init.err;
  EXPECT_FALSE(os::FactsOf(folder + "\\vorn.toml"));

  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ExampleText("STRBUILD.DAT"));
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("strbuild", "SB.DAT")).Done());
  const std::string target = folder + "\\SB.DAT";
  const auto out = RunVorn({"export", "strbuild", target}, dir.Dir());
  EXPECT_EQ(out.exit_code, 2);
  EXPECT_NE(out.err.find("is not writable"), std::string::npos) << out.err;
  EXPECT_NE(out.err.find(vorn::kUnwritableFolderHint), std::string::npos) << out.err;
  EXPECT_FALSE(os::FactsOf(target));
}

// The packages are DLLs loaded by absolute path: beside vorn.exe by default, or from the folder
// --package-dir names; a folder without them is one line naming the DLL it lacks.
TEST(OnWindows, PackagesComeFromThePackageFolderAsDlls) {
  VORN_WINDOWS_ONLY("the POSIX cases are the command line's package tests");
  ScratchDir dir;
  const std::filesystem::path bin = os::FsPath(VORN_BIN).parent_path();
  std::filesystem::create_directories(os::FsPath(dir.Path("packages")));
  std::filesystem::create_directories(os::FsPath(dir.Path("empty")));
  for (const char* dll : {"VornComponents.dll", "VornDATComponents.dll"})
    std::filesystem::copy_file(bin / dll, os::FsPath(dir.Path("packages")) / dll);
  EXPECT_EQ(RunVorn({"palette"}, dir.Dir()).exit_code, 0);
  const auto moved = RunVorn({"palette", "--package-dir", "packages"}, dir.Dir());
  EXPECT_EQ(moved.exit_code, 0) << moved.err;
  EXPECT_NE(moved.out.find("VornDATComponents"), std::string::npos) << moved.out;
  const auto empty = RunVorn({"palette", "--package-dir", dir.Path("empty")}, dir.Dir());
  EXPECT_EQ(empty.exit_code, 2);
  EXPECT_EQ(
      empty.err.rfind(
          "vorn: error: cannot load package " + dir.Path("empty\\VornComponents.dll") + ": ", 0),
      0u)
      << empty.err;
}

}  // namespace
