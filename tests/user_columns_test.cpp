// A modder's own column (notes added with ALTER TABLE) survives an import: its values go to the
// records that keep their identity, and an import that would leave values without a record is
// refused instead of emptying the column without a word.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/commands.h"
#include "tests/db_snapshot.h"
#include "tests/host_call.h"
#include "tests/test_support.h"

namespace {

namespace host = vorn::host;
using vorn::test::Call;
using vorn::test::ExampleText;
using vorn::test::OneFile;
using vorn::test::QueryText;
using vorn::test::ReplaceFirst;
using vorn::test::ScratchDir;
using vorn::test::Snapshot;
using vorn::test::Sql;
using vorn::test::WriteFile;

// The example imported, a Notes column added and filled for some records, and the table exported
// (so that the notes count as synchronised).
struct Noted {
  ScratchDir dir;
  std::string kind, file;
  Noted(const std::string& k, const std::string& f, const std::string& notes) : kind(k), file(f) {
    WriteFile(dir.Path(file), ExampleText(file));
    EXPECT_TRUE(Call(dir.Dir(), &host::Import, OneFile(kind, file)).Done());
    Sql(Db(), "ALTER TABLE " + kind + " ADD COLUMN Notes TEXT; " + notes);
    EXPECT_TRUE(Call(dir.Dir(), &host::Export, OneFile(kind, file)).Done());
  }
  std::string Db() const { return dir.Path("vorn.sqlite"); }
  vorn::test::Called<host::TransferResult> Import(const std::string& text, bool force = false) {
    WriteFile(dir.Path(file), text);
    host::FileRequest r = OneFile(kind, file);
    r.force = force;
    return Call(dir.Dir(), &host::Import, r);
  }
  // "name:note" for each record with a note, in the table's order.
  std::string Notes(const std::string& name_column) const {
    return QueryText(Db(), "SELECT group_concat(" + name_column + " || ':' || Notes, '|') FROM " +
                               kind + " WHERE Notes IS NOT NULL");
  }
};

const char* const kLine =
    "   \"name\" \"Newly Built\"  \"stats\" \"     1     1     1     1     1     1     1     1"
    "     1     1     1     1\"\r\n";

struct CarryCase {
  const char* name;
  std::function<std::string(const std::string& example)> edit;
  const char* notes;  // what the table holds afterwards
};

const CarryCase kCarried[] = {
    {"SameFile", [](const std::string& e) { return e; }, "Deep Mine :shaft|Granary:grain"},
    {"OneValueOfANotedRecordChanged",
     [](const std::string& e) {
       return ReplaceFirst(e, "    12     0     1   250", "    12     0     1   251");
     },
     "Deep Mine :shaft|Granary:grain"},
    {"RecordInsertedBeforeThem",
     [](const std::string& e) {
       return ReplaceFirst(e, "   \"name\" \"Depot\"",
                           std::string(kLine) + "   \"name\" \"Depot\"");
     },
     "Deep Mine :shaft|Granary:grain"},
    {"UnnotedRecordDeleted",
     [](const std::string& e) {
       const size_t at = e.find("   \"name\" \"Signal");
       return e.substr(0, at) + e.substr(e.find('\n', at) + 1);
     },
     "Deep Mine :shaft|Granary:grain"},
};

class CarriedNotes : public testing::TestWithParam<CarryCase> {};

TEST_P(CarriedNotes, GoToTheRecordsThatKeepTheirName) {
  const CarryCase& c = GetParam();
  Noted n("strbuild", "STRBUILD.DAT",
          "UPDATE strbuild SET Notes = 'shaft' WHERE Name = 'Deep Mine '; "
          "UPDATE strbuild SET Notes = 'grain' WHERE Name = 'Granary'");
  const auto r = n.Import(c.edit(ExampleText("STRBUILD.DAT")));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_TRUE(r.notices.empty());
  EXPECT_EQ(n.Notes("Name"), c.notes);
}

INSTANTIATE_TEST_SUITE_P(Imports, CarriedNotes, testing::ValuesIn(kCarried),
                         [](const auto& info) { return std::string(info.param.name); });

// A noted record renamed (or deleted) leaves its note without a record: refused, nothing changed;
// --force imports and drops the note, with one warning.
TEST(CarriedNotes, ValuesWithoutARecordAreRefusedAndForceDropsThem) {
  Noted n("strbuild", "STRBUILD.DAT",
          "UPDATE strbuild SET Notes = 'grain' WHERE Name = 'Granary'; "
          "UPDATE strbuild SET Notes = 'shaft' WHERE Name = 'Deep Mine '");
  const std::string before = Snapshot(n.Db());
  const std::string renamed =
      ReplaceFirst(ExampleText("STRBUILD.DAT"), "\"Granary\"", "\"Silo\"   ");
  auto r = n.Import(renamed);
  EXPECT_EQ(r.error, host::ErrorClass::kRefused) << r.message;
  EXPECT_EQ(r.message.rfind("table \"strbuild\": 1 value of column Notes", 0), 0u) << r.message;
  EXPECT_NE(r.message.find("the first: 'Granary'"), std::string::npos) << r.message;
  EXPECT_EQ(Snapshot(n.Db()), before);

  r = n.Import(renamed, /*force=*/true);
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(r.Warnings(),
            std::vector<std::string>{
                "table \"strbuild\": 1 value of column Notes dropped: the file no longer holds "
                "the records they belong to (records known by Name; the first: 'Granary'); "
                "imported anyway (--force)"});
  EXPECT_EQ(r.notices.size(), 1u);
  EXPECT_EQ(n.Notes("Name"), "Deep Mine :shaft");
}

// A kind without a name knows its records by their values: a row changed in place keeps its
// note, and a row inserted before the noted ones moves none of them.
TEST(CarriedNotes, AKindWithoutANameAlignsByValues) {
  Noted n("damage", "DAMAGE.DAT",
          "UPDATE damage SET Notes = 'second' WHERE ID = 1; "
          "UPDATE damage SET Notes = 'fourth' WHERE ID = 3");
  const std::string example = ExampleText("DAMAGE.DAT");
  const std::string row =
      "\"      1     1     1     1     1     1     1     1     1     1     1     1 \"\r\n";
  const std::string inserted = ReplaceFirst(example, "{\r\n", "{\r\n" + row);
  auto r = n.Import(inserted);
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(n.Notes("ID"), "2:second|4:fourth");
  r = n.Import(ReplaceFirst(inserted, "   -20    40   500", "   -20    40   501"));
  EXPECT_TRUE(r.Done()) << r.message;
  EXPECT_EQ(n.Notes("ID"), "2:second|4:fourth");
}

}  // namespace
