// The vorn command and its packages: where it loads them from, what `vorn palette` shows, and the
// two packages reading each other's files.
// POSIX only by nature (the Windows build leaves it out): it forks vorn with environments and
// library paths of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/resources.h"
#include "tests/processor_fixture.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using vorn::test::ReadFile;
using vorn::test::RunResult;
using vorn::test::ScratchDir;
using vorn::test::WriteFile;

// Runs the built vorn command as a child process and checks how it finds, loads and reports on its
// component packages. Each test works in a scratch directory of its own: it lays out packages,
// decoy libraries or DAT files there, runs vorn with that directory or one below it as the current
// one, then compares exit status, both output streams and the files left behind. The helpers start
// the command and split its output. The directory of the built executable, held here, is where
// real packages are copied from and the path that the palette listing is compared with.
const fs::path kBin = fs::path(VORN_BIN).parent_path();

// Runs `binary` in `cwd` with extra environment variables.
RunResult RunBinary(const std::string& binary, const std::vector<std::string>& args,
                    const std::string& cwd, const std::map<std::string, std::string>& env = {}) {
  // The variables are set in a callback handed to RunProgram. The last argument of setenv is 1, so
  // a value given here replaces one inherited from the environment of the test. The map is
  // captured by reference, which holds because it outlives this call, the defaulted empty one
  // included.
  return vorn::test::RunProgram(binary, args, cwd, [&env] {
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
  });
}

RunResult Vorn(const std::vector<std::string>& args, const std::string& cwd) {
  return RunBinary(VORN_BIN, args, cwd);
}

// getline drops the newline, so text that ends in one gives no extra empty element, and empty text
// gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A line's words, so that column widths do not matter.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A directory holding a copy of vorn with its library and packages.
void CopyVorn(const fs::path& to) {
  // A directory that already exists is accepted, so a test can also pass its scratch directory
  // itself. The file copies below throw when a file of the same name is already there.
  fs::create_directories(to);
  for (const char* f : {"vorn", "libvornplatform.so", "VornComponents.so", "VornDATComponents.so"})
    fs::copy_file(kBin / f, to / f);
}

TEST(CliPackages, PaletteListsEveryComponentOnGameControls) {
  ScratchDir dir;
  const RunResult r = Vorn({"palette"}, dir.Dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Palette page \"Game Controls\"");

  // Component rows grouped by their third word, the package name.
  std::map<std::string, std::vector<std::vector<std::string>>> rows;
  for (const std::string& line : lines) {
    const std::vector<std::string> w = Words(line);
    // The heading Palette page "Game Controls" also splits into four words, so the leading T is
    // what keeps it out. Words returns no empty word, and the size is tested first, so indexing
    // the first character is valid.
    if (w.size() == 4 && w[0][0] == 'T') rows[w[2]].push_back(w);
  }
  // Indexing a package that printed no row adds an empty list, so a missing package fails here as
  // a size of 0.
  ASSERT_EQ(rows["VornComponents"].size(), 8u);
  ASSERT_EQ(rows["VornDATComponents"].size(), 3u);
  const std::vector<std::string> harvest{"THarvestDataProcessor", "HarvestDataProcessor",
                                         "VornComponents", "HarvestDatFileName"};
  // The whole row is looked up, which pins the order of the columns along with their values.
  EXPECT_NE(std::find(rows["VornComponents"].begin(), rows["VornComponents"].end(), harvest),
            rows["VornComponents"].end());
  const std::vector<std::string> unit{"TUnitProcessor", "UnitProcessor", "VornDATComponents",
                                      "UnitDatFileName"};
  EXPECT_NE(std::find(rows["VornDATComponents"].begin(), rows["VornDATComponents"].end(), unit),
            rows["VornDATComponents"].end());

  // Matches complete lines, leading spaces included, so the indentation of the detail lines is
  // checked as well.
  auto has = [&lines](const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
  };
  EXPECT_TRUE(has("VornComponents, version 1.0.0.0, product version 1.0.0.0"));
  EXPECT_TRUE(has("VornDATComponents, version 1.0.0.2, product version 1.0.0.0"));
  EXPECT_TRUE(has("  description: (none)"));
  EXPECT_TRUE(has("  description: Components to Parse & Save Vorn DAT files"));
  EXPECT_TRUE(has("  file:        " + (kBin / "VornComponents.so").string()));
}

TEST(CliPackages, PaletteIconsAreBitmapFilesOfEveryComponent) {
  ScratchDir dir;
  const RunResult r = Vorn({"palette", "--icons", "icons"}, dir.Dir());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int files = 0;
  // The folder did not exist before the run, and iterating a missing one throws, so the command
  // has to create it.
  for (const fs::directory_entry& e : fs::directory_iterator(dir.Path("icons"))) {
    SCOPED_TRACE(e.path().string());
    ++files;
    const std::string bytes = ReadFile(e.path().string());
    // A fatal check, because the iterator arithmetic below needs at least 14 bytes, and the header
    // decoder needs something after them.
    ASSERT_GT(bytes.size(), 14u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // A bitmap file starts with a 14-byte file header that opens with BM. The decoder takes the
    // bitmap information header, which follows it.
    const std::vector<std::uint8_t> dib(bytes.begin() + 14, bytes.end());
    const vorn::TBitmapHeader h = vorn::DecodeBitmapHeader(dib);
    EXPECT_EQ(h.Width, 24);
    EXPECT_EQ(h.Height, 24);
    EXPECT_EQ(h.BitCount, 4);
  }
  // The 8 components of VornComponents and the 3 of VornDATComponents, one file each.
  EXPECT_EQ(files, 11);
  // An icon file is named after the package, a hyphen and the class name in capitals.
  EXPECT_TRUE(fs::exists(dir.Path("icons/VornDATComponents-TUNITPROCESSOR.bmp")));
  EXPECT_TRUE(fs::exists(dir.Path("icons/VornComponents-THARVESTDATAPROCESSOR.bmp")));
}

// A folder the icons cannot go into is said in a sentence of vorn's, naming it and why.
TEST(CliPackages, PaletteIconsIntoAnImpossibleFolderSaySo) {
  ScratchDir dir;
  WriteFile(dir.Path("afile"), "x");
  // Two ways to fail: the target itself is a regular file, or its parent is one.
  for (const char* where : {"afile", "afile/icons"}) {
    SCOPED_TRACE(where);
    const RunResult r = Vorn({"palette", "--icons", where}, dir.Dir());
    EXPECT_EQ(r.exit_code, 2);
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // message begins with this text.
    EXPECT_EQ(
        r.err.rfind(std::string("vorn: error: cannot write the icons into '") + where + "': ", 0),
        0u)
        << r.err;
    // The text of a std::filesystem exception usually opens with this word; its absence shows that
    // the raw exception text was not passed on.
    EXPECT_EQ(r.err.find("filesystem"), std::string::npos) << r.err;
  }
}

// Two runs per step: a file exported through one package imports through the other, and both
// write it back alike.
TEST(CliPackages, FilesCrossBetweenThePackagesThroughTheCommand) {
  for (const auto& [kind, example] :
       {std::pair{"strbuild", "STRBUILD.DAT"}, std::pair{"tech", "TECH.DAT"},
        std::pair{"unit", "UNIT.DAT"}}) {
    SCOPED_TRACE(kind);
    ScratchDir dir;
    WriteFile(dir.Path("a.dat"), vorn::test::ExampleFile(example));
    const std::string second = "--package=VornDATComponents";
    // Each import goes to a database of its own, so what a later export writes can only have come
    // through the DAT file before it. The steps without the option use the default package, those
    // with it the second one.
    const std::vector<std::vector<std::string>> steps = {
        {"import", kind, "a.dat", "--db", "one.sqlite"},
        {"export", kind, "a.dat", "--db", "one.sqlite"},
        {"import", kind, "a.dat", "--db", "two.sqlite", second},
        {"export", kind, "b.dat", "--db", "two.sqlite", second},
        {"import", kind, "b.dat", "--db", "three.sqlite"},
        {"export", kind, "c.dat", "--db", "three.sqlite"},
    };
    for (const auto& step : steps) {
      const RunResult r = Vorn(step, dir.Dir());
      // Fatal, since each step reads what the one before it wrote.
      ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    // Read after the second step, so this is the file as the default package's export left it.
    // b.dat was written by the other package, and c.dat by the default one again from b.dat.
    const std::string a = ReadFile(dir.Path("a.dat"));
    EXPECT_EQ(ReadFile(dir.Path("b.dat")), a);
    EXPECT_EQ(ReadFile(dir.Path("c.dat")), a);
  }
}

// The folder vorn runs in is a modder's game folder, which may hold any file: a library there
// named as one vorn needs is never loaded in place of the system's.
TEST(CliPackages, LibrariesInTheCurrentFolderAreNotLoaded) {
  ScratchDir dir;
  for (const char* name : {"libstdc++.so.6", "libgcc_s.so.1", "libsqlite3.so.0", "libz.so.1"})
    fs::copy_file(VORN_DECOY, dir.Path(name));
  WriteFile(dir.Path("UNIT.DAT"), vorn::test::ExampleFile("UNIT.DAT"));
  // The decoy creates the file named by VORN_DECOY_MARK when it is loaded, so a missing file means
  // that no decoy was loaded.
  const std::string mark = dir.Path("loaded");
  const RunResult r = vorn::test::RunVornWithEnv({"import", "unit", "UNIT.DAT", "-q"}, dir.Dir(),
                                                 "VORN_DECOY_MARK", mark);
  // The import has to succeed as well; a run that stopped early could leave no mark for another
  // reason.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(mark));
}

// Four folders, each failing in its own way: no package at all, a file of zero bytes, a loadable
// library that is no package, and only the first of the two packages.
TEST(CliPackages, AMissingOrBrokenPackageIsAOneLineError) {
  ScratchDir dir;
  fs::create_directories(dir.Path("empty"));
  fs::create_directories(dir.Path("broken"));
  WriteFile(dir.Path("broken/VornComponents.so"), "");
  fs::create_directories(dir.Path("decoy"));
  fs::copy_file(VORN_DECOY, dir.Path("decoy/VornComponents.so"));
  fs::create_directories(dir.Path("half"));
  fs::copy_file(kBin / "VornComponents.so", dir.Path("half/VornComponents.so"));
  WriteFile(dir.Path("SB.DAT"), vorn::test::ExampleFile("STRBUILD.DAT"));

  struct Case {
    std::vector<std::string> args;
    std::string error_start;
  };
  // Folders given relative to the current directory still appear as full paths in the message. The
  // option is tried both after the command and before it. In the last case the first package is
  // present, so the error names the second.
  const Case cases[] = {
      {{"import", "strbuild", "SB.DAT", "--package-dir", "empty"},
       "vorn: error: cannot load package " + dir.Path("empty/VornComponents.so") + ": "},
      {{"--package-dir", dir.Path("broken"), "export", "strbuild", "OUT.DAT"},
       "vorn: error: cannot load package " + dir.Path("broken/VornComponents.so") + ": "},
      {{"palette", "--package-dir", "decoy"},
       "vorn: error: " + dir.Path("decoy/VornComponents.so") + " is not a component package"},
      {{"palette", "--package-dir", "half"},
       "vorn: error: cannot load package " + dir.Path("half/VornDATComponents.so") + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const RunResult r = Vorn(c.args, dir.Dir());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.substr(0, c.error_start.size()), c.error_start) << r.err;
    // Exactly one newline, so the reason after the checked beginning must not spill onto a second
    // line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The packages fail before the import creates its default database or the export its file.
  EXPECT_FALSE(fs::exists(dir.Path("vorn.sqlite")));
  EXPECT_FALSE(fs::exists(dir.Path("OUT.DAT")));
}

// An error the package itself raises lives in the package: vorn reports it before unloading.
TEST(CliPackages, AnErrorRaisedInsideAPackageIsReported) {
  ScratchDir dir;
  // The word town stands on the third line, after the header and the opening brace, which gives
  // the 3 in the expected message.
  WriteFile(dir.Path("P.DAT"), vorn::test::CrLf({"/ h", "{", "   town \"Ur\"", "}"}));
  const RunResult r = Vorn({"import", "production", "P.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.rfind("vorn: error: P.DAT:3: 'town' is not the city keyword", 0), 0u) << r.err;
}

// vorn takes its packages from beside itself by absolute path: libraries of the same names in
// the current directory or on LD_LIBRARY_PATH are never picked up.
TEST(CliPackages, PackagesComeFromBesideTheExecutableNeverFromASearch) {
  ScratchDir dir;
  CopyVorn(dir.Dir() / "app");
  // The decoys lie in the current directory, which is also the library search path, while the real
  // packages lie beside the copied executable. Any lookup by bare name would therefore find a
  // decoy.
  const fs::path work = dir.Dir() / "work";
  fs::create_directories(work);
  for (const char* name : {"VornComponents.so", "VornDATComponents.so"})
    fs::copy_file(VORN_DECOY, work / name);
  const std::string mark = (work / "loaded").string();
  const std::map<std::string, std::string> env{{"LD_LIBRARY_PATH", work.string()},
                                               {"VORN_DECOY_MARK", mark}};
  const std::string vorn = (dir.Dir() / "app/vorn").string();

  RunResult r = RunBinary(vorn, {"palette"}, work.string(), env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("  file:        " + (dir.Dir() / "app/VornDATComponents.so").string()),
            std::string::npos)
      << r.out;
  WriteFile((work / "SB.DAT").string(), vorn::test::ExampleFile("STRBUILD.DAT"));
  r = RunBinary(vorn, {"import", "strbuild", "SB.DAT"}, work.string(), env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // This has to be checked before the last run, which loads a decoy on purpose and creates the
  // mark.
  EXPECT_FALSE(fs::exists(mark)) << "a library from the search path was loaded";

  // Only a directory named on the command line is used instead, made absolute.
  r = RunBinary(vorn, {"palette", "--package-dir", "."}, work.string(), env);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "vorn: error: " + (work / "VornComponents.so").string() +
                       " is not a component package: it does not export Initialize, Finalize "
                       "and GetPackageInfoTable\n");
  // Shows that the decoy does leave its mark when loaded, which gives the earlier check for its
  // absence its meaning.
  EXPECT_TRUE(fs::exists(mark));
}

TEST(CliPackages, PaletteShowsALanguageModulesDescription) {
  ScratchDir dir;
  // Works on a copy, so that the language modules can be put beside the packages without touching
  // the build directory.
  CopyVorn(dir.Dir());
  WriteFile(
      dir.Path("VornDATComponents.de.res"),
      "vorn-resources 1\npackage VornDATComponents\ndescription Komponenten für DAT-Dateien\n");
  // The wrong package name is on the second line of the module, hence the 2 in the warning below.
  WriteFile(dir.Path("VornComponents.de.res"), "vorn-resources 1\npackage Wrong\n");
  // The locale de_DE.UTF-8 selects the modules with de in their names.
  const RunResult r =
      RunBinary(dir.Path("vorn"), {"palette"}, dir.Dir(), {{"LC_ALL", "de_DE.UTF-8"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Both lines are matched as one string, so the translated description must directly follow the
  // module it came from.
  EXPECT_NE(r.out.find("  resources:   " + dir.Path("VornDATComponents.de.res") +
                       "\n  description: Komponenten für DAT-Dateien\n"),
            std::string::npos)
      << r.out;
  // A module that does not belong to its package is ignored with a warning, nothing more.
  EXPECT_EQ(r.err, dir.Path("VornComponents.de.res") +
                       ":2: the module is for package 'Wrong', not 'VornComponents'; the "
                       "package uses its own resources\n");
  // VornComponents falls back to its own resources, which have no description.
  EXPECT_NE(r.out.find("  description: (none)"), std::string::npos);
}

}  // namespace
