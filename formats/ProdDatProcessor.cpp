/*
 * Converts between a table and a text file in which one record spans several lines. On import a
 * tokenizer gathers tokens in ProcMemo line by line, and the record is stored once Feed returns
 * true; on export each record's lines go straight into DataText between braces of their own.
 * Loading and saving move the three lists from and to the file. ID and value are module globals
 * shared by all instances, so imports must not overlap.
 */
#include "formats/ProdDatProcessor.h"

#include "core/accessors.h"
#include "core/commands.h"
#include "core/drivers.h"
#include "core/registration.h"
#include "core/sections.h"
#include "core/startup.h"
#include "formats/prod_format.h"

namespace ProdDatProcessor {
inline namespace VornComponents {

std::string value;
std::int32_t ID = 0;

TProdDatProcessor::TProdDatProcessor(vorn::TComponent* AOwner)
    : vorn::TComponent(AOwner),
      DataText(std::make_unique<vorn::TStringList>()),
      ProcMemo(std::make_unique<vorn::TStringList>()),
      FirstText(std::make_unique<vorn::TStringList>()),
      SecondText(std::make_unique<vorn::TStringList>()) {}

TProdDatProcessor::~TProdDatProcessor() {
  FirstText.reset();
  DataText.reset();
  SecondText.reset();
  ProcMemo.reset();
}

void TProdDatProcessor::EntStr(const std::string& name, const std::string& text) {
  vorn::core::EntStr(DataTableName, name, text);
}
void TProdDatProcessor::EntInt(const std::string& name, std::int32_t number) {
  vorn::core::EntInt(DataTableName, name, number);
}
void TProdDatProcessor::GetStr(const std::string& name) {
  vorn::core::GetStr(DataTableName, name, value);
}
void TProdDatProcessor::GetInt(const std::string& name) {
  vorn::core::GetInt(DataTableName, name, value);
}

void TProdDatProcessor::SaveDataToFile() {
  vorn::core::SaveDataToFile(ProdDatFileName, {*FirstText, *DataText, *SecondText});
}

// Adds the record's lines to DataText itself; `text` keeps the last of them.
void TProdDatProcessor::ProcessDataFromRecord(std::string& text) {
  vorn::prod::FormatRecord(DataTableName, value, *DataText, text);
}

void TProdDatProcessor::ProcessDataFromDatabase() {
  std::string text;
  vorn::core::ExportFrame(
      DataTableName, *DataText, [] {},
      [this, &text] {
        DataText->Add("{");
        // Adding text here as well would put the record's last line in twice.
        ProcessDataFromRecord(text);
        DataText->Add("}");
      },
      [] {});
}

void TProdDatProcessor::LoadDataFromFile() {
  // Each exported record closes with a '}' line as well, so six records and the brace around them
  // make seven.
  vorn::core::LoadDataFromFile(ProdDatFileName, vorn::core::BodyEnd::kSeventhClose,
                               {*FirstText, *DataText, *SecondText});
}

void TProdDatProcessor::ProcessDataFromProcMemo() {
  vorn::core::Bound(DataTableName).Edit();
  // IDs run from 0 in the order in which records are completed. ID moves on after Post, so if Post
  // throws it still has the number of the failed record.
  EntInt("ID", ID);
  vorn::prod::StoreTokens(DataTableName, *ProcMemo);
  DataTableName->Post();
  ++ID;
}

void TProdDatProcessor::ProcessDataFromMemos() {
  // Tokens gather over several lines; nothing an earlier import left unfinished may lead this one.
  vorn::prod::Tokenizer tokenizer;
  vorn::core::ImportFrame(
      DataTableName, *DataText, ProdDatFileName, /*second_close=*/true,
      [this] {
        ID = 0;
        // Needed because ProcMemo belongs to the component and outlives an import, unlike the
        // tokenizer.
        ProcMemo->Clear();
      },
      [this, &tokenizer](std::string_view line) {
        // While Feed returns false the tokens stay in place for the lines to come, so ProcMemo
        // must not be cleared for each line.
        if (tokenizer.Feed(line, *ProcMemo)) {
          ProcessDataFromProcMemo();
          // Otherwise the next record's tokens would gather behind these.
          ProcMemo->Clear();
        }
        return true;
      });
}

void TProdDatProcessor::ProcessTextFile() {
  vorn::core::ProcessTextFile(
      ProdDatFileName, vorn::core::kImportWarning, DataTableName, [this] { LoadDataFromFile(); },
      [this] { ProcessDataFromMemos(); }, {*FirstText, *DataText, *SecondText});
}

void TProdDatProcessor::ProcessDataBase() {
  vorn::core::ProcessDataBase(
      ProdDatFileName, DataTableName, [this] { ProcessDataFromDatabase(); },
      [this] { SaveDataToFile(); });
}

const vorn::TComponentClass& TProdDatProcessor::ClassInfo() {
  static const vorn::TComponentClass info = vorn::core::ProcessorClass<TProdDatProcessor>(
      "TProdDatProcessor", "ProdDatProcessor", "ProdDatFileName",
      &TProdDatProcessor::ProdDatFileName);
  return info;
}

void Register() {
  vorn::RegisterComponents(vorn::core::kPalettePage, {&TProdDatProcessor::ClassInfo()});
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
}  // namespace ProdDatProcessor
