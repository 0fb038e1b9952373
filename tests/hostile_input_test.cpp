// Broken and hostile input through the host's commands: each gives one error of one line (or its
// documented result), and a failure changes neither the database nor any file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/commands.h"
#include "tests/db_snapshot.h"
#include "tests/fuzz/import_property.h"
#include "tests/host_call.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace host = vorn::host;
using vorn::fuzz::FuzzKind;
using vorn::test::Call;
using vorn::test::Called;
using vorn::test::CrLf;
using vorn::test::OneFile;
using vorn::test::ReadFile;
using vorn::test::ScratchDir;
using vorn::test::Snapshot;
using vorn::test::WriteFile;

std::string Example(const FuzzKind& kind) {
  return ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/" + kind.example);
}

// Bytes from a fixed-seed generator, with no "{" anywhere, so that no line can open a body.
std::string Garbage(size_t n) {
  std::string out(n, '\0');
  // The state must not start at 0: shifts and xors would keep it there, and the "garbage" would be
  // nothing but NUL bytes.
  std::uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
    if (c == '{') c = 'x';
  }
  return out;
}

// The search goes on after the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: it would be found at every step and the loop would not end.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The example cut in the middle of its first record line (the line after the opening one).
std::string CutInFirstRecord(const std::string& example) {
  // If the file's very first line is the opening one, "\n{" is not found, and npos + 1 wraps to 0,
  // so the next search still ends at that first line.
  const size_t open = example.find("\n{");
  const size_t record = example.find('\n', open + 1) + 1;
  const size_t end = example.find('\n', record);
  // Keeps everything up to the middle of the record: with the record at offset 100 and its line
  // feed at 140, the first 120 bytes remain, with no line end after them.
  return example.substr(0, record + (end - record) / 2);
}

// The example with `line` inserted as the first body line.
std::string WithBodyLine(const std::string& example, const std::string& line) {
  // Finds the start of the first record as CutInFirstRecord() does, so the new line goes in right
  // after the opening one and the example's own records follow it unchanged.
  const size_t record = example.find('\n', example.find("\n{") + 1) + 1;
  return example.substr(0, record) + line + "\r\n" + example.substr(record);
}

// kFails means the command raised an error, kRefused that it returned a result marked as refused,
// with a warning. kEither leaves open whether the import completes, but a failure must still be an
// error of one line.
enum class Outcome { kCompletes, kFails, kRefused, kEither };

struct HostileCase {
  const char* what;
  std::function<std::string(const std::string& example)> bytes;  // empty function: a directory
  Outcome outcome;
  // For kRefused this is how the single warning must begin; for kCompletes and kEither it is not
  // looked at.
  const char* error = "";  // a piece of the error line, when it fails
};

// Each case builds its bytes from the kind's own example, so one table serves all kinds. Strings
// with NUL bytes are given an explicit length, since a plain literal would end at its first NUL.
const HostileCase kCases[] = {
    {"an empty file", [](const std::string&) { return std::string(); }, Outcome::kFails,
     "no line begins with \"{\""},
    {"no line opens the body",
     [](const std::string&) {
       // The brace counts only as the first character of a line: the indented one opens nothing,
       // and the closing one at the end makes no body by itself.
       return CrLf({"/ comment", "  { indented", "record", "}"});
     },
     Outcome::kFails, "no line begins with \"{\""},
    {"binary garbage", [](const std::string&) { return Garbage(64 * 1024); }, Outcome::kFails,
     "no line begins with \"{\""},
    {"only NUL bytes", [](const std::string&) { return std::string(4096, '\0'); }, Outcome::kFails,
     "no line begins with \"{\""},
    {"NUL bytes in the body",
     [](const std::string& e) { return WithBodyLine(e, std::string("\0\0\"\0\"\0", 6)); },
     Outcome::kEither},
    {"a 10 MB body line",
     [](const std::string& e) { return WithBodyLine(e, std::string(10 << 20, 'A')); },
     Outcome::kEither},
    {"CR-only line ends", [](const std::string& e) { return Replace(e, "\r\n", "\r"); },
     Outcome::kFails, "seem to end in a carriage return alone"},
    {"LF-only line ends", [](const std::string& e) { return Replace(e, "\r\n", "\n"); },
     Outcome::kCompletes},
    {"a UTF-8 byte order mark", [](const std::string& e) { return "\xEF\xBB\xBF" + e; },
     Outcome::kCompletes},
    {"a truncated last line", [](const std::string& e) { return e.substr(0, e.size() - 2); },
     Outcome::kCompletes},
    {"a record line cut short", CutInFirstRecord, Outcome::kEither},
    {"a directory as the DAT file", nullptr, Outcome::kRefused, "IN.DAT: Wrong data file name"},
};

using Transfer = Called<host::TransferResult>;

// An error of one line, and nothing said before it.
void ExpectOneErrorLine(const Transfer& r, const std::string& piece) {
  EXPECT_TRUE(r.Failed());
  EXPECT_TRUE(r.notices.empty());
  EXPECT_EQ(r.message.find('\n'), std::string::npos) << r.message;
  // An empty piece is found at position 0 of whatever message there is, so kEither checks the form
  // of the error and not its words.
  EXPECT_NE(r.message.find(piece), std::string::npos) << r.message;
}

class HostileImport : public ::testing::TestWithParam<FuzzKind> {};

// The cases of a kind share one database and run in order. `good` is the state that a case which
// does not complete must leave behind, so it has to match the database again before the next case
// begins.
TEST_P(HostileImport, FailsInOneLineAndChangesNothing) {
  const FuzzKind& kind = GetParam();
  const std::string example = Example(kind);
  ScratchDir dir;
  // The table is bound to IN.DAT, which each case then changes as an editor would.
  auto import = [&] {
    host::FileRequest r = OneFile(kind.kind, "IN.DAT");
    r.package = kind.package;
    // Call() makes the scratch folder current, so the bare name IN.DAT and the database
    // vorn.sqlite are both found there.
    return Call(dir.Dir(), &host::Import, r);
  };
  WriteFile(dir.Path("IN.DAT"), example);
  ASSERT_TRUE(import().Done());
  std::string good = Snapshot(dir.Path("vorn.sqlite"));

  for (const HostileCase& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    if (c.bytes) {
      bytes = c.bytes(example);
      WriteFile(dir.Path("IN.DAT"), bytes);
    } else {
      // A completed case leaves the example in place as a regular file, and create_directory()
      // cannot turn that into a directory.
      fs::remove_all(dir.Path("IN.DAT"));
      fs::create_directory(dir.Path("IN.DAT"));
    }
    const Transfer r = import();
    // Done() only says that a result came back. A refusal comes back as a result too, so it has to
    // be told apart here.
    const bool completed = r.Done() && !r.result->refused;
    switch (c.outcome) {
      case Outcome::kCompletes:
        // ASSERT and not EXPECT, because the next line reads r.result, which is empty after an
        // error.
        ASSERT_TRUE(completed) << r.message;
        EXPECT_EQ(r.result->completion,
                  std::vector<std::string>{"Transfering data to database complited."});
        break;
      case Outcome::kFails:
        ExpectOneErrorLine(r, c.error);
        break;
      case Outcome::kRefused:
        ASSERT_TRUE(r.Done()) << r.message;
        EXPECT_TRUE(r.result->refused);
        EXPECT_TRUE(r.result->completion.empty());
        ASSERT_EQ(r.Warnings().size(), 1u);
        // rfind() from position 0 can match only at the start, so this asks whether the warning
        // begins with the expected text.
        EXPECT_EQ(r.Warnings()[0].rfind(c.error, 0), 0u) << r.Warnings()[0];
        break;
      case Outcome::kEither:
        if (!completed) ExpectOneErrorLine(r, "");
        break;
    }
    // An import reads its file and never writes it.
    if (c.bytes) {
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files, which can be over
      // 10 MB each.
      EXPECT_TRUE(ReadFile(dir.Path("IN.DAT")) == bytes);
    }
    // Covers refusals as well as errors: neither may leave a trace in the tables.
    if (!completed) {
      EXPECT_EQ(Snapshot(dir.Path("vorn.sqlite")), good);
    }
    fs::remove_all(dir.Path("IN.DAT"));
    // A completed case may have stored other rows than the example's, so the example is imported
    // again and the snapshot retaken. After any other case the database is still as `good` has it,
    // and the next case makes its own IN.DAT.
    if (completed) {
      WriteFile(dir.Path("IN.DAT"), example);
      ASSERT_TRUE(import().Done());
      good = Snapshot(dir.Path("vorn.sqlite"));
    }
    EXPECT_EQ(vorn::test::StagedBeside(dir.Path("IN.DAT")), std::vector<std::string>{});
  }
}

// The kind's id becomes the end of the test's name, so ids must be unique and made of characters
// that googletest allows in names.
INSTANTIATE_TEST_SUITE_P(Kinds, HostileImport, ::testing::ValuesIn(vorn::fuzz::FuzzKinds()),
                         [](const auto& info) { return std::string(info.param.id); });

const std::string kStrBuild = std::string(VORN_SOURCE_DIR) + "/examples/STRBUILD.DAT";

// A database and a DAT file that a failure must leave byte for byte as they were.
struct Untouched {
  ScratchDir dir;
  std::string db_bytes, dat_bytes;
  // To be called once both files are written and before the first command, as Check() compares
  // against these bytes.
  void Keep() {
    db_bytes = ReadFile(dir.Path("vorn.sqlite"));
    dat_bytes = ReadFile(dir.Path("SB.DAT"));
  }
  void Check() {
    EXPECT_TRUE(ReadFile(dir.Path("vorn.sqlite")) == db_bytes);
    EXPECT_TRUE(ReadFile(dir.Path("SB.DAT")) == dat_bytes);
    EXPECT_EQ(vorn::test::StagedBeside(dir.Path("SB.DAT")), std::vector<std::string>{});
    // SQLite keeps a rollback journal or a write-ahead log beside the database under these names;
    // one left here would mean that a failed command had started to write and not cleaned up.
    EXPECT_FALSE(fs::exists(dir.Path("vorn.sqlite-journal")));
    EXPECT_FALSE(fs::exists(dir.Path("vorn.sqlite-wal")));
  }
};

TEST(HostileDatabase, AFileThatIsNoDatabaseIsLeftAlone) {
  Untouched u;
  WriteFile(u.dir.Path("vorn.sqlite"), "this is a text file, not a database\n" + Garbage(8192));
  // The DAT file is a good one, so the database is the only thing either command can fail on.
  WriteFile(u.dir.Path("SB.DAT"), ReadFile(kStrBuild));
  u.Keep();
  // The list has one element type, so this compiles only while both commands have the same
  // signature.
  for (auto command : {&host::Import, &host::Export}) {
    const Transfer r = Call(u.dir.Dir(), command, OneFile("strbuild", "SB.DAT"));
    ExpectOneErrorLine(r, "cannot open database 'vorn.sqlite': file is not a database");
    u.Check();
  }
}

TEST(HostileDatabase, ATableWithoutTheKindsColumns) {
  struct Case {
    const char* create;
    const char* refusal;  // what the layout check names, for the import and the export alike
  };
  // The first table simply lacks columns. In the second, Nr takes position 1 and pushes Name to 2,
  // where the layout has Stat1, so the message names the position and not a missing column.
  const Case cases[] = {
      {"CREATE TABLE strbuild (ID INTEGER, Name TEXT)", "Stat1, Stat2, Stat3"},
      {"CREATE TABLE strbuild (ID INTEGER, Nr INTEGER, Name TEXT, a, b, c, d, e, f, g, h, i, j, k)",
       "position 2 (counting from 0) holds column Name, where the strbuild format expects Stat1: "
       "Name is the layout's column at position 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.create);
    ScratchDir dir;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.Path("vorn.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.create, nullptr, nullptr, nullptr), SQLITE_OK);
    // Gives the snapshot a row to hold, so that lost data would show as well as a changed layout;
    // Name is a column of both tables.
    sqlite3_exec(db, "INSERT INTO strbuild (Name) VALUES ('kept')", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const std::string original = ReadFile(kStrBuild);
    WriteFile(dir.Path("SB.DAT"), original);
    const std::string before = Snapshot(dir.Path("vorn.sqlite"));

    for (auto command : {&host::Import, &host::Export}) {
      const Transfer r = Call(dir.Dir(), command, OneFile("strbuild", "SB.DAT"));
      // This refusal is an error of class kRefused, so Failed() is true and there is no result,
      // unlike the refused result that a directory as the DAT file gives.
      EXPECT_EQ(r.error, host::ErrorClass::kRefused);
      ExpectOneErrorLine(r, c.refusal);
      EXPECT_EQ(Snapshot(dir.Path("vorn.sqlite")), before);
      EXPECT_TRUE(ReadFile(dir.Path("SB.DAT")) == original);
    }
    EXPECT_EQ(vorn::test::StagedBeside(dir.Path("SB.DAT")), std::vector<std::string>{});
  }
}

// One table's part of a snapshot: its name line and its rows.
std::string Section(const std::string& snapshot, const std::string& table) {
  const size_t from = snapshot.find("[" + table + "]\n");
  // This text is in no snapshot, so a caller's search for it fails; an empty string would be found
  // anywhere and hide the missing table.
  if (from == std::string::npos) return "<no table " + table + ">";
  const size_t to = snapshot.find("\n[", from);
  // The line feed before the next "[" belongs to this section: in "[a]\nx\n[b]\n" the section of a
  // is the six bytes "[a]\nx\n". The last table runs to the end.
  return snapshot.substr(from, to == std::string::npos ? std::string::npos : to + 1 - from);
}

TEST(HostileDatabase, ATableNameWithQuotesAndSemicolonsIsJustAName) {
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ReadFile(kStrBuild));
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("strbuild", "SB.DAT")).Done());
  const std::string before = Snapshot(dir.Path("vorn.sqlite"));
  // Holds a single and a double quote, so it would break out of an SQL string or a quoted
  // identifier if pasted in as it is. The statements inside aim at two tables that the first
  // import has made, where the damage would show.
  const std::string name = "t'; DROP TABLE strbuild; --\"; DELETE FROM vorn_sections; --";
  host::FileRequest named = OneFile("strbuild", "SB.DAT");
  named.table = name;
  Transfer r = Call(dir.Dir(), &host::Import, named);
  ASSERT_TRUE(r.Done()) << r.message;
  // The old table and its kept sections are all still there, beside the new table.
  const std::string after = Snapshot(dir.Path("vorn.sqlite"));
  // Looked for as pieces of the new snapshot, not compared whole, because the second import adds
  // to the database.
  EXPECT_NE(after.find(Section(before, "strbuild")), std::string::npos);
  EXPECT_NE(after.find(Section(before, "vorn_sections")), std::string::npos);
  EXPECT_NE(after.find("[" + name + "]"), std::string::npos);
  // Exporting under another name leaves SB.DAT out of it: OUT.DAT can only hold what was read back
  // from the oddly named table.
  named.dat = "OUT.DAT";
  r = Call(dir.Dir(), &host::Export, named);
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), ReadFile(kStrBuild));
}

TEST(HostileDatabase, ExportOntoADirectoryFailsAndLeavesItAlone) {
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), ReadFile(kStrBuild));
  ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("strbuild", "SB.DAT")).Done());
  fs::create_directory(dir.Path("OUT.DAT"));
  // With a file inside, a directory that was removed or replaced by the export would be noticed.
  WriteFile(dir.Path("OUT.DAT/inside"), "x");
  const Transfer r = Call(dir.Dir(), &host::Export, OneFile("strbuild", "OUT.DAT"));
  ExpectOneErrorLine(r, "Is a directory");
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT/inside")), "x");
  EXPECT_EQ(vorn::test::StagedBeside(dir.Path("OUT.DAT")), std::vector<std::string>{});
}

// No limit on a line but memory: a structure name of 10 MB goes in and comes back out.
TEST(HostileDat, ATenMegabyteNameRoundTrips) {
  ScratchDir dir;
  // 10 << 20 is 10,485,760 characters, all in one quoted field of one line.
  const std::string name(10 << 20, 'N');
  const std::string file = CrLf({"{",
                                 "   \"name\" \"" + name +
                                     "\"\"stats\" \"     1     2     3     4     5     6     7"
                                     "     8     9    10    11    12\"",
                                 "}"});
  WriteFile(dir.Path("BIG.DAT"), file);
  Transfer r = Call(dir.Dir(), &host::Import, OneFile("strbuild", "BIG.DAT"));
  ASSERT_TRUE(r.Done()) << r.message;
  // With the imported file gone, the comparison below can only read what the export wrote.
  fs::remove(dir.Path("BIG.DAT"));
  r = Call(dir.Dir(), &host::Export, OneFile("strbuild", "BIG.DAT"));
  ASSERT_TRUE(r.Done()) << r.message;
  EXPECT_TRUE(ReadFile(dir.Path("BIG.DAT")) == file);
}

// The production import names its first column by the keyword it reads, in any letter case; a
// word that names another column or none is an error of that record, and the table stays as it
// was.
TEST(HostileDat, AProductionKeywordThatNamesAnotherColumn) {
  struct Case {
    const char* keyword;
    bool fails;
    const char* error;
    const char* city;  // what City holds after a completed import
  };
  const Case cases[] = {
      {"ID", true, "P.DAT:2: 'ID' is not the city keyword", ""},
      {"Need1", true, "P.DAT:2: 'Need1' is not the city keyword", ""},
      {"MValue", true, "P.DAT:2: 'MValue' is not the city keyword", ""},
      {"nonesuch", true, "P.DAT:2: 'nonesuch' is not the city keyword", ""},
      {"CITY", false, "", "Nowhere"},
      {"City", false, "", "Nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    ScratchDir dir;
    WriteFile(dir.Path("P.DAT"), ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/PROD.DAT"));
    // A good import comes first, so that a failing keyword has a filled table to leave alone.
    ASSERT_TRUE(Call(dir.Dir(), &host::Import, OneFile("production", "P.DAT")).Done());
    const std::string before = Snapshot(dir.Path("vorn.sqlite"));
    WriteFile(dir.Path("P.DAT"), CrLf({"{", "\"" + std::string(c.keyword) + "\" \"Nowhere\"",
                                       "\"need\" \"Grain\"           \"05\"",
                                       "\"make\" \"Bread\"           \"3\"", "}"}));
    const Transfer r = Call(dir.Dir(), &host::Import, OneFile("production", "P.DAT"));
    EXPECT_EQ(r.Failed(), c.fails) << r.message;
    if (c.fails) {
      ExpectOneErrorLine(r, c.error);
      EXPECT_EQ(Snapshot(dir.Path("vorn.sqlite")), before);
    } else {
      EXPECT_NE(Snapshot(dir.Path("vorn.sqlite")).find("3:" + std::string(c.city) + "|"),
                std::string::npos);
    }
  }
}

}  // namespace
