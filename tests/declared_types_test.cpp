// Tables whose columns other tools declared with other types: for every kind and every type a
// database tool offers, the kind's integer columns and then its text columns are declared so, and
// the kind's example file goes in and comes out again. It comes back byte for byte, or the import
// or the export fails naming a column so declared and its type; never does a value come back
// changed (a 0 for a number) without a word.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host/kinds.h"
#include "host/packages.h"
#include "platform/classes.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/exceptions.h"
#include "tests/fuzz/import_property.h"
#include "tests/test_support.h"

namespace {

using vorn::Exception;
using vorn::fuzz::FuzzKind;
using vorn::test::MessageLog;
using vorn::test::ReadFile;
using vorn::test::ScratchDir;
using vorn::test::WriteFile;

const char* const kDeclaredTypes[] = {"INTEGER", "INT",          "SMALLINT", "BIGINT",
                                      "NUMERIC", "DECIMAL(5,2)", "BOOLEAN",  "REAL",
                                      "TEXT",    "VARCHAR(20)",  "BLOB",     ""};

// The kind's processor from the palette, as the command line makes it, bound to `table`.
class Processor {
 public:
  Processor(const vorn::host::Kind& kind, vorn::TTable& table)
      : cls_(vorn::FindComponentClass(kind.package, kind.class_name)),
        file_(cls_->FindProperty(kind.file_property)) {
    instance_.reset(cls_->Create(nullptr));
    cls_->FindProperty("DataTableName")->SetComponent(*instance_, &table);
  }
  void Run(const char* method, const std::string& file) {
    file_->SetString(*instance_, file);
    cls_->FindMethod(method)->Invoke(*instance_);
  }

 private:
  const vorn::TComponentClass* cls_;
  const vorn::TPropertyInfo* file_;
  std::unique_ptr<vorn::TComponent> instance_;
};

using Param = std::tuple<FuzzKind, const char*>;

class DeclaredTypes : public ::testing::TestWithParam<Param> {};

TEST_P(DeclaredTypes, ARoundTripReproducesTheFileOrNamesTheColumnAndItsType) {
  const auto& [fuzz_kind, declared] = GetParam();
  vorn::host::ProcessPackages().Need(fuzz_kind.package);
  const vorn::host::Kind& kind = *vorn::host::FindKind(fuzz_kind.package, fuzz_kind.kind);
  const std::string example =
      ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/" + fuzz_kind.example);
  ScratchDir dir;
  WriteFile(dir.Path("in.dat"), example);

  for (const char* of : {"INTEGER", "TEXT"}) {
    SCOPED_TRACE(std::string("the ") + of + " columns declared '" + declared + "'");
    vorn::host::Kind custom = kind;
    std::vector<std::string> changed;
    for (vorn::host::Column& c : custom.columns) {
      if (c.declaration != of) continue;  // the record number key keeps its declaration
      c.declaration = declared;
      changed.push_back(c.name);
    }
    if (changed.empty()) continue;  // a kind without text columns

    vorn::TDatabase db;
    db.DatabaseName = ":memory:";
    db.Execute(custom.CreateStatement("t"));
    vorn::TTable table;
    table.Database = &db;
    table.TableName = "t";
    MessageLog log;
    Processor proc(kind, table);
    std::string error;
    try {
      proc.Run("ProcessTextFile", dir.Path("in.dat"));
      proc.Run("ProcessDataBase", dir.Path("out.dat"));
    } catch (const Exception& e) {
      error = e.Describe();
    }
    if (error.empty()) {
      EXPECT_TRUE(ReadFile(dir.Path("out.dat")) == example) << "the file came back changed:\n"
                                                            << ReadFile(dir.Path("out.dat"));
      continue;
    }
    const std::string type = *declared ? std::string("(declared ") + declared + ")"
                                       : std::string("(declared without a type)");
    EXPECT_NE(error.find(type), std::string::npos) << error;
    bool names_one = false;
    for (const std::string& name : changed)
      names_one = names_one || error.find("\"" + name + "\" " + type) != std::string::npos;
    EXPECT_TRUE(names_one) << error;
  }
}

std::string CaseName(const ::testing::TestParamInfo<Param>& info) {
  std::string type = std::get<1>(info.param);
  for (char& c : type)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  while (!type.empty() && type.back() == '_') type.pop_back();
  return std::string(std::get<0>(info.param).id) + "_" + (type.empty() ? "untyped" : type);
}

INSTANTIATE_TEST_SUITE_P(KindsAndTypes, DeclaredTypes,
                         ::testing::Combine(::testing::ValuesIn(vorn::fuzz::FuzzKinds()),
                                            ::testing::ValuesIn(kDeclaredTypes)),
                         CaseName);

}  // namespace
