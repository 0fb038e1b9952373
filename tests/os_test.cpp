// The operating system layer: paths, files and their facts, replacing files, locks, libraries,
// code pages and the process, on POSIX and on Windows alike; the cases where the two differ say
// which system they are for.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/code_page.h"
#include "platform/os/console.h"
#include "platform/os/file.h"
#include "platform/os/library.h"
#include "platform/os/path.h"
#include "platform/os/process.h"
#include "platform/sysutils.h"
#include "platform/text_file.h"
#include "tests/test_support.h"

namespace {

using namespace vorn;
using test::OnWindows;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

std::string ReadAll(const std::string& path) {
  os::File f = os::File::Open(path, os::File::Access::kRead);
  std::string out;
  char buf[4096];
  while (const size_t n = f.Read(buf, sizeof buf)) out.append(buf, n);
  return out;
}

TEST(OsPath, AbsoluteFolderAndNamesAsTheSystemSpellsThem) {
  struct Case {
    const char* path;
    bool absolute;
    const char* folder;
  };
  const Case posix[] = {{"/a/b.dat", true, "/a"},
                        {"/b.dat", true, "/"},
                        {"a/b.dat", false, "a"},
                        {"b.dat", false, "."},
                        {"C:\\x", false, "."}};
  const Case windows[] = {{"C:\\Games\\UNIT.DAT", true, "C:\\Games"},
                          {"C:/Games/UNIT.DAT", true, "C:/Games"},
                          {"C:\\UNIT.DAT", true, "C:\\"},
                          {"\\\\server\\share\\UNIT.DAT", true, "\\\\server\\share"},
                          {"Games\\UNIT.DAT", false, "Games"},
                          {"\\Games\\UNIT.DAT", false, "\\Games"},
                          {"UNIT.DAT", false, "."}};
  for (const Case& c :
       OnWindows() ? std::span<const Case>(windows) : std::span<const Case>(posix)) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(os::IsAbsolutePath(c.path), c.absolute);
    EXPECT_EQ(os::FolderOf(c.path), c.folder);
  }
  EXPECT_TRUE(os::IsAbsolutePath(os::AbsolutePath("x.dat")));
  // Windows names compare without regard to letter case; POSIX names are bytes.
  EXPECT_EQ(os::SameFileName("UNIT.DAT", "unit.dat"), OnWindows());
  EXPECT_EQ(os::SameFileName("Ärger.dat", "ärger.dat"), OnWindows());
  EXPECT_FALSE(os::SameFileName("UNIT.DAT", "UNIT.DA"));
}

TEST(OsFile, WritesReadsAndTellsTheFactsOfAFile) {
  ScratchDir dir;
  const std::string path = dir.Path("f.dat");
  EXPECT_FALSE(os::FactsOf(path));
  const std::string bytes = std::string("a\r\nb\0c", 6) + std::string(100000, 'x');
  {
    os::File f = os::File::CreateNew(path);
    f.Write(bytes);
    f.Sync();
    EXPECT_EQ(f.Facts().size, static_cast<std::int64_t>(bytes.size()));
    f.Close();
  }
  EXPECT_EQ(ReadAll(path), bytes);
  const auto facts = os::FactsOf(path);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->kind, os::FileKind::kRegular);
  EXPECT_EQ(facts->size, static_cast<std::int64_t>(bytes.size()));
  EXPECT_GT(facts->modified_ns, 0);
  EXPECT_EQ(facts->links, 1u);
  EXPECT_FALSE(facts->read_only);
  EXPECT_TRUE(FileExists(path));
  const auto folder = os::FactsOf(dir.Dir().string());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->kind, os::FileKind::kDirectory);
  EXPECT_FALSE(FileExists(dir.Dir().string()));

  // A taken name is refused and left as it was.
  try {
    os::File::CreateNew(path);
    FAIL() << "no error";
  } catch (const os::EOsError& e) {
    EXPECT_EQ(e.Code(), os::Errc::kExists);
    EXPECT_EQ(std::string(e.what()), "cannot create '" + path + "': " + e.Reason());
  }
  EXPECT_EQ(ReadAll(path), bytes);
  try {
    os::File::Open(dir.Path("missing"), os::File::Access::kRead);
    FAIL() << "no error";
  } catch (const os::EOsError& e) {
    EXPECT_EQ(e.Code(), os::Errc::kNotFound);
  }
}

TEST(OsFile, SameFileSeesOneFileUnderTwoSpellings) {
  ScratchDir dir;
  WriteFile(dir.Path("UNIT.DAT"), "x");
  WriteFile(dir.Path("other.dat"), "x");
  EXPECT_TRUE(os::SameFile(dir.Path("UNIT.DAT"), dir.Path("./UNIT.DAT")));
  EXPECT_FALSE(os::SameFile(dir.Path("UNIT.DAT"), dir.Path("other.dat")));
  EXPECT_FALSE(os::SameFile(dir.Path("UNIT.DAT"), dir.Path("missing.dat")));
  // On Windows the name in another letter case is the same file; on POSIX it is no file.
  EXPECT_EQ(os::SameFile(dir.Path("UNIT.DAT"), dir.Path("unit.dat")), OnWindows());
}

TEST(OsFile, RenamingWithoutReplacingLeavesATakenNameAlone) {
  ScratchDir dir;
  WriteFile(dir.Path("new"), "new");
  WriteFile(dir.Path("taken"), "old");
  EXPECT_FALSE(os::RenameNoReplace(dir.Path("new"), dir.Path("taken")));
  EXPECT_EQ(ReadFile(dir.Path("taken")), "old");
  EXPECT_EQ(ReadFile(dir.Path("new")), "new");
  EXPECT_TRUE(os::RenameNoReplace(dir.Path("new"), dir.Path("free")));
  EXPECT_EQ(ReadFile(dir.Path("free")), "new");
  EXPECT_FALSE(os::FactsOf(dir.Path("new")));
}

// The replace happens only while the target is the file that was checked; otherwise both files
// stay as they were.
TEST(OsFile, ReplaceIfUnchangedReplacesOnlyTheExpectedFile) {
  ScratchDir dir;
  const std::string target = dir.Path("UNIT.DAT"), source = dir.Path("UNIT.DAT.new");
  WriteFile(target, "checked");
  const auto checked = os::FactsOf(target);
  ASSERT_TRUE(checked);

  // Another program rewrote it meanwhile (same size, so only the identity or times tell).
  os::RemoveFile(target);
  WriteFile(target, "changed");
  WriteFile(source, "mine");
  EXPECT_FALSE(os::ReplaceIfUnchanged(source, target, checked));
  EXPECT_EQ(ReadFile(target), "changed");
  EXPECT_EQ(ReadFile(source), "mine");

  // Expected to be absent, but it is there.
  EXPECT_FALSE(os::ReplaceIfUnchanged(source, target, std::nullopt));
  EXPECT_EQ(ReadFile(target), "changed");

  const auto now = os::FactsOf(target);
  EXPECT_TRUE(os::ReplaceIfUnchanged(source, target, now));
  EXPECT_EQ(ReadFile(target), "mine");
  EXPECT_FALSE(os::FactsOf(source));

  // Expected to be absent, and it is.
  WriteFile(source, "first");
  EXPECT_TRUE(os::ReplaceIfUnchanged(source, dir.Path("NEW.DAT"), std::nullopt));
  EXPECT_EQ(ReadFile(dir.Path("NEW.DAT")), "first");
}

// A writer's temporary file: what a killed writer left is taken over and emptied, and a second
// writer of the same name waits until the first has put its file in place.
TEST(OsFile, TemporaryFilesAreTakenOverAndTakenInTurns) {
  ScratchDir dir;
  const std::string target = dir.Path("UNIT.DAT"), temp = target + ".vorn-tmp";
  WriteFile(temp, "left by a killed writer");
  os::File first = os::File::OpenTemporary(temp);
  EXPECT_EQ(first.Facts().size, 0);
  first.Write("first");

  std::string second_saw, second_error;
  std::thread second([&] {
    try {
      os::File f = os::File::OpenTemporary(temp);
      second_saw = ReadFile(target);
      f.Write("second");
      f.Sync();
      f.RenameOver(target);
      f.Close();
    } catch (const std::exception& e) {
      second_error = e.what();
    }
  });
  first.Sync();
  first.RenameOver(target);
  first.Close();
  second.join();
  EXPECT_EQ(second_error, "");
  EXPECT_EQ(second_saw, "first");
  EXPECT_EQ(ReadFile(target), "second");
  EXPECT_FALSE(os::FactsOf(temp));
}

TEST(OsFile, CreateBesideGivesEveryCallANameOfItsOwn) {
  ScratchDir dir;
  const std::string target = dir.Path("vorn.sqlite");
  os::File a = os::File::CreateBeside(target, "new");
  os::File b = os::File::CreateBeside(target, "new");
  EXPECT_NE(a.Path(), b.Path());
  EXPECT_EQ(a.Path().rfind(target + ".vorn-new-" + std::to_string(os::ProcessId()) + "-", 0), 0u);
  EXPECT_TRUE(os::FactsOf(a.Path()));
}

TEST(OsFile, ALockIsHeldByOneAtATime) {
  ScratchDir dir;
  const std::string path = dir.Path("run.lock");
  {
    const os::FileLock held = os::FileLock::Acquire(path);
    EXPECT_FALSE(os::FileLock::TryAcquire(path));
  }
  EXPECT_TRUE(os::FileLock::TryAcquire(path));
}

TEST(OsFile, ReadOnlyFilesAreSeenAsSuch) {
  ScratchDir dir;
  const std::string path = dir.Path("UNIT.DAT");
  WriteFile(path, "x");
  EXPECT_TRUE(os::IsWritableFile(path));
  const auto open = os::ProtectionOf(path);
  ASSERT_TRUE(open);
  EXPECT_FALSE(open->read_only || open->immutable || open->append_only);
  os::SetReadOnly(path, true);
  const auto facts = os::FactsOf(path);
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->read_only);
  EXPECT_TRUE(os::ProtectionOf(path)->read_only);
  EXPECT_FALSE(os::IsWritableFile(path));
  os::SetReadOnly(path, false);
  EXPECT_FALSE(os::FactsOf(path)->read_only);
  EXPECT_FALSE(os::ProtectionOf(dir.Dir().string()));
  EXPECT_TRUE(os::IsWritableFolder(dir.Dir().string()));
}

// Names outside ASCII and paths past 260 characters, through the framework's own text files.
TEST(OsFile, NonAsciiNamesAndLongPathsWork) {
  ScratchDir dir;
  const std::string folder = dir.Path(
      "Spiele \xC3\x9C"
      "ber \xE5\x90\x8D\xE5\x89\x8D");
  const std::string deep = folder + "/" + std::string(100, 'd') + "/" + std::string(100, 'e') +
                           "/" + std::string(100, 'f');
  os::CreateFolders(deep);
  const std::string path = deep + "/Einheit \xC3\xA4\xC3\xB6.DAT";
  ASSERT_GT(path.size(), 300u);
  TTextWriter w;
  w.Rewrite(path);
  w.WriteLn("\xC3\xA4 line");
  w.Close();
  EXPECT_TRUE(FileExists(path));
  TTextReader r;
  r.Reset(path);
  std::string line;
  r.ReadLn(line);
  EXPECT_EQ(line, "\xC3\xA4 line");
  EXPECT_TRUE(r.Eof());
  r.Close();
  const auto facts = os::FactsOf(path);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->size, 9);
  EXPECT_TRUE(os::SameFile(path, os::ResolvedPath(path)));
  EXPECT_TRUE(os::RemoveFile(path));
}

// Writes "new" over `path` with the framework's writer and returns the error of its replace, or
// "no error"; the temporary file beside it must be gone either way.
std::string ReplaceError(const std::string& path, os::Errc expected) {
  TTextWriter w;
  w.Rewrite(path);
  w.WriteLn("new");
  std::string what = "no error";
  try {
    w.Close();
  } catch (const os::EOsError& e) {
    EXPECT_EQ(e.Code(), expected);
    what = e.what();
  }
  EXPECT_FALSE(os::FactsOf(TTextWriter::TempPathFor(path)));
  return what;
}

// A file that another program holds open, without letting others delete it (as the game and
// most editors open theirs), cannot be replaced on Windows: the writer says so, naming the file
// and what to do, and leaves it as it was.
TEST(OsFile, AFileHeldOpenByAnotherProgramIsNotReplacedOnWindows) {
  if (!OnWindows()) GTEST_SKIP() << "POSIX replaces a file whatever holds it open";
  ScratchDir dir;
  const std::string path = dir.Path("UNIT.DAT");
  WriteFile(path, "old\r\n");
  std::FILE* held = std::fopen(path.c_str(), "rb");  // shares reading and writing only
  ASSERT_NE(held, nullptr);
  const std::string what = ReplaceError(path, os::Errc::kInUse);
  std::fclose(held);
  EXPECT_EQ(what.rfind("cannot replace '" + path + "': ", 0), 0u) << what;
  EXPECT_NE(what.find("; another program holds it open (the game, an editor): close it there and "
                      "try again"),
            std::string::npos)
      << what;
  EXPECT_EQ(ReadFile(path), "old\r\n");
}

TEST(OsFile, AReadOnlyFileIsNotReplacedOnWindows) {
  if (!OnWindows()) GTEST_SKIP() << "on POSIX the folder's rights decide a replace, not the file's";
  ScratchDir dir;
  const std::string path = dir.Path("UNIT.DAT");
  WriteFile(path, "old\r\n");
  os::SetReadOnly(path, true);
  const std::string what = ReplaceError(path, os::Errc::kAccessDenied);
  os::SetReadOnly(path, false);
  EXPECT_EQ(what.rfind("cannot replace '" + path + "': ", 0), 0u) << what;
  EXPECT_EQ(ReadFile(path), "old\r\n");
}

TEST(OsLibrary, OpensByAbsolutePathOnlyAndFindsWhatHoldsAnAddress) {
  try {
    os::OpenLibrary(std::string("vornplatform") + os::LibrarySuffix());
    FAIL() << "no error";
  } catch (const os::EOsError& e) {
    EXPECT_NE(std::string(e.what()).find("the path must be absolute"), std::string::npos);
  }
  ScratchDir dir;
  const std::string missing = dir.Path(std::string("missing") + os::LibrarySuffix());
  try {
    os::OpenLibrary(missing);
    FAIL() << "no error";
  } catch (const os::EOsError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("cannot load " + missing + ": ", 0), 0u);
    EXPECT_FALSE(e.Reason().empty());
  }
  // The framework library holds its own routines; the test program holds this one.
  const auto platform = os::ImageContaining(reinterpret_cast<const void*>(&os::ProcessId));
  ASSERT_TRUE(platform);
  EXPECT_NE(platform->path.find("vornplatform"), std::string::npos) << platform->path;
  EXPECT_TRUE(os::IsAbsolutePath(platform->path));
  EXPECT_TRUE(os::LibraryIsLoaded(platform->path));
  const auto self = os::ImageContaining(reinterpret_cast<const void*>(&ReadAll));
  ASSERT_TRUE(self);
  EXPECT_NE(self->base, platform->base);
  EXPECT_TRUE(os::SameFile(self->path, os::ExecutablePath()));
}

// The code pages the game's files come in, from the system's tables: the same code point for
// every byte on both systems, the bytes a page leaves undefined coming back as their own value.
TEST(OsCodePage, SingleBytePagesComeFromTheSystemsTables) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, char32_t>> bytes;
  };
  const Case cases[] = {
      {"CP1252", {{0x41, U'A'}, {0x80, U'\u20AC'}, {0x9F, U'\u0178'}, {0xE9, U'\u00E9'}}},
      {"CP1250", {{0x8A, U'\u0160'}, {0xB9, U'\u0105'}}},
      {"IBM437", {{0x80, U'\u00C7'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}}},
      {"IBM850", {{0x9B, U'\u00F8'}, {0xD5, U'\u0131'}}},
      {"ISO-8859-1", {{0x81, U'\u0081'}, {0xE9, U'\u00E9'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<char32_t, 256> table{};
    ASSERT_TRUE(os::SingleByteTable(c.name, table));
    for (int b = 0; b < 0x80; ++b) EXPECT_EQ(table[static_cast<size_t>(b)], char32_t(b)) << b;
    for (const auto& [byte, cp] : c.bytes) EXPECT_EQ(table[static_cast<size_t>(byte)], cp) << byte;
  }
  std::array<char32_t, 256> cp1252{};
  ASSERT_TRUE(os::SingleByteTable("CP1252", cp1252));
  for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    const char32_t cp = cp1252[static_cast<size_t>(b)];
    EXPECT_TRUE(cp == os::kUndefinedByte || cp == char32_t(b)) << b;
  }
  std::array<char32_t, 256> unknown{};
  EXPECT_FALSE(os::SingleByteTable("no-such-page", unknown));
}

// Output that goes to a file or a pipe, not a terminal, gets the UTF-8 bytes themselves (a
// Windows console gets the characters instead, which only a console shows). The capture reads
// its file back as text, so the text holds no CR.
TEST(OsConsole, OutputThatIsNoTerminalGetsTheBytesAsTheyAre) {
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE5\x90\x8D\n" +
      std::string(20000, 'x') + "\n";
  testing::internal::CaptureStdout();
  const bool terminal = os::IsTerminal(os::Stream::kOut);
  const int width = os::TerminalWidth(os::Stream::kOut);
  const bool escapes = os::EnableEscapeSequences(os::Stream::kOut);
  os::WriteOut(os::Stream::kOut, text);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
  EXPECT_FALSE(terminal);
  EXPECT_EQ(width, 0);
  EXPECT_FALSE(escapes);
}

TEST(OsProcess, IdExecutableAndEnvironment) {
  EXPECT_GT(os::ProcessId(), 0);
  const std::string exe = os::ExecutablePath();
  EXPECT_TRUE(os::IsAbsolutePath(exe)) << exe;
  EXPECT_TRUE(FileExists(exe)) << exe;
  const std::string name = "VORN_OS_TEST_VARIABLE";
  const std::string value =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE5\x90\x8D";
  os::SetEnv(name, value);
  EXPECT_EQ(os::GetEnv(name), value);
  os::UnsetEnv(name);
  EXPECT_EQ(os::GetEnv(name), std::nullopt);
}

}  // namespace
