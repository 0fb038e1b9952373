/*
 * Checks import and export between the strbuild table and a text form made of header lines, a body
 * in braces with one record a line, and trailer lines. Rows come from SQL or from file lines, and
 * the tests compare the exported text or the stored rows, so the two directions check each other.
 * A fixture supplies the processor, its table, a log and a scratch directory. Later tests turn to
 * state that outlasts a call: the sections held between import and export, and the namespace
 * variables ID and value.
 */
#include "formats/StrBuildProcessor.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "tests/processor_fixture.h"
#include "tests/test_support.h"

namespace {

using StrBuildProcessor::TStrBuildProcessor;
using vorn::test::CrLf;

// With a one-word name a record line has fifteen tokens: name, the name itself, stats and twelve
// values, each value right-aligned in six characters. The fill after the name brings "stats" to
// offset 25: 3 blanks, 7 characters for the key and its blank, 7 for the quoted name and 8 blanks.
const std::string kDepot =
    R"(   "name" "Depot"        "stats" "     1    20   300     4     0     0     5    60     7     8     9    10")";
// The blank before the name's closing quote is part of the stored value. It uses up one place of
// the fill: 12 characters with quotes and 3 blanks reach the same offset 25.
const std::string kDeepMine =
    R"(   "name" "Deep Mine "   "stats" "     2    15  1200     0     3    -1     0    45    12     0     1   250")";

// The file name field differs from processor to processor, so it is handed to the shared fixture
// as a pointer to member, next to the table name.
struct Fixture : vorn::test::ProcessorFixture<TStrBuildProcessor> {
  Fixture() : ProcessorFixture("strbuild", &TStrBuildProcessor::StrBuildFileName) {}
};

TEST(StrBuildProcessor, ExportsTheTableAsFixedWidthLines) {
  Fixture f;
  f.t.Exec(
      "INSERT INTO strbuild VALUES (0, 'Depot', 1, 20, 300, 4, 0, 0, 5, 60, 7, 8, 9, 10),"
      "(1, 'Deep Mine ', 2, 15, 1200, 0, 3, -1, 0, 45, 12, 0, 1, 250)");
  // Nothing was imported before this export, so no header or trailer lines stand around the
  // braces.
  EXPECT_EQ(f.Export(), CrLf({"{", kDepot, kDeepMine, "}"}));
  ASSERT_EQ(f.log.entries.size(), 1u);
  EXPECT_EQ(f.log.entries[0].text, "Transfering data to external data file complited.");
  EXPECT_FALSE(f.t.table->Active());
}

TEST(StrBuildProcessor, RoundTripKeepsHeaderTrailerAndValues) {
  Fixture f;
  // Two details of this input do not come back: the blank line before the opening brace is
  // dropped, and the two-word name gains a trailing blank. The blank line after the closing brace
  // is trailer text and stays.
  const std::string file = CrLf(
      {"/ header", "", "{", kDepot,
       R"(   "name" "Deep Mine"    "stats" "     2    15  1200     0     3    -1     0    45    12     0     1   250")",
       "}", "", "/ trailer"});
  f.Import(file);
  EXPECT_EQ(f.t.Rows(),
            (std::vector<std::string>{"0|Depot|1|20|300|4|0|0|5|60|7|8|9|10",
                                      "1|Deep Mine |2|15|1200|0|3|-1|0|45|12|0|1|250"}));
  const std::string once = f.Export();
  EXPECT_EQ(once, CrLf({"/ header", "{", kDepot, kDeepMine, "}", "", "/ trailer"}));
  // The first export must already be the settled form; a name that gained another blank on each
  // pass would fail here.
  f.Import(once);
  EXPECT_EQ(f.Export(), once);
}

// Value widths: right-aligned in six; a value of six or more characters keeps one blank before
// it, except the first, which follows the opening quote.
TEST(StrBuildProcessor, WideValuesStayApartAndReadBack) {
  Fixture f;
  // The values lie around the width of six: 123456 fills the first field, 99999 gets its blank
  // from the alignment, and -12345 and 1000000 need one added. The quoted name takes 18 characters
  // and ends at offset 28, so no fill follows it.
  f.t.Exec(
      "INSERT INTO strbuild VALUES (0, 'Quarry Complexes', 123456, -12345, 99999, -1, 0, "
      "1000000, 2, 3, 4, 5, 6, -2147483648)");
  const std::string out = f.Export();
  EXPECT_EQ(
      out,
      CrLf(
          {"{",
           R"(   "name" "Quarry Complexes""stats" "123456 -12345 99999    -1     0 1000000     2     3     4     5     6 -2147483648")",
           "}"}));
  f.Import(out);
  // The name was inserted without a trailing blank and returns with one, because import stores a
  // blank after a name of several words.
  EXPECT_EQ(f.t.Rows(),
            (std::vector<std::string>{
                "0|Quarry Complexes |123456|-12345|99999|-1|0|1000000|2|3|4|5|6|-2147483648"}));
}

struct BadLine {
  const char* line;
  const char* error;
};

// A bad record line fails the import, names its line, and leaves the table as it was.
TEST(StrBuildProcessor, BadLinesFailWithTheirLineAndChangeNothing) {
  // A full line with a one-word name fills positions 0 to 14. An empty name gives no token, and a
  // last value without its closing quote is not finished, so either way fourteen tokens remain and
  // position 14 is missing. In the last case only the brace counts as a token, so position 1
  // already fails.
  const BadLine cases[] = {
      {R"(   "name" "A" "stats" "     1     2     x     4     5     6     7     8     9    10    11    12")",
       "'x' is not a valid integer value"},
      {R"(   "name" "" "stats" "     1     2     3     4     5     6     7     8     9    10    11    12")",
       "List index out of bounds (14)"},
      {R"(   "name" "A" "stats" "     1     2     3     4     5     6     7     8     9    10    11    12)",
       "List index out of bounds (14)"},
      {"{ nested", "List index out of bounds (1)"},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.line);
    Fixture f;
    f.t.Exec("INSERT INTO strbuild (ID, Name) VALUES (7, 'Old')");
    try {
      f.Import(CrLf({"/ h", "{", kDepot, kDepot, c.line, kDepot, "}"}));
      FAIL() << "no error";
    } catch (const vorn::Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
      EXPECT_EQ(e.Line(), 5);
      EXPECT_EQ(e.Path(), f.dir.Path("in.dat"));
    }
    EXPECT_EQ(f.t.Rows(), std::vector<std::string>{
                              "7|Old|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL"});
    EXPECT_FALSE(f.t.table->Active());
    EXPECT_FALSE(f.t.table->Exclusive());
  }
}

// A failed import leaves header, body and trailer as the last good import read them, like the
// table: the next export writes the old file back, and the body imports again.
TEST(StrBuildProcessor, AFailedImportKeepsTheSectionsOfTheLastGoodOne) {
  Fixture f;
  const std::string good = CrLf({"/ good", "{", kDepot, "}", "/ good end"});
  f.Import(good);
  // Header and trailer differ from the good file's, so a section replaced before the failure would
  // show below.
  EXPECT_THROW(f.Import(CrLf({"/ bad", "{", kDepot, "x", "}", "/ bad end"})), vorn::Exception);
  EXPECT_EQ(f.proc.FirstText->Count(), 1);
  EXPECT_EQ((*f.proc.FirstText)[0], "/ good");
  EXPECT_EQ((*f.proc.SecondText)[0], "/ good end");
  // With the table emptied, the row in the next export can only come from the body lines held in
  // memory.
  f.t.Exec("DELETE FROM strbuild");
  f.proc.ProcessDataFromMemos();  // the body kept is the good one
  EXPECT_EQ(f.Export(), good);
}

// A byte order mark in front of the opening line and a CR ending the file, through the command.
TEST(StrBuildProcessor, CommandLineKeepsAByteOrderMarkBeforeTheBody) {
  vorn::test::ScratchDir dir;
  const std::string body = CrLf({"{", kDepot, "}", "/ end"});
  EXPECT_EQ(vorn::test::CommandLineCycle(dir, "strbuild", "\xEF\xBB\xBF" + body),
            "\xEF\xBB\xBF" + body);
  // Cutting the last character leaves a lone CR at the end of the file; the export ends in a full
  // CR LF again.
  EXPECT_EQ(vorn::test::CommandLineCycle(dir, "strbuild", body.substr(0, body.size() - 1)), body);
}

TEST(StrBuildProcessor, ImportNumbersFromZeroAndIgnoresLaterColumns) {
  Fixture f;
  f.t.Exec("ALTER TABLE strbuild ADD COLUMN Note TEXT");
  f.t.Exec("INSERT INTO strbuild (ID, Name, Note) VALUES (40, 'Old', 'kept?')");
  // The old row must neither survive nor influence the numbering, and its Note must not pass to a
  // new record: the added column stays NULL.
  f.Import(CrLf({"{", kDepot, kDepot, kDepot, "}"}));
  const auto rows = f.t.Rows();
  ASSERT_EQ(rows.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(rows[static_cast<size_t>(i)],
              std::to_string(i) + "|Depot|1|20|300|4|0|0|5|60|7|8|9|10|NULL");
  // The counter holds the next number to give, so it stands at 3 after records 0 to 2.
  EXPECT_EQ(StrBuildProcessor::ID, 3);
}

TEST(StrBuildProcessor, EmptyTableExportsOnlyTheBraces) {
  Fixture f;
  f.proc.FirstText->Add("/ kept by the host");
  EXPECT_EQ(f.Export(), CrLf({"/ kept by the host", "{", "}"}));
}

TEST(StrBuildProcessor, CommandsRefuseABadFileName) {
  Fixture f;
  f.proc.StrBuildFileName = f.dir.Path("missing.dat");
  f.proc.ProcessTextFile();
  f.proc.StrBuildFileName = "";
  f.proc.ProcessTextFile();
  f.proc.ProcessDataBase();
  ASSERT_EQ(f.log.entries.size(), 3u);
  // The two commands word the refusal differently: the import text ends in an exclamation mark,
  // the export text does not.
  EXPECT_EQ(f.log.entries[0].text, "Wrong data file name!");
  EXPECT_EQ(f.log.entries[1].text, "Wrong data file name!");
  EXPECT_EQ(f.log.entries[2].text, "Wrong data file name");
  for (const auto& e : f.log.entries) EXPECT_EQ(e.kind, vorn::TMsgDlgType::mtWarning);
}

TEST(StrBuildProcessor, ValueIsSharedByInstances) {
  Fixture f;
  TStrBuildProcessor other(nullptr);
  f.t.Exec("INSERT INTO strbuild (ID, Name, Stat1) VALUES (0, 'Depot', -12)");
  // The getters are called directly here, outside a command, so the test opens and closes the
  // table itself.
  f.t.table->Open();
  f.proc.GetInt("Stat1");
  EXPECT_EQ(StrBuildProcessor::value, "-12");
  other.DataTableName = f.t.table.get();
  // Stat2 was not set and is NULL, which reads as an empty string through GetStr and as 0 through
  // GetInt. Each result replaces what the other instance left in the shared variable.
  other.GetStr("Stat2");
  EXPECT_EQ(StrBuildProcessor::value, "");
  other.GetInt("Stat2");
  EXPECT_EQ(StrBuildProcessor::value, "0");
  f.t.table->Close();
}

}  // namespace
