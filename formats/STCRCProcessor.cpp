/*
 * Carries records between a text file and a table, one line to a record. For import, the file is
 * split into three lists, and each body line is tokenized into ProcMemo and posted; for export,
 * DataText is filled from the table and then saved between the header and trailer lists. The
 * drivers get these steps as callbacks. ProcMemo, ID and value are reused from record to record,
 * so the steps depend on running one at a time.
 */
#include "formats/STCRCProcessor.h"

#include "core/accessors.h"
#include "core/commands.h"
#include "core/drivers.h"
#include "core/registration.h"
#include "core/sections.h"
#include "core/startup.h"
#include "formats/stcrc_format.h"

namespace STCRCProcessor {
inline namespace VornComponents {

std::string value;
std::int32_t ID = 0;

// The lists exist, empty, from construction on, so the methods dereference them without a check.
TSTCRCProcessor::TSTCRCProcessor(vorn::TComponent* AOwner)
    : vorn::TComponent(AOwner),
      DataText(std::make_unique<vorn::TStringList>()),
      ProcMemo(std::make_unique<vorn::TStringList>()),
      FirstText(std::make_unique<vorn::TStringList>()),
      SecondText(std::make_unique<vorn::TStringList>()) {}

TSTCRCProcessor::~TSTCRCProcessor() {
  FirstText.reset();
  DataText.reset();
  SecondText.reset();
  ProcMemo.reset();
}

void TSTCRCProcessor::EntStr(const std::string& name, const std::string& text) {
  vorn::core::EntStr(DataTableName, name, text);
}
void TSTCRCProcessor::EntInt(const std::string& name, std::int32_t number) {
  vorn::core::EntInt(DataTableName, name, number);
}
void TSTCRCProcessor::GetStr(const std::string& name) {
  vorn::core::GetStr(DataTableName, name, value);
}
void TSTCRCProcessor::GetInt(const std::string& name) {
  vorn::core::GetInt(DataTableName, name, value);
}

void TSTCRCProcessor::SaveDataToFile() {
  vorn::core::SaveDataToFile(STCRCFileName, {*FirstText, *DataText, *SecondText});
}

void TSTCRCProcessor::ProcessDataFromRecord(std::string& text) {
  vorn::stcrc::FormatRecord(DataTableName, value, text);
}

void TSTCRCProcessor::ProcessDataFromDatabase() {
  // The body needs its brace lines before the save, which writes DataText as it is; without a '{'
  // line a later load would find no body.
  vorn::core::ExportBraced(DataTableName, *DataText,
                           [this](std::string& line) { ProcessDataFromRecord(line); });
}

void TSTCRCProcessor::LoadDataFromFile() {
  vorn::core::LoadDataFromFile(STCRCFileName, vorn::core::BodyEnd::kFirstClose,
                               {*FirstText, *DataText, *SecondText});
}

void TSTCRCProcessor::ProcessDataFromProcMemo() {
  vorn::core::Bound(DataTableName).Edit();
  EntInt("ID", ID);
  vorn::stcrc::StoreTokens(DataTableName, *ProcMemo);
  DataTableName->Post();
  ++ID;
}

void TSTCRCProcessor::ProcessDataFromMemos() {
  vorn::core::ImportFrame(
      DataTableName, *DataText, STCRCFileName, /*second_close=*/true, [] { ID = 0; },
      [this](std::string_view line) {
        // Cleared first so that tokens of the line before cannot end up in this record.
        ProcMemo->Clear();
        vorn::stcrc::Tokenize(line, *ProcMemo);
        // ID counts stored records, not lines: a line without tokens is passed over and leaves no
        // gap in the numbers.
        if (ProcMemo->Count() > 0) ProcessDataFromProcMemo();
        return true;
      });
}

void TSTCRCProcessor::ProcessTextFile() {
  vorn::core::ProcessTextFile(
      STCRCFileName, vorn::core::kImportWarning, DataTableName, [this] { LoadDataFromFile(); },
      [this] { ProcessDataFromMemos(); }, {*FirstText, *DataText, *SecondText});
}

void TSTCRCProcessor::ProcessDataBase() {
  vorn::core::ProcessDataBase(
      STCRCFileName, DataTableName, [this] { ProcessDataFromDatabase(); },
      [this] { SaveDataToFile(); });
}

const vorn::TComponentClass& TSTCRCProcessor::ClassInfo() {
  // Built once, on the first call, and kept until the program ends, so the pointer that Register
  // hands on stays valid.
  static const vorn::TComponentClass info = vorn::core::ProcessorClass<TSTCRCProcessor>(
      "TSTCRCProcessor", "STCRCProcessor", "STCRCFileName", &TSTCRCProcessor::STCRCFileName);
  return info;
}

void Register() {
  vorn::RegisterComponents(vorn::core::kPalettePage, {&TSTCRCProcessor::ClassInfo()});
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
}  // namespace STCRCProcessor
