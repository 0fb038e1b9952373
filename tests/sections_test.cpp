// Splitting a DAT file into header, body and trailer, by every kind's end-of-body rule, and
// writing the three sections back.
#include "core/sections.h"

#include <gtest/gtest.h>

#include "platform/memory_file.h"
#include "tests/test_support.h"

namespace {

using vorn::TStringList;
using vorn::core::BodyEnd;

struct Split {
  std::vector<std::string> first, data, second;
  std::vector<int> data_lines;  // file line numbers of the body lines
};

Split SplitLines(BodyEnd rule, const std::vector<std::string>& lines) {
  TStringList f, d, s;
  vorn::core::SectionSplitter splitter(rule, {f, d, s});
  int n = 0;
  for (const auto& l : lines) splitter.Line(l, ++n);
  Split out;
  for (const auto& l : f) out.first.emplace_back(l);
  for (int i = 0; i < d.Count(); ++i) {
    out.data.emplace_back(d[i]);
    out.data_lines.push_back(static_cast<int>(d.Objects(i)));
  }
  for (const auto& l : s) out.second.emplace_back(l);
  return out;
}

using V = std::vector<std::string>;

TEST(Sections, HeaderKeepsOnlySlashLinesBeforeTheBody) {
  const Split s =
      SplitLines(BodyEnd::kFirstClose,
                 {"/ one", "", "not a comment", " { indented, no body", "/ two", "{", "rec", "}"});
  EXPECT_EQ(s.first, (V{"/ one", "/ two"}));
  EXPECT_EQ(s.data, V{"rec"});
  EXPECT_EQ(s.data_lines, std::vector<int>{7});
}

TEST(Sections, FirstCloseKindsKeepOnlyRecordLines) {
  const Split s =
      SplitLines(BodyEnd::kFirstClose,
                 {"/ sample comment", "", "{", "a record line", "/ a comment inside the body", "",
                  "another record line", "}", "", "/ closing comment", "}", "{"});
  EXPECT_EQ(s.first, V{"/ sample comment"});
  EXPECT_EQ(s.data, (V{"a record line", "another record line"}));
  EXPECT_EQ(s.data_lines, (std::vector<int>{4, 7}));
  EXPECT_EQ(s.second, (V{"", "/ closing comment", "}", "{"}));
}

// Production ends with its seventh "}" line, harvest with its eleventh; both keep the braces.
TEST(Sections, CountedKindsEndWithTheirNthClosingLine) {
  for (const auto& [rule, count] :
       {std::pair{BodyEnd::kSeventhClose, 7}, std::pair{BodyEnd::kEleventhClose, 11}}) {
    std::vector<std::string> lines{"/ h"};
    V expected;
    for (int i = 0; i < count + 1; ++i) {
      for (const std::string& l : V{"{", "rec " + std::to_string(i), "} x"}) lines.push_back(l);
      if (i < count) expected.insert(expected.end(), {"{", "rec " + std::to_string(i), "} x"});
    }
    lines.push_back("/ after");
    const Split s = SplitLines(rule, lines);
    EXPECT_EQ(s.data, expected) << count;
    EXPECT_EQ(s.second, (V{"{", "rec " + std::to_string(count), "} x", "/ after"})) << count;
    // One closing line fewer keeps the body open to the end.
    lines.erase(lines.begin() + 3 * count, lines.end());
    EXPECT_TRUE(SplitLines(rule, lines).second.empty()) << count;
  }
}

TEST(Sections, UnitBodyRunsToTheCloseAfterGroup91) {
  const Split s =
      SplitLines(BodyEnd::kGroup91,
                 {"/ h", "{91 opening line does not count", "rec a", "}", "x91 dropped", "{7",
                  "rec b", "}", "{91", "rec c", "/ dropped", "{9", "} end", "trailer", ""});
  EXPECT_EQ(s.data, (V{"{91 opening line does not count", "rec a", "}", "{7", "rec b", "}", "{91",
                       "rec c", "{9", "} end"}));
  EXPECT_EQ(s.second, (V{"trailer", ""}));
}

TEST(Sections, NoOpeningLineGivesNoBodyAndNoTrailer) {
  for (BodyEnd rule :
       {BodyEnd::kFirstClose, BodyEnd::kSeventhClose, BodyEnd::kEleventhClose, BodyEnd::kGroup91}) {
    const Split s = SplitLines(rule, {"/ a", "text", "}", "/ b"});
    EXPECT_EQ(s.first, (V{"/ a", "/ b"}));
    EXPECT_TRUE(s.data.empty());
    EXPECT_TRUE(s.second.empty());
  }
}

TEST(Sections, LoadRefusesAMissingFileAndKeepsTheLists) {
  vorn::test::MessageLog log;
  vorn::test::ScratchDir dir;
  TStringList f, d, s;
  f.Add("kept");
  vorn::core::LoadDataFromFile(dir.Path("missing"), BodyEnd::kFirstClose, {f, d, s});
  vorn::core::LoadDataFromFile("", BodyEnd::kFirstClose, {f, d, s});
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[0].text, "File not found!");
  EXPECT_EQ(log.entries[0].kind, vorn::TMsgDlgType::mtWarning);
  EXPECT_EQ(f.Count(), 1);
}

TEST(Sections, SaveWritesEveryLineWithCrLfAndNothingElse) {
  vorn::test::ScratchDir dir;
  TStringList f, d, s;
  const std::string path = dir.Path("out.dat");
  vorn::core::SaveDataToFile(path, {f, d, s});
  EXPECT_EQ(vorn::test::ReadFile(path), "");
  f.Add("/ h");
  d.Add("{");
  s.Add("");
  vorn::core::SaveDataToFile(path, {f, d, s});
  EXPECT_EQ(vorn::test::ReadFile(path), "/ h\r\n{\r\n\r\n");
  // Loading what was saved reads LF-only files the same way.
  vorn::test::WriteFile(path, "/ h\n{\nrec\n}\n/ t");
  vorn::core::LoadDataFromFile(path, BodyEnd::kFirstClose, {f, d, s});
  EXPECT_EQ(d.Count(), 1);
  EXPECT_EQ(s[0], "/ t");
}

// Load then save, through a memory file: what comes back of the file's bytes.
std::string LoadAndSave(BodyEnd rule, const std::string& bytes) {
  vorn::TMemoryFile m(bytes);
  TStringList f, d, s;
  vorn::core::LoadDataFromFile(m.Path(), rule, {f, d, s});
  vorn::core::SaveDataToFile(m.Path(), {f, d, s});
  return m.Content();
}

// A byte order mark stays in front of the first line, whether that line is a header comment or
// opens the body; a CR that ends the file ends its last line.
TEST(Sections, ByteOrderMarkAndALastLoneCarriageReturn) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    const char* name;
    BodyEnd rule;
    std::string in, out;
  } cases[] = {
      {"mark before the header", BodyEnd::kFirstClose, bom + "/ h\r\n{\r\nrec\r\n}\r\n/ t\r\n",
       bom + "/ h\r\nrec\r\n/ t\r\n"},
      {"mark before a kept opening line", BodyEnd::kSeventhClose, bom + "{\r\nrec\r\n}\r\n",
       bom + "{\r\nrec\r\n}\r\n"},
      {"mark before a dropped opening line", BodyEnd::kFirstClose, bom + "{\r\nrec\r\n}\r\n/ t\r\n",
       bom + "rec\r\n/ t\r\n"},
      {"mark before an empty body", BodyEnd::kFirstClose, bom + "{\r\n}\r\n", bom + "\r\n"},
      {"mark on a line of its own is dropped with it", BodyEnd::kFirstClose,
       bom + "\r\n/ h\r\n{\r\n}\r\n", "/ h\r\n"},
      {"a mark after the first line is text", BodyEnd::kFirstClose,
       "/ h\r\n" + bom + "/ x\r\n{\r\nrec\r\n}\r\n", "/ h\r\nrec\r\n"},
      {"lone CR ends the trailer", BodyEnd::kFirstClose, "/ h\r\n{\r\nrec\r\n}\r\n/ t\r",
       "/ h\r\nrec\r\n/ t\r\n"},
      {"lone CR ends the body", BodyEnd::kFirstClose, "{\r\nrec\r", "rec\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadAndSave(c.rule, c.in), c.out) << c.name;
  // The opening line goes into the body without the mark, so that its group reads as written.
  const Split unit = SplitLines(BodyEnd::kGroup91, {bom + "{7", "rec", "{91", "rec 2", "}", "/ t"});
  EXPECT_EQ(unit.first, V{bom});
  EXPECT_EQ(unit.data, (V{"{7", "rec", "{91", "rec 2", "}"}));
  EXPECT_EQ(unit.second, V{"/ t"});
}

}  // namespace
