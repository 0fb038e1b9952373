// TTechDatProcessor of VornDATComponents: the technology DAT file and a table without an ID
// column, its stats columns starting right after Name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/classes.h"
#include "platform/component.h"
#include "platform/db/data_set.h"
#include "platform/exports.h"
#include "platform/string_list.h"

namespace TechDatProcessor {
inline namespace VornDATComponents {

// Module variables, shared by every instance of the class in this package.
VORN_EXPORT extern std::string value;
// The free text of the body line being imported.
VORN_EXPORT extern std::string Extra;

// Owns its line lists; borrows the table in DataTableName, which must outlive every command.
// Instances share the module variables, so two of them must not run commands at the same time.
class VORN_EXPORT TTechDatProcessor : public vorn::TComponent {
 public:
  std::string TechDatFileName;
  vorn::TDataSet* DataTableName = nullptr;

 private:
  std::unique_ptr<vorn::TStringList> DataText;
  std::unique_ptr<vorn::TStringList> ProcMemo;

 public:
  std::unique_ptr<vorn::TStringList> FirstText;
  std::unique_ptr<vorn::TStringList> SecondText;

  explicit TTechDatProcessor(vorn::TComponent* AOwner);
  ~TTechDatProcessor() override;

  void EntStr(const std::string& name, const std::string& text);
  void EntInt(const std::string& name, std::int32_t number);
  void GetStr(const std::string& name);
  void GetInt(const std::string& name);
  void SaveDataToFile();
  void ProcessDataFromRecord(std::string& text);
  void ProcessDataFromDatabase();
  void LoadDataFromFile();
  void ProcessDataFromProcMemo();
  void ProcessDataFromMemos();
  void ProcessTextFile();
  void ProcessDataBase();

  static const vorn::TComponentClass& ClassInfo();
};

VORN_EXPORT void Register();
// The module's start-up and shut-down, run from the package's module table.
VORN_EXPORT void Initialization();
VORN_EXPORT void Finalization();

}  // namespace VornDATComponents
}  // namespace TechDatProcessor
