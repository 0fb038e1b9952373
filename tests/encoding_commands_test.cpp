// The commands with an encoding, as a modder uses them: every byte of a code-page file comes back,
// the database holds readable UTF-8 (read here with SQLite's own functions), what the file cannot
// hold is refused with its record and column, and a raw import of code-page text gets one hint.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <array>

#include <filesystem>

#include "host/commands.h"
#include "host/diff.h"
#include "platform/os/code_page.h"
#include "tests/host_call.h"
#include "tests/test_support.h"

namespace {

namespace host = vorn::host;
using vorn::test::Call;
using vorn::test::Called;
using vorn::test::CrLf;
using vorn::test::Forced;
using vorn::test::OneFile;
using vorn::test::QueryText;
using vorn::test::ReadFile;
using vorn::test::ScratchDir;
using vorn::test::Sql;
using vorn::test::WriteFile;

using Transfer = Called<host::TransferResult>;

// A one-file request with an encoding, a table or a database of its own (empty: none given).
host::FileRequest Req(const char* kind, const char* dat, const char* encoding = "",
                      const char* table = "", const char* db = "") {
  host::FileRequest r = OneFile(kind, dat);
  if (*encoding != '\0') r.encoding = encoding;
  if (*table != '\0') r.table = table;
  if (*db != '\0') r.db = db;
  return r;
}

Transfer Import(const ScratchDir& dir, const host::FileRequest& r) {
  return Call(dir.Dir(), &host::Import, r);
}

Transfer Export(const ScratchDir& dir, const host::FileRequest& r) {
  return Call(dir.Dir(), &host::Export, r);
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// What a code page's bytes are in UTF-8, from the system's own table; a byte it leaves undefined
// stands for the code point of its own value.
std::string Utf8Of(const char* system_name, const std::string& bytes) {
  std::array<char32_t, 256> table;
  EXPECT_TRUE(vorn::os::SingleByteTable(system_name, table)) << system_name;
  std::string out;
  for (char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    char32_t cp = table[u];
    if (cp == vorn::os::kUndefinedByte || cp == vorn::os::kNotSingleByte) cp = u;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Sixteen of the bytes 0x80..0xFF for each of eight records.
std::string HighBytes(int record) {
  std::string s;
  for (int b = 0; b < 16; ++b) s += static_cast<char>(0x80 + record * 16 + b);
  return s;
}

std::string Reversed(std::string s) {
  return {s.rbegin(), s.rend()};
}

// A kind with a name and a second text column, and a rough body line holding both.
struct KindFixture {
  const char* kind;
  const char* name_column;
  const char* text_column;
  std::string (*line)(const std::string& name, const std::string& text);
};

const KindFixture kTech{"tech", "Name", "Extra",
                        [](const std::string& name, const std::string& text) {
                          return "   \"name\" \"" + name +
                                 "\" \"stats\" \"     1     0     0    25     3   100     2\"  "
                                 "\"extra\" \"" +
                                 text + "\"";
                        }};
const KindFixture kUnit{
    "unit", "LName", "SName", [](const std::string& name, const std::string& text) {
      return "\"name\" \"" + name + " \" \"1\" \"abbrev\" \"" + text.substr(0, 8) +
             "\" \"stats\" \"Foot      6    6     0     1     8      1     5   "
             "9     0   8     3   0     1   6     6   1     3   1     8   6   "
             "  0   9     1   3     9       0        9          9      36    0 "
             "       3     0     8    2     4   6    2      8   1    9    4   "
             " 8     2     1      9      48  3  5  1    8     1      9    0   "
             "9    3\"    \"art\" \"fscout\"";
    }};

// A DAT file of the kind whose names and texts hold every byte 0x80..0xFF, with such bytes in the
// header and trailer too, in the exact layout vorn writes (one raw round trip makes it so).
std::string CodePageFile(const KindFixture& k, const ScratchDir& dir) {
  std::vector<std::string> lines = {"/ \xC4rger f\xFCr \xDF und \x80 \x81\x8D\x8F\x90\x9D", "{"};
  if (std::string(k.kind) == "unit") lines.back() = "{1";
  for (int r = 0; r < 8; ++r) lines.push_back(k.line(HighBytes(r), "x " + Reversed(HighBytes(r))));
  lines.push_back("}");
  if (std::string(k.kind) == "unit") lines.insert(lines.end(), {"{91", lines[2], "}"});
  lines.insert(lines.end(), {"", "/ \xFF\xFE end \xA0"});
  WriteFile(dir.Path("rough.dat"), CrLf(lines));
  EXPECT_TRUE(Import(dir, Req(k.kind, "rough.dat", "", "", "rough.db")).Done());
  EXPECT_TRUE(Export(dir, Req(k.kind, "exact.dat", "", "", "rough.db")).Done());
  return ReadFile(dir.Path("exact.dat"));
}

struct RoundTrip {
  const KindFixture* kind;
  const char* encoding;     // as given on the command line
  const char* canonical;    // as recorded
  const char* system_name;  // for the expected UTF-8
};

class EncodingRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(EncodingRoundTrip, EveryByteComesBackAndTheTableHoldsUtf8) {
  const RoundTrip& c = GetParam();
  ScratchDir dir;
  const std::string original = CodePageFile(*c.kind, dir);
  ASSERT_NE(original.find(HighBytes(7)), std::string::npos);
  WriteFile(dir.Path("GAME.DAT"), original);

  auto r = Import(dir, Req(c.kind->kind, "GAME.DAT", c.encoding));
  ASSERT_TRUE(r.Done()) << r.message;
  EXPECT_TRUE(r.notices.empty());  // converted text is UTF-8: no note
  const std::string db = dir.Path("vorn.sqlite");
  const std::string table = c.kind->kind;
  for (int rec = 0; rec < 8; ++rec) {
    SCOPED_TRACE(rec);
    const std::string where =
        " FROM " + table + " ORDER BY rowid LIMIT 1 OFFSET " + std::to_string(rec);
    const std::string name =
        QueryText(db, std::string("SELECT hex(") + c.kind->name_column + ")" + where);
    EXPECT_NE(name.find(Hex(Utf8Of(c.system_name, HighBytes(rec)))), std::string::npos) << name;
    // One character per byte of the file: SQLite counts UTF-8 characters.
    EXPECT_GE(
        std::stoi(QueryText(db, std::string("SELECT length(") + c.kind->name_column + ")" + where)),
        16);
    EXPECT_LE(
        std::stoi(QueryText(db, std::string("SELECT length(") + c.kind->name_column + ")" + where)),
        17);
    const std::string text =
        QueryText(db, std::string("SELECT hex(") + c.kind->text_column + ")" + where);
    const std::string want = std::string(c.kind->kind) == "unit"
                                 ? "x " + Reversed(HighBytes(rec)).substr(0, 6)
                                 : "x " + Reversed(HighBytes(rec));
    EXPECT_NE(text.find(Hex(Utf8Of(c.system_name, want))), std::string::npos) << text;
  }
  EXPECT_EQ(QueryText(db, "SELECT encoding FROM vorn_sections WHERE table_name = '" + table + "'"),
            c.canonical);

  std::filesystem::remove(dir.Path("GAME.DAT"));
  r = Export(dir, Req(c.kind->kind, "GAME.DAT"));  // the recorded encoding
  ASSERT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(ReadFile(dir.Path("GAME.DAT")), original);
}

INSTANTIATE_TEST_SUITE_P(CodePages, EncodingRoundTrip,
                         ::testing::Values(RoundTrip{&kTech, "cp1252", "cp1252", "CP1252"},
                                           RoundTrip{&kTech, "Windows-1250", "cp1250", "CP1250"},
                                           RoundTrip{&kTech, "cp437", "cp437", "IBM437"},
                                           RoundTrip{&kTech, "CP850", "cp850", "IBM850"},
                                           RoundTrip{&kTech, "latin1", "latin1", "ISO-8859-1"},
                                           RoundTrip{&kUnit, "cp1252", "cp1252", "CP1252"},
                                           RoundTrip{&kUnit, "cp1250", "cp1250", "CP1250"},
                                           RoundTrip{&kUnit, "ibm437", "cp437", "IBM437"}),
                         [](const auto& info) {
                           std::string name =
                               std::string(info.param.kind->kind) + "_" + info.param.canonical;
                           return name;
                         });

// A small tech file with the given names, in vorn's layout.
std::string TechFile(const ScratchDir& dir, const std::vector<std::string>& names) {
  std::vector<std::string> lines = {"/ tech", "{"};
  for (const std::string& n : names) lines.push_back(kTech.line(n, "t"));
  lines.insert(lines.end(), {"}", "/ end"});
  WriteFile(dir.Path("rough.dat"), CrLf(lines));
  EXPECT_TRUE(Import(dir, Req("tech", "rough.dat", "", "", "rough.db")).Done());
  EXPECT_TRUE(Export(dir, Req("tech", "exact.dat", "", "", "rough.db")).Done());
  return ReadFile(dir.Path("exact.dat"));
}

TEST(EncodingCommands, UtfEightFileRoundTripsAndAByteThatIsNotUtf8IsRefused) {
  ScratchDir dir;
  const std::string utf8 = TechFile(dir, {"Straße", "Tor → Süd"});
  WriteFile(dir.Path("T.DAT"), utf8);
  auto r = Import(dir, Req("tech", "T.DAT", "utf8"));
  ASSERT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(QueryText(dir.Path("vorn.sqlite"), "SELECT hex(Name) FROM tech WHERE ID = 1"),
            Hex("Tor → Süd "));  // a name of words ends in a blank
  r = Export(dir, Req("tech", "OUT.DAT"));
  ASSERT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), utf8);

  const std::string before =
      QueryText(dir.Path("vorn.sqlite"), "SELECT group_concat(hex(Name)) FROM tech");
  // The file edited with a byte that is not UTF-8.
  WriteFile(dir.Path("T.DAT"), TechFile(dir, {"ok", "L\xE9gion"}));
  r = Import(dir, Req("tech", "T.DAT", "utf-8"));
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.message,
            "T.DAT:4: column Name: the text is not valid UTF-8 at byte 2 (0xE9); if the file uses "
            "a code page, import it with --encoding cp1252 (or another)");
  EXPECT_EQ(QueryText(dir.Path("vorn.sqlite"), "SELECT group_concat(hex(Name)) FROM tech"), before);
}

TEST(EncodingCommands, ValueTheCodePageCannotHoldIsRefusedWithRecordAndColumn) {
  struct Case {
    std::string value;  // SQL
    std::string error;
  };
  const std::vector<Case> cases = {
      {"'Tor → Süd'",
       "table \"tech\", record ID 1, column Name: '→' (U+2192) cannot be written in cp1252; "
       "change the value, or choose an encoding that has it"},
      {"CAST(X'4CE9' AS TEXT)",
       "table \"tech\", record ID 1, column Name: the value is not valid UTF-8 at byte 2 "
       "(0xE9)"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string file = TechFile(dir, {"Gro\xDFmut", "L\xE9gion", "Ende"});
    WriteFile(dir.Path("T.DAT"), file);
    ASSERT_TRUE(Import(dir, Req("tech", "T.DAT", "cp1252")).Done());
    Sql(dir.Path("vorn.sqlite"), "UPDATE tech SET Name = " + c.value + " WHERE ID = 1");
    const auto r = Export(dir, Req("tech", "T.DAT"));
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.message, c.error);
    EXPECT_TRUE(r.notices.empty());
    // Nothing is written.
    EXPECT_EQ(ReadFile(dir.Path("T.DAT")), file);
    EXPECT_EQ(vorn::test::StagedBeside(dir.Path("T.DAT")), std::vector<std::string>{});
  }
}

TEST(EncodingCommands, RawImportOfCodePageTextGetsOneNote) {
  ScratchDir dir;
  const std::string file = TechFile(dir, {"plain", "caf\xC3\xA9", "Gro\xDFmut", "L\xE9gion"});
  WriteFile(dir.Path("T.DAT"), file);
  auto r = Import(dir, Req("tech", "T.DAT"));
  ASSERT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(r.result->completion,
            std::vector<std::string>{"Transfering data to database complited."});
  EXPECT_EQ(r.notices.size(), 1u);
  EXPECT_EQ(r.Notes(), std::vector<std::string>{
                           "T.DAT:5: text is not UTF-8; if the file uses a code page, import it "
                           "with --encoding cp1252 (or another)"});
  // The bytes went in as they are, and come out so.
  EXPECT_EQ(QueryText(dir.Path("vorn.sqlite"), "SELECT hex(Name) FROM tech WHERE ID = 2"),
            Hex("Gro\xDFmut"));
  r = Export(dir, Req("tech", "OUT.DAT"));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), file);

  // UTF-8 text, and code-page bytes only outside the stored text (the header), get none.
  WriteFile(dir.Path("U.DAT"), "/ \xDF\r\n" + TechFile(dir, {"caf\xC3\xA9"}));
  r = Import(dir, Req("tech", "U.DAT", "", "tech2"));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_TRUE(r.notices.empty());
}

TEST(EncodingCommands, AnEncodingOtherThanTheImportsNeedsForce) {
  ScratchDir dir;
  const std::string file = TechFile(dir, {"Gro\xDFmut"});
  WriteFile(dir.Path("T.DAT"), file);
  ASSERT_TRUE(Import(dir, Req("tech", "T.DAT", "cp1252")).Done());
  auto r = Export(dir, Req("tech", "OUT.DAT", "cp850"));
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.message,
            "table \"tech\" was imported with --encoding cp1252, not as cp850; leave --encoding "
            "out to use cp1252, or add --force to use cp850 anyway");
  EXPECT_FALSE(std::filesystem::exists(dir.Path("OUT.DAT")));
  // The same encoding under another name is no other encoding.
  r = Export(dir, Req("tech", "OUT.DAT", "Windows-1252"));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), file);
  r = Export(dir, Forced(Req("tech", "OUT.DAT", "cp850")));
  EXPECT_TRUE(r.Done()) << r.message;
  std::string in_cp850 = file;
  in_cp850[in_cp850.find('\xDF')] = '\xE1';  // ß in cp850
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), in_cp850);

  // A table imported as bytes is not converted behind the modder's back.
  ASSERT_TRUE(Import(dir, Req("tech", "T.DAT", "", "raw")).Done());
  r = Export(dir, Req("tech", "RAW.DAT", "cp1252", "raw"));
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.message,
            "table \"raw\" was imported without --encoding, as bytes, not as cp1252; import it "
            "again with --encoding cp1252, or add --force to use cp1252 anyway");

  // A check takes the recorded encoding, and another one only with --force.
  auto check = [&](const host::FileRequest& req) { return Call(dir.Dir(), &host::Check, req); };
  auto c = check(Req("tech", ""));
  ASSERT_TRUE(c.Done()) << c.message;
  EXPECT_TRUE(c.result->Clean());
  c = check(Req("tech", "", "cp850"));
  EXPECT_TRUE(c.Failed());
  EXPECT_NE(c.message.find("was imported with --encoding cp1252, not as cp850"), std::string::npos)
      << c.message;
  c = check(Forced(Req("tech", "", "cp850")));
  EXPECT_TRUE(c.Done()) << c.message;
  c = check(Req("tech", "T.DAT", "cp1252"));
  ASSERT_TRUE(c.Done()) << c.message;
  EXPECT_TRUE(c.result->Clean());

  r = Import(dir, Req("tech", "T.DAT", "klingon"));
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.message.rfind("unknown encoding 'klingon' (use cp1252, cp1250, cp437, cp850, "
                            "latin1 or utf-8",
                            0),
            0u)
      << r.message;
}

TEST(EncodingCommands, DatabaseFromBeforeEncodingsWereKeptStillWorks) {
  ScratchDir dir;
  const std::string file = TechFile(dir, {"Gro\xDFmut"});
  WriteFile(dir.Path("T.DAT"), file);
  ASSERT_TRUE(Import(dir, Req("tech", "T.DAT")).Done());
  // The kept sections as vorn wrote them before: no encoding column.
  Sql(dir.Path("vorn.sqlite"),
      "CREATE TABLE old AS SELECT table_name, header, trailer FROM vorn_sections; "
      "DROP TABLE vorn_sections; "
      "CREATE TABLE vorn_sections (table_name TEXT PRIMARY KEY, header BLOB NOT NULL, trailer "
      "BLOB NOT NULL); INSERT INTO vorn_sections SELECT * FROM old; DROP TABLE old");
  auto r = Export(dir, Req("tech", "OUT.DAT"));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), file);
  r = Import(dir, Req("tech", "T.DAT", "cp1252", "t2"));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(QueryText(dir.Path("vorn.sqlite"),
                      "SELECT group_concat(table_name || '=' || coalesce(encoding, 'bytes')) FROM "
                      "vorn_sections"),
            "tech=bytes,t2=cp1252");
  r = Export(dir, Req("tech", "OUT2.DAT", "", "t2"));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(ReadFile(dir.Path("OUT2.DAT")), file);
}

// diff reads the file in the table's encoding: both sides show as UTF-8; the sync record keeps
// the encoding too.
TEST(EncodingCommands, DiffShowsBothSidesInUtf8) {
  ScratchDir dir;
  WriteFile(dir.Path("T.DAT"), TechFile(dir, {"L\xE9gion"}));
  ASSERT_TRUE(Import(dir, Req("tech", "T.DAT", "cp1252")).Done());
  Sql(dir.Path("vorn.sqlite"), "UPDATE tech SET Name = 'Légende' WHERE ID = 0");
  auto r = Call(dir.Dir(), &host::Diff, Req("tech", "T.DAT"));
  ASSERT_TRUE(r.Done()) << r.message;
  ASSERT_EQ(r.result->files.size(), 1u);
  EXPECT_EQ(host::FormatDiff(r.result->files[0].diff),
            std::vector<std::string>{"~ ID=0 Name: \"Légion\" -> \"Légende\""});
  r = Call(dir.Dir(), &host::Diff, Req("tech", "T.DAT", "latin1"));
  EXPECT_TRUE(r.Failed());
  EXPECT_NE(r.message.find("not as latin1"), std::string::npos) << r.message;
  EXPECT_EQ(QueryText(dir.Path("vorn.sqlite"),
                      "SELECT encoding FROM vorn_sync WHERE table_name = 'tech'"),
            "cp1252");
}

// The project file's encoding serves every file of the project; --encoding wins over it.
TEST(EncodingCommands, ProjectFileEncodingConvertsEveryFile) {
  ScratchDir dir;
  const std::string file = TechFile(dir, {"Gro\xDFmut", "L\xE9gion"});
  WriteFile(dir.Path("T.DAT"), file);
  WriteFile(dir.Path("vorn.toml"),
            "encoding = \"cp1252\"\n[[file]]\npath = \"T.DAT\"\nkind = \"tech\"\n");
  const host::ProjectRequest all;
  auto r = Call(dir.Dir(), &host::ImportProject, all);
  ASSERT_TRUE(r.Done()) << r.message;
  EXPECT_TRUE(r.notices.empty());
  EXPECT_EQ(QueryText(dir.Path("vorn.sqlite"), "SELECT Name FROM tech WHERE ID = 0"), "Großmut");
  std::filesystem::remove(dir.Path("T.DAT"));
  r = Call(dir.Dir(), &host::ExportProject, all);
  ASSERT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(ReadFile(dir.Path("T.DAT")), file);

  // Without the key the project imports bytes, and the note names the file.
  WriteFile(dir.Path("vorn.toml"), "[[file]]\npath = \"T.DAT\"\nkind = \"tech\"\n");
  r = Call(dir.Dir(), &host::ImportProject, all);
  ASSERT_TRUE(r.Done()) << r.message;
  ASSERT_EQ(r.Notes().size(), 1u);
  EXPECT_NE(r.Notes()[0].find("T.DAT:3: text is not UTF-8"), std::string::npos) << r.Notes()[0];
  host::ProjectRequest given;
  given.encoding = "cp1252";
  r = Call(dir.Dir(), &host::ImportProject, given);
  ASSERT_TRUE(r.Done()) << r.message;
  EXPECT_TRUE(r.notices.empty());
  EXPECT_EQ(QueryText(dir.Path("vorn.sqlite"), "SELECT Name FROM tech WHERE ID = 1"), "Légion");
}

}  // namespace
