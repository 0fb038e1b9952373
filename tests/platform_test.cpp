// The framework stand-in: conversions, line lists, ownership, text files, messages, the palette.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/classes.h"
#include "platform/component.h"
#include "platform/db/data_set.h"
#include "platform/dialogs.h"
#include "platform/exceptions.h"
#include "platform/os/error.h"
#include "platform/string_list.h"
#include "platform/sysutils.h"
#include "platform/text_file.h"
#include "tests/test_support.h"

namespace {

using namespace vorn;

// Permission bits, where the system has them (not on Windows): a replaced file keeps its own.
void SetMode(const std::string& path, unsigned mode) {
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}
void ExpectMode(const std::string& path, unsigned mode) {
  if (test::OnWindows()) return;
  EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(path).permissions()), mode);
}

TEST(StrToInt, AcceptsSignedDecimalsInThe32BitRange) {
  const std::pair<const char*, int> ok[] = {{"0", 0},
                                            {"007", 7},
                                            {"-12", -12},
                                            {"+5", 5},
                                            {"2147483647", 2147483647},
                                            {"-2147483648", -2147483647 - 1},
                                            {"-000", 0},
                                            {"999999999", 999999999},
                                            {"-1000000000", -1000000000}};
  for (const auto& [text, value] : ok) {
    EXPECT_EQ(StrToInt(text), value) << text;
    EXPECT_EQ(StrToIntFast(text), value) << text;
  }
}

TEST(StrToInt, RejectsEverythingElseWithTheTextInTheMessage) {
  for (const char* text : {"", "-", "+", "abc", "1x", " 1", "1 ", "2147483648", "-2147483649",
                           "99999999999999999999", "1.5", "0x10", "--1", "-1-", "12:4"}) {
    for (auto parse : {&StrToInt, &StrToIntFast}) {
      try {
        parse(text);
        ADD_FAILURE() << "accepted '" << text << "'";
      } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "'" + std::string(text) + "' is not a valid integer value");
        EXPECT_EQ(e.Value(), text);
      }
    }
  }
}

TEST(IntToStr, PlainDecimal) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-12), "-12");
  EXPECT_EQ(IntToStr(-2147483648LL), "-2147483648");
}

TEST(TStringList, ZeroBasedWithRangeErrors) {
  TStringList l;
  l.Add("a");
  l.AddObject("b", 42);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l[1], "b");
  EXPECT_EQ(l.Objects(1), 42);
  EXPECT_THROW(l[2], EListError);
  EXPECT_THROW(l[-1], EListError);
  try {
    l[5];
    FAIL() << "no error";
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (5)");
    EXPECT_EQ(e.Index(), 5);
  }
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

// Lines are kept in blocks: a line read stays as it was while thousands more are added, a line
// longer than any block is kept whole, empty lines and bytes of every value survive, a copy is a
// list of its own, and a cleared list refilled holds only the new lines.
TEST(TStringList, LinesStayPutAsTheListGrows) {
  TStringList l;
  l.Add("first");
  const std::string_view first = l[0];
  const std::string huge(3 << 20, 'x');
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  for (int i = 0; i < 20000; ++i) l.AddObject("line " + std::to_string(i), i);
  l.Add(huge);
  l.Add("");
  l.Add(bytes);
  EXPECT_EQ(first, "first");
  ASSERT_EQ(l.Count(), 20004);
  EXPECT_EQ(l[12345], "line 12344");
  EXPECT_EQ(l.Objects(12345), 12344);
  EXPECT_EQ(l[20001], huge);
  EXPECT_EQ(l[20002], "");
  EXPECT_EQ(l[20003], bytes);
  int n = 0;
  for (const std::string_view line : l) n += line == "first" ? 1 : 0;
  EXPECT_EQ(n, 1);

  TStringList copy = l;
  l.Clear();
  EXPECT_EQ(copy.Count(), 20004);
  EXPECT_EQ(copy[20001], huge);
  for (const char* word : {"a", "bb", "ccc"}) l.Add(word);
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l[2], "ccc");
  copy.Swap(l);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(l[0], "first");
}

// A very long line is held once: a token that is most of it, a copy of its list and a record
// value of it share the bytes read, and each keeps them for itself when the others let go.
TEST(TStringList, LongLinesAreSharedByWhatTakesPartsOfThem) {
  std::string read = "   \"name\" \"" + std::string(3 << 19, 'n') + "\" 12";
  const std::string expected = read;
  TStringList body;
  body.AddTaking(std::move(read), 7);
  const std::string_view line = body[0];
  ASSERT_EQ(line, expected);
  const std::string_view name = line.substr(10, 3 << 19);

  TStringList tokens;
  tokens.Add(name);
  tokens.Add(line.substr(line.size() - 2));  // short: copied
  TStringList copy = body;
  TRecordBuffer record;
  record.Reset(2);
  record.SetText(0, name);
  record.SetText(1, std::string(3 << 19, 'o'));  // long, but in no shared buffer: copied
  EXPECT_EQ(tokens[0].data(), name.data());
  EXPECT_EQ(copy[0].data(), line.data());
  EXPECT_EQ(copy.Objects(0), 7);
  EXPECT_EQ(record[0].Text().data(), name.data());
  EXPECT_NE(tokens[1].data(), line.data() + line.size() - 2);

  body.Clear();
  EXPECT_EQ(tokens[0], expected.substr(10, 3 << 19));
  EXPECT_EQ(tokens[1], "12");
  EXPECT_EQ(copy[0], expected);
  copy.Clear();
  tokens.Clear();
  std::string out;
  record.ReadString(0, out);
  EXPECT_EQ(out, expected.substr(10, 3 << 19));
  // Taken out to be stored: the same bytes, and the buffer reads the value as empty afterwards.
  const LongText taken = record.TakeText(0);
  EXPECT_EQ(taken.text.data(), name.data());
  EXPECT_EQ(taken.text, expected.substr(10, 3 << 19));
  record.ReadString(0, out);
  EXPECT_EQ(out, "");
  const char* own = record[1].Text().data();
  const LongText moved = record.TakeText(1);
  EXPECT_EQ(moved.text.data(), own);
  EXPECT_EQ(moved.text, std::string(3 << 19, 'o'));
  // A value assigned again after a shared one holds only its own.
  record.SetText(0, taken.text);
  EXPECT_TRUE(record[0].shared);
  record.SetText(0, "short");
  EXPECT_FALSE(record[0].shared);
  EXPECT_EQ(record[0].Text(), "short");
}

TEST(TComponent, OwnerDestroysWhatItOwns) {
  static int destroyed = 0;
  struct Probe : TComponent {
    using TComponent::TComponent;
    ~Probe() override { ++destroyed; }
  };
  destroyed = 0;
  {
    TComponent owner;
    new Probe(&owner);
    auto* second = new Probe(&owner);
    EXPECT_EQ(owner.ComponentCount(), 2);
    delete second;  // leaves its owner's list
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(destroyed, 1);
  }
  EXPECT_EQ(destroyed, 2);
}

// Every line of the file as the reader gives them, each also shown to `each` as it comes (with
// the room the reader kept for it).
std::vector<std::string> ReadLines(const std::string& path,
                                   const std::function<void(const std::string&)>& each = {}) {
  TTextReader r;
  r.Reset(path);
  std::vector<std::string> lines;
  std::string line;
  while (!r.Eof()) {
    r.ReadLn(line);
    if (each) each(line);
    lines.push_back(line);
  }
  r.Close();
  return lines;
}

TEST(TextFile, ReadsCrLfAndLfLinesAsByteStrings) {
  test::ScratchDir dir;
  const std::string path = dir.Path("f");
  const char bytes[] = "a\r\nb\n\r\nc\0d\r\rx\r\nlast";
  test::WriteFile(path, std::string(bytes, sizeof bytes - 1));
  EXPECT_EQ(ReadLines(path),
            (std::vector<std::string>{"a", "b", "", std::string("c\0d\r\rx", 6), "last"}));
}

// Lines of megabytes read whole, wherever they stand: one the rest of the file ends, one with far
// more behind it, and a last one that a CR ends. None keeps much more room than it holds.
TEST(TextFile, ReadsLinesOfMegabytesWhole) {
  test::ScratchDir dir;
  const std::string path = dir.Path("f");
  const std::string a(3 << 20, 'a'), b((1 << 20) + 1, 'b'), c(5 << 20, 'c');
  std::string bytes = "first\r\n" + b + "\r\n";
  for (int i = 0; i < 300; ++i) bytes += std::string(1 << 16, 'p') + "\n";
  bytes += a + "\r\nshort\n" + c + "\r";
  test::WriteFile(path, bytes);
  const std::vector<std::string> lines = ReadLines(path, [](const std::string& line) {
    if (line.size() >= (1 << 20)) {
      EXPECT_LE(line.capacity(), 2 * line.size());
    }
  });
  ASSERT_EQ(lines.size(), 305u);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1], b);
  EXPECT_EQ(lines[2], std::string(1 << 16, 'p'));
  EXPECT_EQ(lines[302], a);
  EXPECT_EQ(lines[303], "short");
  EXPECT_EQ(lines[304], c);
}

TEST(TextFile, ErrorsNameThePathAndTheReason) {
  test::ScratchDir dir;
  TTextReader r;
  try {
    r.Reset(dir.Path("missing"));
    FAIL();
  } catch (const os::EOsError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot open '" + dir.Path("missing") + "' for reading: " + e.Reason());
    EXPECT_EQ(e.Code(), os::Errc::kNotFound);
    // The system's own words: "No such file or directory", "File not found".
    EXPECT_FALSE(e.Reason().empty());
  }
  // Reading a directory fails where the system says so: at the open or at the first read.
  EXPECT_THROW(
      {
        r.Reset(dir.Dir().string());
        r.Eof();
      },
      EInOutError);
}

TEST(TextFile, WriterReplacesWholeOrNotAtAll) {
  test::ScratchDir dir;
  const std::string path = dir.Path("out.dat");
  test::WriteFile(path, "old\r\n");
  SetMode(path, 0640);
  {
    TTextWriter w;
    w.Rewrite(path);
    w.WriteLn("new");
    // Not closed: the old content stays and the temporary file goes.
  }
  EXPECT_EQ(test::ReadFile(path), "old\r\n");
  EXPECT_FALSE(std::filesystem::exists(TTextWriter::TempPathFor(path)));
  TTextWriter w;
  w.Rewrite(path);
  w.WriteLn("new");
  w.WriteLn(std::string(3 << 20, 'x'));  // longer than the buffer
  w.WriteLn("");
  w.Close();
  EXPECT_EQ(test::ReadFile(path), "new\r\n" + std::string(3 << 20, 'x') + "\r\n\r\n");
  ExpectMode(path, 0640);
  EXPECT_FALSE(std::filesystem::exists(TTextWriter::TempPathFor(path)));
  EXPECT_THROW(w.Rewrite(dir.Path("no/such/dir/f")), EInOutError);
}

// A held text waits, closed and synced, beside the file in a staging file of its own: the file
// changes only on Commit, a holder that goes uncommitted leaves the file as it was and nothing
// beside it, and a released one leaves the staged file to the caller.
TEST(TextFile, AHeldTextReplacesTheFileOnlyOnCommit) {
  test::ScratchDir dir;
  const std::string path = dir.Path("out.dat");
  test::WriteFile(path, "old\r\n");
  SetMode(path, 0640);
  std::vector<std::string> staged;
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "dropped");
    THeldText held(path);
    TTextWriter w;
    w.Rewrite(path);
    w.WriteLn("new");
    w.Close();
    ASSERT_TRUE(held.Written());
    staged.push_back(held.TempPath());
    EXPECT_EQ(held.TempPath().rfind(path + kStagingInfix, 0), 0u) << held.TempPath();
    EXPECT_EQ(test::ReadFile(held.TempPath()), "new\r\n");
    EXPECT_EQ(test::ReadFile(path), "old\r\n");
    if (commit) held.Commit();
  }
  // Each run stages under a name of its own.
  EXPECT_NE(staged[0], staged[1]);
  EXPECT_EQ(test::ReadFile(path), "new\r\n");
  ExpectMode(path, 0640);
  EXPECT_EQ(test::StagedBeside(path), std::vector<std::string>{});
  {
    THeldText held(path);
    TTextWriter w;
    w.Rewrite(path);
    w.WriteLn("kept");
    w.Close();
    const std::string released = held.Release();
    EXPECT_EQ(test::ReadFile(released), "kept\r\n");
    std::filesystem::remove(released);
  }
  // Other paths are written as ever.
  THeldText held(path);
  TTextWriter w;
  w.Rewrite(dir.Path("other.dat"));
  w.WriteLn("x");
  w.Close();
  EXPECT_FALSE(held.Written());
  EXPECT_EQ(test::ReadFile(dir.Path("other.dat")), "x\r\n");
}

TEST(MessageDlg, GoesThroughTheInstalledHandler) {
  test::MessageLog log;
  EXPECT_EQ(MessageDlg("hello", TMsgDlgType::mtInformation, mbOK, 0), mrOk);
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].text, "hello");
  EXPECT_EQ(log.entries[0].kind, TMsgDlgType::mtInformation);
}

TEST(Palette, RegistersPerPackageAndFindsCaseInsensitively) {
  TComponentClass cls;
  cls.ClassName = "TProbeProcessor";
  cls.Create = [](TComponent* owner) { return new TComponent(owner); };
  cls.Properties.push_back({"ProbeFileName", TPropertyKind::String, {}, {}, {}, {}, {}});
  SetInstallingPackage("ProbePackage");
  RegisterComponents("Game Controls", {&cls});
  RegisterComponents("Game Controls", {&cls});
  SetInstallingPackage("");
  EXPECT_EQ(FindComponentClass("probepackage", "tprobeprocessor"), &cls);
  EXPECT_EQ(FindComponentClass("OtherPackage", "TProbeProcessor"), nullptr);
  EXPECT_NE(cls.FindProperty("probefilename"), nullptr);
  int listed = 0;
  for (const TPaletteEntry& e : PaletteEntries())
    if (e.Package == "ProbePackage") {
      ++listed;
      EXPECT_EQ(e.Page, "Game Controls");
    }
  EXPECT_EQ(listed, 1);
  UnregisterPackageClasses("ProbePackage");
  EXPECT_EQ(FindComponentClass("ProbePackage", "TProbeProcessor"), nullptr);
}

}  // namespace
