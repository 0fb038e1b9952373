// Putting a project's finished files in place: what can be told before a rename refuses before
// any, a rename that fails even so names what was replaced and what was not, and a target that
// is no longer the file the export first saw is kept.
#include "host/export_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/commands.h"
#include "host/errors.h"
#include "platform/os/path.h"
#include "platform/os/process.h"
#include "tests/host_call.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using vorn::host::HostError;
using vorn::host::Replacement;
using vorn::test::ReadFile;
using vorn::test::ReplaceFirst;
using vorn::test::ScopedEnv;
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
    EXPECT_EQ(ReadFile(dir.Path(".vorn-lock")), std::to_string(vorn::os::ProcessId()) + "\n");
    std::string error = "(no error)";
    try {
      const vorn::host::ExportLock second(folder, 100);
    } catch (const HostError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "another vorn (process " + std::to_string(vorn::os::ProcessId()) +
                         ") is exporting files of " + folder +
                         ", and vorn gave up after waiting 1 second; nothing was written. Run "
                         "the export again when it is done");
  }
  EXPECT_FALSE(fs::exists(dir.Path(".vorn-lock")));
  const vorn::host::ExportLock again(folder, 100);
}

}  // namespace

namespace {

namespace host = vorn::host;
using vorn::test::Call;
using vorn::test::ExampleText;
using vorn::test::OneFile;
using vorn::test::RunResult;
using vorn::test::RunVorn;

// What an export over an existing file does, by what the file holds. The table target is bound
// to TARGET.DAT; every other file is new to it, and is replaced only when it reads as a target
// file (or as one of the kinds it could be, or is empty).
TEST(ExportOver, AFileNotBoundToTheTableIsReplacedOnlyWhenItIsOfTheKind) {
  struct Case {
    const char* name;
    const char* file;     // the target's name in the folder
    std::string content;  // what it holds before, when it exists
    bool exists;
    bool force;
    const char* error;   // the start of the refusal's message; empty: replaced
    const char* reason;  // the refusal's reason
  };
  const std::string target = ExampleText("TARGET.DAT");
  const std::string another_target = ReplaceFirst(target, "Hollin Keep", "Hollin Gate");
  const Case cases[] = {
      {"a target file never synchronised", "OTHER.DAT", another_target, true, false, "", ""},
      {"numbers alone, which target may read", "DAMAGE.DAT", ExampleText("DAMAGE.DAT"), true, false,
       "", ""},
      {"an empty file", "EMPTY.DAT", "", true, false, "", ""},
      {"a body without records", "BARE.DAT", "/ nothing yet\r\n{\r\n}\r\n", true, false, "", ""},
      {"a new file", "NEW.DAT", "", false, false, "", ""},
      {"the bound file", "TARGET.DAT", target, true, false, "", ""},
      {"another kind's file", "STRBUILD.DAT", ExampleText("STRBUILD.DAT"), true, false,
       "STRBUILD.DAT looks like a strbuild file, not target; nothing was written. Export it as "
       "`vorn export strbuild STRBUILD.DAT`",
       "looks like a strbuild file"},
      {"another kind's file, forced", "STRBUILD.DAT", ExampleText("STRBUILD.DAT"), true, true, "",
       ""},
      {"a script", "run.sh", "#!/bin/sh\necho hello\n", true, false,
       "run.sh is no DAT file (no line begins with \"{\"), so it is no target file; nothing was "
       "written",
       "no line begins with \"{\""},
      {"a text of no kind", "notes.txt", "{ my notes\r\nbuy milk\r\n}\r\n", true, false,
       "notes.txt has a body of no kind vorn knows", "a body of no kind vorn knows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir.Path("TARGET.DAT"), target);
    ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("target", "TARGET.DAT")).Done());
    if (c.exists) WriteFile(dir.Path(c.file), c.content);
    host::FileRequest r = OneFile("target", c.file);
    r.force = c.force;
    const auto done = Call(dir.Dir(), &host::Export, r);
    if (*c.error == '\0') {
      EXPECT_TRUE(done.Done()) << done.message;
      EXPECT_EQ(ReadFile(dir.Path(c.file)), target);
    } else {
      EXPECT_EQ(done.error, host::ErrorClass::kRefused);
      EXPECT_EQ(done.message.rfind(c.error, 0), 0u) << done.message;
      EXPECT_EQ(done.facts.reason, c.reason);
      EXPECT_EQ(done.file, c.file);
      EXPECT_EQ(ReadFile(dir.Path(c.file)), c.content);
      EXPECT_EQ(vorn::test::StagedBeside(dir.Path(c.file)), std::vector<std::string>{});
    }
    // The table stays bound to its own file whatever was written elsewhere.
    const auto status = Call(dir.Dir(), &host::Status, OneFile("target", "TARGET.DAT"));
    ASSERT_TRUE(status.Done()) << status.message;
    EXPECT_EQ(status.result->at(0).state, host::SyncState::kInSync);
  }
}

// Standard output and a pipe are written into as they are, whatever was there; "-" is the command
// line's name for standard output, so vorn itself is run for it.
TEST(ExportOver, StandardOutputAndAPipeAreWrittenInto) {
  ScratchDir dir;
  const std::string target = ExampleText("TARGET.DAT");
  WriteFile(dir.Path("TARGET.DAT"), target);
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("target", "TARGET.DAT")).Done());
  const RunResult r = RunVorn({"export", "target", "-"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, target);

  VORN_POSIX_ONLY("a FIFO");
  ASSERT_TRUE(vorn::test::MakeFifo(dir.Path("pipe")));
  std::string read;
  std::thread reader([&] { read = ReadFile(dir.Path("pipe")); });
  const auto done = Call(dir.Dir(), &host::Export, OneFile("target", "pipe"));
  reader.join();
  EXPECT_TRUE(done.Done()) << done.message;
  EXPECT_EQ(read, target);
}

// A link that leads nowhere is neither replaced by a file nor written through: the one-file and
// the project export refuse it, naming where it points, and the link stays as it was.
TEST(ExportOver, ALinkToNothingIsRefusedAndKept) {
  VORN_POSIX_ONLY("symbolic links");
  ScratchDir dir;
  WriteFile(dir.Path("TARGET.DAT"), ExampleText("TARGET.DAT"));
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("target", "TARGET.DAT")).Done());
  fs::create_symlink("gone/TARGET.DAT", dir.Path("LINK.DAT"));
  const auto one = Call(dir.Dir(), &host::Export, OneFile("target", "LINK.DAT"));
  EXPECT_EQ(one.error, host::ErrorClass::kRefused);
  EXPECT_EQ(one.facts.value, "gone/TARGET.DAT");
  EXPECT_NE(one.message.find("LINK.DAT is a link to 'gone/TARGET.DAT', which does not exist; vorn "
                             "does not replace the link"),
            std::string::npos)
      << one.message;

  // The bound file itself turned into a dangling link, in a project.
  WriteFile(dir.Path("vorn.toml"), "[[file]]\npath = \"TARGET.DAT\"\nkind = \"target\"\n");
  fs::remove(dir.Path("TARGET.DAT"));
  fs::create_symlink("gone/TARGET.DAT", dir.Path("TARGET.DAT"));
  const auto all = Call(dir.Dir(), &host::ExportProject, host::ProjectRequest());
  EXPECT_EQ(all.error, host::ErrorClass::kRefused);
  EXPECT_NE(all.message.find("TARGET.DAT is a link to 'gone/TARGET.DAT', which does not exist"),
            std::string::npos)
      << all.message;
  for (const char* name : {"LINK.DAT", "TARGET.DAT"}) {
    EXPECT_TRUE(fs::is_symlink(dir.Path(name))) << name;
    EXPECT_EQ(fs::read_symlink(dir.Path(name)), "gone/TARGET.DAT");
  }
  EXPECT_FALSE(fs::exists(dir.Path("gone")));
}

// A view's export writes its rows in the view's own order and takes the header and trailer kept
// for the table it reads; a view over two tables has none to take.
TEST(ExportOver, AViewKeepsItsOrderAndItsTablesHeaderAndTrailer) {
  ScratchDir dir;
  const std::string original = ExampleText("STRBUILD.DAT");
  WriteFile(dir.Path("SB.DAT"), original);
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("strbuild", "SB.DAT")).Done());
  vorn::test::Sql(dir.Path("vorn.sqlite"),
                  "CREATE VIEW backwards AS SELECT * FROM strbuild ORDER BY ID DESC;"
                  "CREATE TABLE other (x);"
                  "CREATE VIEW joined AS SELECT strbuild.* FROM strbuild, other ORDER BY ID DESC");
  vorn::test::Sql(dir.Path("vorn.sqlite"), "INSERT INTO other VALUES (1)");
  host::FileRequest back = OneFile("strbuild", "BACK.DAT");
  back.table = "backwards";
  auto r = Call(dir.Dir(), &host::Export, back);
  ASSERT_TRUE(r.Done()) << r.message;
  // The original's record lines, last first, between its own header and trailer.
  std::vector<std::string> lines;
  std::string line;
  for (std::istringstream in(original); std::getline(in, line);) lines.push_back(line + "\n");
  const auto open = std::find(lines.begin(), lines.end(), "{\r\n");
  const auto close = std::find(lines.begin(), lines.end(), "}\r\n");
  ASSERT_TRUE(open != lines.end() && close != lines.end());
  std::reverse(open + 1, close);
  std::string expected;
  for (const std::string& l : lines) expected += l;
  EXPECT_EQ(ReadFile(dir.Path("BACK.DAT")), expected);

  host::FileRequest joined = OneFile("strbuild", "JOINED.DAT");
  joined.table = "joined";
  r = Call(dir.Dir(), &host::Export, joined);
  ASSERT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(ReadFile(dir.Path("JOINED.DAT")).rfind("{\r\n", 0), 0u);
}

// The text for the standard output, a pipe or a device, and the one `vorn check` reads back, wait
// in a scratch file of the temporary folder, not in memory; none is left there afterwards, and
// what arrives is the whole proven text. "-" is the command line's name for standard output, so
// vorn itself is run for it.
TEST(ScratchText, StandardOutputAndCheckLeaveNothingInTheTemporaryFolder) {
  ScratchDir dir, tmp;
  const std::string text = ExampleText("UNIT.DAT");
  WriteFile(dir.Path("UNIT.DAT"), text);
  const std::string tmp_dir = vorn::os::Utf8Path(tmp.Dir());
  const std::string variable = vorn::test::TemporaryFolderVariable();
  const ScopedEnv in_tmp(variable.c_str(), tmp_dir);
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("unit", "UNIT.DAT")).Done());
  EXPECT_TRUE(Call(dir.Dir(), &host::Export, OneFile("unit", vorn::test::NullDevice())).Done());
  auto check = Call(dir.Dir(), &host::Check, OneFile("unit"));
  ASSERT_TRUE(check.Done()) << check.message;
  EXPECT_TRUE(check.result->Clean());
  const RunResult out = RunVorn({"export", "unit", "-"}, dir.Dir());
  EXPECT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out, text);
  vorn::test::Sql(dir.Path("vorn.sqlite"), "UPDATE unit SET MoveT = 'Wh eel' WHERE ID = 1");
  EXPECT_EQ(Call(dir.Dir(), &host::Export, OneFile("unit", vorn::test::NullDevice())).error,
            host::ErrorClass::kRefused);
  check = Call(dir.Dir(), &host::Check, OneFile("unit"));
  ASSERT_TRUE(check.Done()) << check.message;
  EXPECT_FALSE(check.result->differences.empty());
  EXPECT_EQ(RunVorn({"export", "unit", "-"}, dir.Dir()).exit_code, 2);
  EXPECT_TRUE(fs::is_empty(tmp.Dir()));
}

}  // namespace
