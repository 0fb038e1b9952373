// Putting a project's finished files in place: what can be told before a rename refuses before
// any, a rename that fails even so names what was replaced and what was not, and a target that
// is no longer the file the export first saw is kept.
#include "host/export_target.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

#include "host/errors.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using vorn::host::HostError;
using vorn::host::Replacement;
using vorn::test::ReadFile;
using vorn::test::ScratchDir;
using vorn::test::WriteFile;

// Three old files and three finished ones beside them.
std::vector<Replacement> ThreeFiles(const ScratchDir& dir) {
  std::vector<Replacement> files;
  for (const char* name : {"A.DAT", "B.DAT", "C.DAT"}) {
    WriteFile(dir.Path(name), "old");
    WriteFile(dir.Path(std::string(name) + ".vorn-new"), "new");
    files.push_back({dir.Path(std::string(name) + ".vorn-new"), dir.Path(name), name,
                     vorn::host::ObserveTarget(dir.Path(name))});
  }
  return files;
}

std::string ErrorOf(const std::vector<Replacement>& files) {
  try {
    vorn::host::ReplaceAll(files);
  } catch (const HostError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ReplaceAll, ADirectoryInTheWayIsRefusedBeforeAnyRename) {
  ScratchDir dir;
  std::vector<Replacement> files = ThreeFiles(dir);
  fs::remove(dir.Path("C.DAT"));
  fs::create_directories(dir.Dir() / "C.DAT" / "inside");
  EXPECT_EQ(ErrorOf(files), "cannot replace C.DAT: it is a directory; name the DAT file to write");
  EXPECT_EQ(ReadFile(dir.Path("A.DAT")), "old");
  EXPECT_EQ(ReadFile(dir.Path("B.DAT")), "old");
  for (const Replacement& f : files) EXPECT_FALSE(fs::exists(f.from)) << f.from;
}

TEST(ReplaceAll, ARenameThatFailsNamesWhatWasReplacedAndWhatWasNot) {
  ScratchDir dir;
  std::vector<Replacement> files = ThreeFiles(dir);
  fs::remove(files[1].from);  // the rename of B fails as one failing for any other reason would
  EXPECT_EQ(ErrorOf(files),
            "cannot replace B.DAT: No such file or directory; already replaced: A.DAT (1 of 3 "
            "files); B.DAT and the 1 file after it kept their content: fix what keeps B.DAT "
            "from being replaced and run the export again");
  EXPECT_EQ(ReadFile(dir.Path("A.DAT")), "new");
  EXPECT_EQ(ReadFile(dir.Path("B.DAT")), "old");
  EXPECT_EQ(ReadFile(dir.Path("C.DAT")), "old");
  EXPECT_FALSE(fs::exists(files[2].from));
}

// What another program does to B.DAT between the export's first look and the replacement: A.DAT
// is replaced, B.DAT keeps what the other program left there, and nothing is left beside it.
TEST(ReplaceAll, ATargetThatChangedSinceTheFirstLookIsKept) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
    const char* kept;  // B.DAT afterwards; nullptr: no file
  };
  const Case cases[] = {
      {"written in place, same size", [](const std::string& p) { WriteFile(p, "edi"); }, "edi"},
      {"saved by an editor (a new file renamed over it)",
       [](const std::string& p) {
         WriteFile(p + "~", "edited");
         fs::rename(p + "~", p);
       },
       "edited"},
      {"deleted", [](const std::string& p) { fs::remove(p); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::vector<Replacement> files = ThreeFiles(dir);
    c.change(dir.Path("B.DAT"));
    const std::string error = ErrorOf(files);
    EXPECT_EQ(error.rfind("cannot replace B.DAT: it changed while vorn exported it", 0), 0u)
        << error;
    EXPECT_NE(error.find("already replaced: A.DAT (1 of 3 files)"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(dir.Path("A.DAT")), "new");
    if (c.kept != nullptr)
      EXPECT_EQ(ReadFile(dir.Path("B.DAT")), c.kept);
    else
      EXPECT_FALSE(fs::exists(dir.Path("B.DAT")));
    EXPECT_EQ(ReadFile(dir.Path("C.DAT")), "old");
    for (const Replacement& f : files) EXPECT_FALSE(fs::exists(f.from)) << f.from;
  }
}

// A file that was not there at the first look is written only while it still is not.
TEST(ReplaceAll, ANewTargetIsNotWrittenOverOneThatAppeared) {
  ScratchDir dir;
  WriteFile(dir.Path("N.DAT.new"), "new");
  const std::vector<Replacement> files = {{dir.Path("N.DAT.new"), dir.Path("N.DAT"), "N.DAT",
                                           vorn::host::ObserveTarget(dir.Path("N.DAT"))}};
  WriteFile(dir.Path("N.DAT"), "someone else's");
  EXPECT_EQ(ErrorOf(files).rfind("cannot replace N.DAT: it changed while vorn exported it", 0), 0u);
  EXPECT_EQ(ReadFile(dir.Path("N.DAT")), "someone else's");
  fs::remove(dir.Path("N.DAT"));
  WriteFile(dir.Path("N.DAT.new"), "new");
  EXPECT_EQ(ErrorOf(files), "(no error)");
  EXPECT_EQ(ReadFile(dir.Path("N.DAT")), "new");
}

}  // namespace

namespace {

// Exports of one folder's files take turns: a second one waits, and is told which process holds
// the folder when it waits in vain; the lock file goes with its holder.
TEST(ExportLock, ASecondExportWaitsAndIsToldWhoHoldsTheFolder) {
  ScratchDir dir;
  const std::string folder = dir.Dir().string();
  {
    const vorn::host::ExportLock first(folder);
    EXPECT_EQ(ReadFile(dir.Path(".vorn-lock")), std::to_string(::getpid()) + "\n");
    std::string error = "(no error)";
    try {
      const vorn::host::ExportLock second(folder, 100);
    } catch (const HostError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "another vorn (process " + std::to_string(::getpid()) +
                         ") is exporting files of " + folder +
                         ", and vorn gave up after waiting 1 second; nothing was written. Run "
                         "the export again when it is done");
  }
  EXPECT_FALSE(fs::exists(dir.Path(".vorn-lock")));
  const vorn::host::ExportLock again(folder, 100);
}

}  // namespace

// The text for the standard output, a pipe or a device, and the one `vorn check` reads back, wait
// in a scratch file of the temporary folder, not in memory; none is left there afterwards, and
// what arrives is the whole proven text.
TEST(ScratchText, StandardOutputAndCheckLeaveNothingInTheTemporaryFolder) {
  VORN_NEEDS_EXECUTABLE();
  ScratchDir dir, tmp;
  const std::string text = vorn::test::ExampleText("UNIT.DAT");
  WriteFile(dir.Path("UNIT.DAT"), text);
  const std::string tmp_dir = tmp.Dir().string();
  auto in_tmp = [&](const std::vector<std::string>& args) {
    return vorn::test::RunVorn(args, dir.Dir(), [&] { ::setenv("TMPDIR", tmp_dir.c_str(), 1); });
  };
  ASSERT_EQ(in_tmp({"import", "unit", "UNIT.DAT"}).exit_code, 0);
  const auto out = in_tmp({"export", "unit", "-"});
  EXPECT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out, text);
  EXPECT_EQ(in_tmp({"export", "unit", "/dev/null"}).exit_code, 0);
  EXPECT_EQ(in_tmp({"check", "unit"}).exit_code, 0);
  vorn::test::Sql(dir.Path("vorn.sqlite"), "UPDATE unit SET MoveT = 'Wh eel' WHERE ID = 1");
  EXPECT_EQ(in_tmp({"export", "unit", "-"}).exit_code, 2);
  EXPECT_EQ(in_tmp({"check", "unit"}).exit_code, 1);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Dir()));
}
