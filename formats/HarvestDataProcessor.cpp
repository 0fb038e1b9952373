/*
 * Converts between a text file whose records sit in named groups and a table where each record
 * carries its group's name. On import a line starting with '{' sets HexType, and the record lines
 * after it are stored with that name; on export TerType counts the records of the open group and
 * decides where the group lines go. ID, HexType, TerType and value are module globals shared by
 * all instances, so the reset steps handed to the drivers must run before the first record.
 */
#include "formats/HarvestDataProcessor.h"

#include "core/accessors.h"
#include "core/commands.h"
#include "core/drivers.h"
#include "core/registration.h"
#include "core/sections.h"
#include "core/startup.h"
#include "formats/harvest_format.h"

namespace HarvestDataProcessor {
inline namespace VornComponents {

std::int32_t ID = 0;
std::string value;
std::string HexType;
std::uint8_t TerType = 0;

THarvestDataProcessor::THarvestDataProcessor(vorn::TComponent* AOwner)
    : vorn::TComponent(AOwner),
      DataText(std::make_unique<vorn::TStringList>()),
      ProcMemo(std::make_unique<vorn::TStringList>()),
      FirstText(std::make_unique<vorn::TStringList>()),
      SecondText(std::make_unique<vorn::TStringList>()) {}

THarvestDataProcessor::~THarvestDataProcessor() {
  FirstText.reset();
  DataText.reset();
  SecondText.reset();
  ProcMemo.reset();
}

void THarvestDataProcessor::EntStr(const std::string& name, const std::string& text) {
  vorn::core::EntStr(DataTableName, name, text);
}
void THarvestDataProcessor::EntInt(const std::string& name, std::int32_t number) {
  vorn::core::EntInt(DataTableName, name, number);
}
void THarvestDataProcessor::GetStr(const std::string& name) {
  vorn::core::GetStr(DataTableName, name, value);
}
void THarvestDataProcessor::GetInt(const std::string& name) {
  vorn::core::GetInt(DataTableName, name, value);
}

void THarvestDataProcessor::SaveDataToFile() {
  vorn::core::SaveDataToFile(HarvestDatFileName, {*FirstText, *DataText, *SecondText});
}

void THarvestDataProcessor::ProcessDataFromRecord(std::string& text) {
  vorn::harvest::FormatRecord(DataTableName, value, text);
}

// Groups are cut by count, five records each, and named after their first record. A last group
// of fewer is closed too, so that the body still ends where the next import looks for its end.
void THarvestDataProcessor::ProcessDataFromDatabase() {
  std::string text;
  vorn::core::ExportFrame(
      DataTableName, *DataText, [] { TerType = 0; },
      [this, &text] {
        // Zero means that no group is open. Seven records give a header, five records, a close, a
        // header and two records; the last step then adds the second close.
        if (TerType == 0) {
          // GetStr leaves the name in value, and GroupHeader reads it at once, before
          // ProcessDataFromRecord is lent the same string.
          GetStr("HexName");
          DataText->Add(vorn::harvest::GroupHeader(value));
        }
        ++TerType;
        ProcessDataFromRecord(text);
        DataText->Add(text);
        if (TerType == vorn::harvest::kGroupSize) {
          DataText->Add(vorn::harvest::kGroupClose);
          TerType = 0;
        }
      },
      [this] {
        // True for an empty table or a multiple of five records: no group is open, and another
        // close would unbalance the body.
        if (TerType == 0) return;
        DataText->Add(vorn::harvest::kGroupClose);
        TerType = 0;
      });
}

void THarvestDataProcessor::LoadDataFromFile() {
  // Group closes count too: ten groups with one '}' line each and the brace around them make the
  // eleven.
  vorn::core::LoadDataFromFile(HarvestDatFileName, vorn::core::BodyEnd::kEleventhClose,
                               {*FirstText, *DataText, *SecondText});
}

void THarvestDataProcessor::ProcessDataFromProcMemo() {
  vorn::core::Bound(DataTableName).Edit();
  EntInt("ID", ID);
  // The name comes from the last '{' line, not from this record's tokens, so HexType must survive
  // from line to line.
  EntStr("HexName", HexType);
  vorn::harvest::StoreTokens(DataTableName, *ProcMemo);
  DataTableName->Post();
  ++ID;
}

void THarvestDataProcessor::ProcessDataFromMemos() {
  vorn::core::ImportFrame(
      DataTableName, *DataText, HarvestDatFileName, /*second_close=*/false,
      [] {
        // Otherwise records ahead of the first group line would take the name a previous import
        // left.
        HexType.clear();
        ID = 0;
      },
      [this](std::string_view line) {
        ProcMemo->Clear();
        // A brace line leaves ProcMemo empty, so it can change the name without storing a record.
        if (!line.empty() && line[0] == '{')
          vorn::harvest::GatherHexName(line, HexType);
        else
          vorn::harvest::Tokenize(line, *ProcMemo);
        vorn::harvest::TrimLeadingBlanks(HexType);
        if (ProcMemo->Count() >= 1) ProcessDataFromProcMemo();
        return true;
      });
}

void THarvestDataProcessor::ProcessTextFile() {
  vorn::core::ProcessTextFile(
      HarvestDatFileName, vorn::core::kImportWarning, DataTableName, [this] { LoadDataFromFile(); },
      [this] { ProcessDataFromMemos(); }, {*FirstText, *DataText, *SecondText});
}

void THarvestDataProcessor::ProcessDataBase() {
  vorn::core::ProcessDataBase(
      HarvestDatFileName, DataTableName, [this] { ProcessDataFromDatabase(); },
      [this] { SaveDataToFile(); });
}

const vorn::TComponentClass& THarvestDataProcessor::ClassInfo() {
  static const vorn::TComponentClass info = vorn::core::ProcessorClass<THarvestDataProcessor>(
      "THarvestDataProcessor", "HarvestDataProcessor", "HarvestDatFileName",
      &THarvestDataProcessor::HarvestDatFileName);
  return info;
}

void Register() {
  vorn::RegisterComponents(vorn::core::kPalettePage, {&THarvestDataProcessor::ClassInfo()});
}

namespace {
std::int32_t startup_count = 0;
}  // namespace

void Initialization() {
  vorn::core::StartModule(startup_count);
}

void Finalization() {
  // Both strings are module globals, which no component's destructor frees.
  vorn::core::StopModule(startup_count, value, HexType);
}

}  // namespace VornComponents
}  // namespace HarvestDataProcessor
