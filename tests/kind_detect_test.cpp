#include "host/kind_detect.h"

#include <gtest/gtest.h>

#include "formats/kinds.h"
#include "tests/test_support.h"

namespace {

using vorn::host::Detection;
using vorn::host::DetectKind;
using Verdict = Detection::Verdict;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    at = nl + 1;
  }
  return out;
}

// Every example file is recognised from its content alone, whatever it is called; the damage
// table holds numbers only, which three kinds read.
TEST(KindDetect, TheExamplesAreKnownByTheirContent) {
  for (const vorn::KindInfo& k : vorn::kKinds) {
    SCOPED_TRACE(std::string(k.example));
    const auto lines = Lines(
        vorn::test::ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/" + std::string(k.example)));
    const Detection d = DetectKind(lines, "a.txt");
    if (k.name == "damage") {
      EXPECT_EQ(d.verdict, Verdict::kUndecided);
      EXPECT_TRUE(d.numbers_only);
      EXPECT_EQ(d.candidates, (std::vector<std::string>{"damage", "stcrc", "target"}));
      EXPECT_EQ(vorn::host::PlainKind(lines), std::nullopt);
      // A telling name puts its kind first, and decides nothing.
      const Detection named = DetectKind(lines, "Damage.dat");
      EXPECT_EQ(named.verdict, Verdict::kUndecided);
      EXPECT_EQ(named.candidates, (std::vector<std::string>{"damage", "stcrc", "target"}));
      EXPECT_EQ(DetectKind(lines, "TARGET.DAT").candidates.front(), "target");
    } else {
      EXPECT_EQ(d.verdict, Verdict::kDecided) << vorn::host::CandidateList(d.candidates);
      EXPECT_EQ(d.kind, k.name);
      EXPECT_EQ(vorn::host::PlainKind(lines), std::string(k.name));
    }
  }
}

TEST(KindDetect, SmallBodies) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Verdict verdict;
    std::vector<std::string> kinds;  // the kind, or the candidates
  };
  const Case cases[] = {
      {"no body", {"/ header only", "\"a\" \"1\""}, Verdict::kNoBody, {}},
      {"empty body", {"{", "}"}, Verdict::kUnknown, {}},
      {"no kind's shape", {"{", "hello world", "}"}, Verdict::kUnknown, {}},
      {"an unclosed quote", {"{", "\"Brell\"  \"  1 2 3 4 5", "}"}, Verdict::kUnknown, {}},
      {"stcrc",
       {"{", "\"Brell\"            \"        1    20   300  4000     5  \"", "}"},
       Verdict::kDecided,
       {"stcrc"}},
      {"target with a lone word",
       {"{", "\"Hollin\"        \"  1 0 25 3 100 0 7 12 4 \"", "}"},
       Verdict::kDecided,
       {"target"}},
      // Eleven numbers in one piece: no kind writes that, and the two that read a name before
      // their numbers take it.
      {"numbers that fit no shape",
       {"{", "\" 1 2 3 4 5 6 7 8 9 10 11 \"", "}"},
       Verdict::kUndecided,
       {"stcrc", "target"}},
      {"damage lines between comments",
       {"/ c", "{", "/ inside", "\"  1  2  3  4  5  6  7  8  9 10 11 12 \"", "}", "/ end"},
       Verdict::kUndecided,
       {"damage", "stcrc", "target"}},
      // The body ends at the last line that begins with "}"; without one it runs to the end.
      {"lines after the last close",
       {"{", "\"Brell\"  \"   1 2 3 4 5  \"", "}", "hello world", "{"},
       Verdict::kDecided,
       {"stcrc"}},
      {"a close before the body only",
       {"}", "{", "\"Brell\"  \"   1 2 3 4 5  \"", "hello world"},
       Verdict::kUnknown,
       {}},
      {"a strbuild line with a tab in its name",
       {"{", "   \"name\" \"Dep\tot\"        \"stats\" \"  1  2  3  4  5  6  7  8  9 10 11 12\"",
        "}"},
       Verdict::kDecided,
       {"strbuild"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = DetectKind(c.lines);
    EXPECT_EQ(d.verdict, c.verdict);
    if (c.verdict == Verdict::kDecided) {
      EXPECT_EQ(std::vector<std::string>{d.kind}, c.kinds);
    } else {
      EXPECT_EQ(d.candidates, c.kinds);
    }
  }
}

// A file is read only as far as its first records decide, and a file of binary bytes is none.
TEST(KindDetect, FilesAreReadAsFarAsTheyDecide) {
  vorn::test::ScratchDir dir;
  std::string text = "/ header\r\n{\r\n";
  for (int i = 0; i < 2500; ++i) text += "\"Brell\"  \"   1 2 3 4 5  \"\r\n";
  text += "this line is no record of any kind\r\n}\r\n";
  vorn::test::WriteFile(dir.Path("big.dat"), text);
  const Detection big = vorn::host::DetectKindOfFile(dir.Path("big.dat"));
  EXPECT_EQ(big.verdict, Verdict::kDecided);
  EXPECT_EQ(big.kind, "stcrc");
  EXPECT_EQ(vorn::host::PlainKindOfFile(dir.Path("big.dat")), "stcrc");
  vorn::test::WriteFile(dir.Path("binary"), std::string("{\0\x7f\r\n}\r\n", 7));
  EXPECT_EQ(vorn::host::DetectKindOfFile(dir.Path("binary")).verdict, Verdict::kNoBody);
}

// The import's question, whether a body plainly is another kind's, gets the answer the whole
// detection gives, whichever kind the file is imported as: it only leaves out kinds it need not
// try.
TEST(KindDetect, AnotherKindIsTheOneTheDetectionDecides) {
  std::vector<std::pair<std::string, std::vector<std::string>>> bodies;
  for (const vorn::KindInfo& k : vorn::kKinds)
    bodies.emplace_back(k.example,
                        Lines(vorn::test::ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/" +
                                                   std::string(k.example))));
  bodies.push_back({"numbers of two kinds' shapes", {"{", "\" 1 2 3 4 5 6 7 8 9 10 11 \"", "}"}});
  bodies.push_back({"a stcrc body", {"{", "\"Brell\"  \"   1 2 3 4 5  \"", "}"}});
  bodies.push_back({"no kind's shape", {"{", "hello world", "}"}});
  for (const auto& [name, lines] : bodies) {
    vorn::host::BodySample sample;
    for (const std::string& line : lines) sample.Add(line);
    const std::optional<std::string> plain = vorn::host::PlainKind(sample);
    for (const vorn::KindInfo& k : vorn::kKinds) {
      SCOPED_TRACE(name + " imported as " + std::string(k.name));
      const std::optional<std::string> other =
          plain && *plain != k.name ? plain : std::optional<std::string>();
      EXPECT_EQ(vorn::host::PlainOtherKind(sample, k.name), other);
    }
  }
}

TEST(KindDetect, CandidateLists) {
  EXPECT_EQ(vorn::host::CandidateList({"damage"}), "damage");
  EXPECT_EQ(vorn::host::CandidateList({"damage", "stcrc", "target"}), "damage, stcrc or target");
}

}  // namespace
