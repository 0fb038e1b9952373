// Putting a project's finished files in place: what can be told before a rename refuses before
// any, and a rename that fails even so names what was replaced and what was not.
#include "host/export_target.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    files.push_back({dir.Path(std::string(name) + ".vorn-new"), dir.Path(name), name});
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
            "files); B.DAT and the 1 file after it kept their old content: fix what keeps B.DAT "
            "from being replaced and run the export again");
  EXPECT_EQ(ReadFile(dir.Path("A.DAT")), "new");
  EXPECT_EQ(ReadFile(dir.Path("B.DAT")), "old");
  EXPECT_EQ(ReadFile(dir.Path("C.DAT")), "old");
  EXPECT_FALSE(fs::exists(files[2].from));
}

}  // namespace
