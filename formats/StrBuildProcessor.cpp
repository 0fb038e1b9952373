/*
 * Imports text lines into a table and exports the table back to text, with the same kMapping
 * passed both ways. ProcessTextFile and ProcessDataBase only tie the steps together: they hand
 * load and import, or export and save, to the shared drivers, with DataText holding the body in
 * between. ID and value lie outside the class, so instances share them and must not work at the
 * same time.
 */
#include "formats/StrBuildProcessor.h"

#include "core/accessors.h"
#include "core/commands.h"
#include "core/drivers.h"
#include "core/registration.h"
#include "core/sections.h"
#include "core/startup.h"
#include "formats/strbuild_format.h"

namespace StrBuildProcessor {
inline namespace VornComponents {

std::string value;
std::int32_t ID = 0;

namespace {
// FormatRecord and StoreTokens must get the same mapping, or exported lines might not read back
// into the fields they came from.
constexpr vorn::strbuild::Mapping kMapping{2};
}

TStrBuildProcessor::TStrBuildProcessor(vorn::TComponent* AOwner)
    : vorn::TComponent(AOwner),
      DataText(std::make_unique<vorn::TStringList>()),
      ProcMemo(std::make_unique<vorn::TStringList>()),
      FirstText(std::make_unique<vorn::TStringList>()),
      SecondText(std::make_unique<vorn::TStringList>()) {}

// The lists belong to this object alone. After the resets their pointers are null, so no method
// that uses them may run any more.
TStrBuildProcessor::~TStrBuildProcessor() {
  FirstText.reset();
  DataText.reset();
  SecondText.reset();
  ProcMemo.reset();
}

void TStrBuildProcessor::EntStr(const std::string& name, const std::string& text) {
  vorn::core::EntStr(DataTableName, name, text);
}
void TStrBuildProcessor::EntInt(const std::string& name, std::int32_t number) {
  vorn::core::EntInt(DataTableName, name, number);
}
void TStrBuildProcessor::GetStr(const std::string& name) {
  vorn::core::GetStr(DataTableName, name, value);
}
void TStrBuildProcessor::GetInt(const std::string& name) {
  vorn::core::GetInt(DataTableName, name, value);
}

void TStrBuildProcessor::SaveDataToFile() {
  // The struct holds references, so the lists are written from where they are, not copied.
  vorn::core::SaveDataToFile(StrBuildFileName, {*FirstText, *DataText, *SecondText});
}

void TStrBuildProcessor::ProcessDataFromRecord(std::string& text) {
  vorn::strbuild::FormatRecord(DataTableName, kMapping, value, text);
}

void TStrBuildProcessor::ProcessDataFromDatabase() {
  vorn::core::ExportBraced(DataTableName, *DataText,
                           [this](std::string& line) { ProcessDataFromRecord(line); });
}

void TStrBuildProcessor::LoadDataFromFile() {
  vorn::core::LoadDataFromFile(StrBuildFileName, vorn::core::BodyEnd::kFirstClose,
                               {*FirstText, *DataText, *SecondText});
}

void TStrBuildProcessor::ProcessDataFromProcMemo() {
  // Edit opens the record for the field writes and Post stores it; EntInt and StoreTokens belong
  // between the two.
  vorn::core::Bound(DataTableName).Edit();
  EntInt("ID", ID);
  vorn::strbuild::StoreTokens(DataTableName, kMapping, *ProcMemo);
  DataTableName->Post();
  ++ID;
}

void TStrBuildProcessor::ProcessDataFromMemos() {
  vorn::core::ImportFrame(
      DataTableName, *DataText, StrBuildFileName, /*second_close=*/true, [] { ID = 0; },
      [this](std::string_view line) {
        ProcMemo->Clear();
        vorn::strbuild::Tokenize(line, *ProcMemo);
        // The token count is not tested: each line handed over goes on to be stored and takes the
        // next ID. Empty lines and those starting with '/' were already dropped from the body on
        // loading.
        ProcessDataFromProcMemo();
        return true;
      });
}

void TStrBuildProcessor::ProcessTextFile() {
  vorn::core::ProcessTextFile(
      StrBuildFileName, vorn::core::kImportWarning, DataTableName, [this] { LoadDataFromFile(); },
      [this] { ProcessDataFromMemos(); }, {*FirstText, *DataText, *SecondText});
}

void TStrBuildProcessor::ProcessDataBase() {
  vorn::core::ProcessDataBase(
      StrBuildFileName, DataTableName, [this] { ProcessDataFromDatabase(); },
      [this] { SaveDataToFile(); });
}

const vorn::TComponentClass& TStrBuildProcessor::ClassInfo() {
  static const vorn::TComponentClass info = vorn::core::ProcessorClass<TStrBuildProcessor>(
      "TStrBuildProcessor", "StrBuildProcessor", "StrBuildFileName",
      &TStrBuildProcessor::StrBuildFileName);
  return info;
}

void Register() {
  vorn::RegisterComponents(vorn::core::kPalettePage, {&TStrBuildProcessor::ClassInfo()});
}

namespace {
std::int32_t startup_count = 0;
}  // namespace

void Initialization() {
  vorn::core::StartModule(startup_count);
}

void Finalization() {
  vorn::core::StopModule(startup_count, value);
}

}  // namespace VornComponents
}  // namespace StrBuildProcessor
