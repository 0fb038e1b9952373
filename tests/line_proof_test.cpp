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
#include "host/commands.h"
#include "host/line_proof.h"
#include "tests/db_snapshot.h"
#include "tests/host_call.h"
#include "tests/test_support.h"

namespace {

namespace host = vorn::host;
using vorn::test::Call;
using vorn::test::CrLf;
using vorn::test::ExampleText;
using vorn::test::Forced;
using vorn::test::OneFile;
using vorn::test::ReadFile;
using vorn::test::ReplaceFirst;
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
  std::vector<std::string> pieces;  // of the error, or of the one warning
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
     {"X.DAT: 1 comment line inside the body (line 5) is not kept"}},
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
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile(c.kind, "X.DAT")).Done());
  const std::string before = Snapshot(dir.Path("vorn.sqlite"));
  const std::string edited = c.edit(example);
  WriteFile(dir.Path("X.DAT"), edited);

  auto r = Call(dir.Dir(), &host::Import, OneFile(c.kind, "X.DAT"));
  const bool refused = c.outcome == Outcome::kRefused || c.outcome == Outcome::kFailed;
  EXPECT_EQ(r.Failed(), refused) << r.message;
  if (c.outcome == Outcome::kRefused) {
    EXPECT_EQ(r.error, host::ErrorClass::kRefused);
  }
  EXPECT_EQ(r.notices.size(), c.outcome == Outcome::kWarned ? 1u : 0u);
  EXPECT_EQ(r.Warnings().size(), r.notices.size());
  const std::string said = refused ? r.message : r.Warnings().empty() ? "" : r.Warnings()[0];
  EXPECT_EQ(said.find('\n'), std::string::npos) << said;
  if (refused) {
    EXPECT_EQ(r.message.rfind("X.DAT:", 0), 0u) << r.message;
  }
  for (const std::string& piece : c.pieces) EXPECT_NE(said.find(piece), std::string::npos) << said;
  if (refused) {
    // The table, the kept header and trailer and the sync record are as they were.
    EXPECT_EQ(Snapshot(dir.Path("vorn.sqlite")), before);
  } else {
    const auto status = Call(dir.Dir(), &host::Status, OneFile(c.kind, "X.DAT"));
    ASSERT_TRUE(status.Done()) << status.message;
    EXPECT_EQ(status.result->at(0).state, host::SyncState::kInSync);
    ASSERT_TRUE(Call(dir.Dir(), &host::Export, OneFile(c.kind, "OUT.DAT")).Done());
    if (c.written_back) {
      EXPECT_TRUE(ReadFile(dir.Path("OUT.DAT")) == edited);
    }
  }
  if (c.outcome != Outcome::kRefused) return;

  // --force imports it anyway, with one warning.
  r = Call(dir.Dir(), &host::Import, Forced(OneFile(c.kind, "X.DAT")));
  EXPECT_TRUE(r.Done()) << r.message;
  ASSERT_EQ(r.notices.size(), 1u);
  ASSERT_EQ(r.Warnings().size(), 1u);
  EXPECT_EQ(r.Warnings()[0].rfind("X.DAT: ", 0), 0u) << r.Warnings()[0];
  EXPECT_NE(r.Warnings()[0].find("imported anyway (--force)"), std::string::npos)
      << r.Warnings()[0];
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
    const auto r = Call(dir.Dir(), &host::Import, OneFile(kind, "X.DAT"));
    EXPECT_TRUE(r.Done()) << r.message;
    EXPECT_TRUE(r.notices.empty());
  }
  ScratchDir dir;
  WriteFile(dir.Path("X.DAT"), ReplaceFirst(ReplaceFirst(ExampleText("STRBUILD.DAT"),
                                                         "\"Deep Mine \"   ", "\"Deep Mine\"    "),
                                            "     1    20   300", "     001    20   +300"));
  const auto r = Call(dir.Dir(), &host::Import, OneFile("strbuild", "X.DAT"));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_TRUE(r.notices.empty());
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
  const auto r = Call(dir.Dir(), &host::Import, OneFile("unit", "X.DAT"));
  EXPECT_EQ(r.error, host::ErrorClass::kRefused) << r.message;
  EXPECT_NE(r.message.find("X.DAT:5: the file holds 'x91 reserve line', which the import would "
                           "not store"),
            std::string::npos)
      << r.message;
  EXPECT_EQ(r.message.find("more)"), std::string::npos) << r.message;
}

}  // namespace
