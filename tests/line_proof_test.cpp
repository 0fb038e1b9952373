// The import's proof on the file's side, as a modder meets it: a file whose content the import
// would not store as the file holds it is refused before anything changes, naming the line; a
// difference of form is none; the header is kept as it stands; comments inside the body are
// imported with a warning. Each refused row once imported with exit 0 and lost content on the
// next export.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "formats/harvest_facts.h"
#include "formats/strbuild_facts.h"
#include "host/line_proof.h"
#include "tests/db_snapshot.h"
#include "tests/test_support.h"

namespace {

using vorn::test::CrLf;
using vorn::test::ExampleText;
using vorn::test::ReadFile;
using vorn::test::ReplaceFirst;
using vorn::test::RunVorn;
using vorn::test::ScratchDir;
using vorn::test::Snapshot;
using vorn::test::WriteFile;

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The text from the start of the line that holds `marker` on, replaced by NUL bytes: what a crash
// leaves of a file whose size was kept and whose content was not.
std::string ZeroedFrom(const std::string& s, const std::string& marker) {
  const size_t at = s.find(marker);
  return s.substr(0, at) + std::string(s.size() - at, '\0');
}

enum class Outcome { kSilent, kWarned, kRefused, kFailed };

struct ImportCase {
  const char* name;
  const char* kind;
  const char* example;
  std::function<std::string(const std::string&)> edit;
  Outcome outcome;
  std::vector<std::string> pieces;  // of the one line on stderr
  bool written_back = false;        // the export gives the file back byte for byte
};

const ImportCase kCases[] = {
    {"ThirteenthValue",
     "strbuild",
     "STRBUILD.DAT",
     [](const std::string& e) { return ReplaceFirst(e, "    10\"\r\n", "    10    13\"\r\n"); },
     Outcome::kRefused,
     {"X.DAT:4: the file holds", "\"Depot stats \"", "where the file holds '1'"}},
    {"LoneCarriageReturnMergesTwoRecords",
     "tech",
     "TECH.DAT",
     [](const std::string& e) { return ReplaceFirst(e, "\"faster ore\"\r\n", "\"faster ore\"\r"); },
     Outcome::kRefused,
     {"X.DAT:4: the file holds", "carriage return that ends no line"}},
    {"MissingValue",
     "strbuild",
     "STRBUILD.DAT",
     [](const std::string& e) { return ReplaceFirst(e, "     9    10\"", "     9\""); },
     Outcome::kFailed,
     {"X.DAT:4:"}},
    {"TailZeroedByACrash",
     "damage",
     "DAMAGE.DAT",
     [](const std::string& e) { return ZeroedFrom(e, "\"     -1"); },
     Outcome::kRefused,
     {"X.DAT:6: the line holds a NUL byte"}},
    {"NothingButNulBytesInTheBody",
     "target",
     "TARGET.DAT",
     [](const std::string&) { return "{\r\n" + std::string(64 * 1024, '\0') + "\r\n}\r\n"; },
     Outcome::kRefused,
     {"X.DAT:2: the line holds a NUL byte"}},
    {"BodyWithoutItsClosingLine",
     "stcrc",
     "STCRC.DAT",
     [](const std::string& e) { return e.substr(0, e.find("}\r\n")); },
     Outcome::kRefused,
     {"X.DAT:7: the file ends inside the body, without the \"}\" line that ends the body"}},
    {"ProductionBlockWithoutItsClosingLine",
     "production",
     "PROD.DAT",
     [](const std::string& e) { return e.substr(0, e.rfind("}\r\n")); },
     Outcome::kRefused,
     {"the file ends inside the body, without the \"}\" line that closes its last record"}},
    {"HeaderLineWithoutSlash",
     "strbuild",
     "STRBUILD.DAT",
     [](const std::string& e) { return "Structure data, edit with care\r\n" + e; },
     Outcome::kSilent,
     {},
     true},
    {"EmptyHeaderLine",
     "target",
     "TARGET.DAT",
     [](const std::string& e) { return ReplaceFirst(e, "\r\n/ Each line", "\r\n\r\n/ Each line"); },
     Outcome::kSilent,
     {},
     true},
    {"CommentInsideTheBody",
     "strbuild",
     "STRBUILD.DAT",
     [](const std::string& e) {
       return ReplaceFirst(e, "\r\n   \"name\" \"Deep",
                           "\r\n/ retired: Old Depot\r\n   \"name\" \"Deep");
     },
     Outcome::kWarned,
     {"vorn: warning: X.DAT: 1 comment line inside the body (line 5) is not kept"}},
    // The mark goes in front of the next line, as vorn keeps a mark in front of the body.
    {"ByteOrderMarkOnALineOfItsOwn",
     "strbuild",
     "STRBUILD.DAT",
     [](const std::string& e) { return "\xEF\xBB\xBF\r\n" + e; },
     Outcome::kSilent,
     {}},
    {"ShorterProductionFile",
     "production",
     "PROD.DAT",
     [](const std::string& e) {
       // The first two blocks, closed, and the trailer kept after them.
       size_t at = 0;
       for (int i = 0; i < 2; ++i) at = e.find("}\r\n", at) + 3;
       return e.substr(0, at);
     },
     Outcome::kSilent,
     {},
     true},
};

class FileSide : public testing::TestWithParam<ImportCase> {};

TEST_P(FileSide, RefusesLostContentAndNothingElse) {
  const ImportCase& c = GetParam();
  ScratchDir dir;
  const std::string example = ExampleText(c.example);
  WriteFile(dir.Path("X.DAT"), example);
  ASSERT_EQ(RunVorn({"import", c.kind, "X.DAT"}, dir.Dir()).exit_code, 0);
  const std::string before = Snapshot(dir.Path("vorn.sqlite"));
  const std::string edited = c.edit(example);
  WriteFile(dir.Path("X.DAT"), edited);

  auto r = RunVorn({"import", c.kind, "X.DAT"}, dir.Dir());
  const bool refused = c.outcome == Outcome::kRefused || c.outcome == Outcome::kFailed;
  EXPECT_EQ(r.exit_code, refused ? 2 : 0) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.outcome == Outcome::kSilent ? 0 : 1)
      << r.err;
  if (refused) {
    EXPECT_EQ(r.err.rfind("vorn: error: X.DAT:", 0), 0u) << r.err;
  }
  for (const std::string& piece : c.pieces)
    EXPECT_NE(r.err.find(piece), std::string::npos) << r.err;
  if (refused) {
    // The table, the kept header and trailer and the sync record are as they were.
    EXPECT_EQ(Snapshot(dir.Path("vorn.sqlite")), before);
  } else {
    EXPECT_EQ(RunVorn({"status", c.kind, "X.DAT"}, dir.Dir()).exit_code, 0);
    ASSERT_EQ(RunVorn({"export", c.kind, "OUT.DAT"}, dir.Dir()).exit_code, 0);
    if (c.written_back) {
      EXPECT_TRUE(ReadFile(dir.Path("OUT.DAT")) == edited);
    }
  }
  if (c.outcome != Outcome::kRefused) return;

  // --force imports it anyway, with one warning line.
  r = RunVorn({"import", c.kind, "X.DAT", "--force"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.rfind("vorn: warning: X.DAT: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("imported anyway (--force)"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Imports, FileSide, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file written by hand differs from what vorn writes in form alone: LF line ends, no final
// line end, values out of alignment, a name of two words without its trailing blank, leading
// zeros. Every example so changed imports silently, the short production and harvest bodies
// included.
TEST(FileSide, DifferencesOfFormImportSilently) {
  const char* const examples[][2] = {
      {"harvest", "HARVEST.DAT"}, {"production", "PROD.DAT"}, {"strbuild", "STRBUILD.DAT"},
      {"tech", "TECH.DAT"},       {"damage", "DAMAGE.DAT"},   {"stcrc", "STCRC.DAT"},
      {"target", "TARGET.DAT"},   {"unit", "UNIT.DAT"},
  };
  for (const auto& [kind, file] : examples) {
    SCOPED_TRACE(kind);
    ScratchDir dir;
    std::string text = ReplaceAll(ExampleText(file), "\r\n", "\n");
    text.pop_back();  // no line end after the last line
    text = ReplaceAll(text, "  \"", " \"");
    WriteFile(dir.Path("X.DAT"), text);
    const auto r = RunVorn({"import", kind, "X.DAT"}, dir.Dir());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  ScratchDir dir;
  WriteFile(dir.Path("X.DAT"), ReplaceFirst(ReplaceFirst(ExampleText("STRBUILD.DAT"),
                                                         "\"Deep Mine \"   ", "\"Deep Mine\"    "),
                                            "     1    20   300", "     001    20   +300"));
  const auto r = RunVorn({"import", "strbuild", "X.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// Lines of the same pieces are one content; pieces that differ are another.
TEST(FileSide, KeysCompareContent) {
  const vorn::KindFacts& lines = vorn::strbuild::kFacts;
  const vorn::KindFacts& harvest = vorn::harvest::kFacts;  // an at sign ends a value too
  auto key = [](const vorn::host::KindFacts& f, const std::string& line) {
    std::string k;
    vorn::host::LineProof::Key(f, line, k);
    return k;
  };
  struct Pair {
    const char* a;
    const char* b;
    bool same;
  };
  const Pair pairs[] = {
      {"\"Deep Mine\"  \"  5 -0 +7 007\"", "\"Deep Mine \"\"5 0 7 7\"", true},
      {"\"a\" \"1\" x", "\"a\" \"1\"", false},  // the piece the tokenizer drops counts
      {"\"a\"\r\"1\"", "\"a\" \"1\"", false},   // a carriage return is no blank
      {"{1", "{01", true},
      {"{1", " {1", false},  // a brace that begins the line is a piece of its own
      {"\"a\"\t\"1\"", "\"a\" \"1\"", false},
  };
  for (const Pair& p : pairs) EXPECT_EQ(key(lines, p.a) == key(lines, p.b), p.same) << p.a;
  EXPECT_EQ(key(harvest, "\"a\"@\"1\""), key(harvest, "\"a\" \"1\""));
  EXPECT_NE(key(lines, "\"a\"@\"1\""), key(lines, "\"a\" \"1\""));
}

// An import refused for lost content names the line of a lost record, not every line after it:
// the sides are aligned again past the difference.
TEST(FileSide, ALostLineIsOneDifference) {
  ScratchDir dir;
  const std::string example = ExampleText("UNIT.DAT");
  // Before group 91 a line with 91 as its second and third characters is read only when it opens
  // that group: this one is dropped.
  const size_t fourth = example.find("\r\n\"name\" \"Line Trooper \"") + 2;
  WriteFile(dir.Path("X.DAT"),
            example.substr(0, fourth) + "x91 reserve line\r\n" + example.substr(fourth));
  const auto r = RunVorn({"import", "unit", "X.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("X.DAT:5: the file holds 'x91 reserve line', which the import would not "
                       "store"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("more)"), std::string::npos) << r.err;
}

}  // namespace
