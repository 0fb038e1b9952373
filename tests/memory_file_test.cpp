// Memory files: the text reader and writer over content held in memory, read with a real file's
// line-end rules and never reaching the file system.
#include "platform/memory_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "formats/StrBuildProcessor.h"
#include "platform/exceptions.h"
#include "platform/sysutils.h"
#include "platform/text_file.h"
#include "tests/test_support.h"

namespace {

using namespace vorn;
using V = std::vector<std::string>;

V ReadLines(const std::string& path) {
  TTextReader r;
  r.Reset(path);
  V lines;
  std::string line;
  while (!r.Eof()) {
    r.ReadLn(line);
    lines.push_back(line);
  }
  r.Close();
  return lines;
}

// The same bytes read from memory and from a real file give the same lines.
TEST(MemoryFile, ReadsLinesAsARealFileDoes) {
  test::ScratchDir dir;
  const struct {
    const char* name;
    std::string bytes;
    V lines;
  } cases[] = {
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"lf and an empty line", "a\n\nb\n", {"a", "", "b"}},
      {"no last line end", "a\r\nlast", {"a", "last"}},
      {"lone CR at the end", "a\r\nlast\r", {"a", "last"}},
      {"CR inside a line", std::string("c\0d\r\rx\r\n", 8), {std::string("c\0d\r\rx", 6)}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    TMemoryFile m(c.bytes);
    EXPECT_TRUE(FileExists(m.Path())) << c.name;
    EXPECT_EQ(ReadLines(m.Path()), c.lines) << c.name;
    test::WriteFile(dir.Path("f"), c.bytes);
    EXPECT_EQ(ReadLines(dir.Path("f")), c.lines) << c.name;
  }
}

TEST(MemoryFile, WriterStoresOnCloseOnly) {
  TMemoryFile m("old\r\n");
  {
    TTextWriter w;
    w.Rewrite(m.Path());
    w.WriteLn("new");
  }  // not closed
  EXPECT_EQ(m.Content(), "old\r\n");
  TTextWriter w;
  w.Rewrite(m.Path());
  w.WriteLn("one");
  w.WriteLn("");
  EXPECT_EQ(m.Content(), "old\r\n");
  w.Close();
  EXPECT_EQ(m.Content(), "one\r\n\r\n");
  w.Close();  // a second close changes nothing
  EXPECT_EQ(m.Content(), "one\r\n\r\n");
}

// A sink gets every byte a writer writes, in pieces of whole lines, and holds none of them; a
// text larger than the writer's buffer comes in several pieces.
TEST(MemoryFile, ASinkGetsTheTextInPiecesOfLines) {
  std::vector<std::string> pieces;
  std::string path;
  std::string expected;
  {
    TMemorySink sink([&](std::string_view piece) { pieces.emplace_back(piece); });
    path = sink.Path();
    EXPECT_TRUE(FileExists(path));
    TTextWriter w;
    w.Rewrite(path);
    w.Reserve(size_t{1} << 24);  // asks for room a sink never uses
    const std::string line(1000, 'x');
    for (int i = 0; i < 3000; ++i) {
      w.WriteLn(line + std::to_string(i));
      expected += line + std::to_string(i) + "\r\n";
    }
    w.Write("tail");
    expected += "tail";
    w.Close();
    EXPECT_EQ(ReadLines(path), V{});  // nothing is kept to read
  }
  ASSERT_GE(pieces.size(), 3u);
  std::string joined;
  for (const std::string& p : pieces) {
    if (&p != &pieces.back()) {
      EXPECT_TRUE(p.ends_with("\r\n"));
    }
    joined += p;
  }
  EXPECT_EQ(joined, expected);
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(memory_file::SinkOf(path));
}

// A reader keeps the content it opened; replacing it affects the next reader only.
TEST(MemoryFile, ReaderKeepsWhatItOpened) {
  TMemoryFile m("a\nb\n");
  TTextReader r;
  r.Reset(m.Path());
  std::string line;
  r.ReadLn(line);
  m.SetContent("x\n");
  r.ReadLn(line);
  EXPECT_EQ(line, "b");
  EXPECT_TRUE(r.Eof());
  EXPECT_EQ(ReadLines(m.Path()), V{"x"});
}

TEST(MemoryFile, AGonePathNamesNothingAndMessagesShowNoNulByte) {
  std::string path;
  TTextWriter w;
  {
    TMemoryFile m;
    path = m.Path();
    w.Rewrite(path);
    w.WriteLn("late");
  }
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(FileExists(std::string(1, '\0')));
  for (int step = 0; step < 3; ++step) {
    try {
      if (step == 0) w.Close();
      TTextReader r;
      if (step == 1) r.Reset(path);
      TTextWriter w2;
      if (step == 2) w2.Rewrite(path);
      FAIL() << step;
    } catch (const EInOutError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("(in memory)"), std::string::npos) << message;
      EXPECT_EQ(message.find('\0'), std::string::npos) << step;
    }
  }
  Exception e("bad");
  e.SetLocation(path, 3);
  EXPECT_EQ(e.Describe(), "(in memory):3: bad");
}

// A processor's own commands read from and write into memory; the directory stays empty.
TEST(MemoryFile, AProcessorImportsAndExportsThroughMemory) {
  test::ScratchDir dir;
  const std::string db = dir.Path("vorn.db");
  test::KindTable t("VornComponents", "strbuild", db);
  test::MessageLog log;
  StrBuildProcessor::TStrBuildProcessor proc(nullptr);
  proc.DataTableName = t.table.get();
  const std::string file = test::CrLf(
      {"/ header", "{",
       R"(   "name" "Depot"        "stats" "     1    20   300     4     0     0     5    60     7     8     9    10")",
       "}", "/ trailer"});
  TMemoryFile in(file), out;
  const auto before = std::filesystem::directory_iterator(dir.Dir());
  std::vector<std::filesystem::path> entries(begin(before), end(before));
  proc.StrBuildFileName = in.Path();
  proc.ProcessTextFile();
  EXPECT_EQ(t.Rows(), V{"0|Depot|1|20|300|4|0|0|5|60|7|8|9|10"});
  proc.StrBuildFileName = out.Path();
  proc.ProcessDataBase();
  EXPECT_EQ(out.Content(), file);
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[1].text, "Transfering data to external data file complited.");
  const auto after = std::filesystem::directory_iterator(dir.Dir());
  EXPECT_EQ(std::vector<std::filesystem::path>(begin(after), end(after)), entries);
}

}  // namespace
