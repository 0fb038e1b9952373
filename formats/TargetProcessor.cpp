/*
 * Moves records between a database table and a text file, in both directions. An import starts in
 * ProcessTextFile, which hands over LoadDataFromFile to fill the three text lists and
 * ProcessDataFromMemos to turn the body lines into records; an export starts in ProcessDataBase,
 * which hands over ProcessDataFromDatabase and SaveDataToFile. The lists belong to the component,
 * but the read buffer and the record counter are shared by all instances.
 */
#include "formats/TargetProcessor.h"

#include "core/accessors.h"
#include "core/commands.h"
#include "core/drivers.h"
#include "core/registration.h"
#include "core/sections.h"
#include "core/startup.h"
#include "formats/target_format.h"

namespace TargetProcessor {
inline namespace VornComponents {

// Takes the result of GetStr, GetInt and the reads in FormatRecord, integers included, as text.
// The next read overwrites it, so use or copy it before reading another column.
std::string value;
// The number the next stored record gets.
std::int32_t ID = 0;

TTargetProcessor::TTargetProcessor(vorn::TComponent* AOwner)
    : vorn::TComponent(AOwner),
      DataText(std::make_unique<vorn::TStringList>()),
      ProcMemo(std::make_unique<vorn::TStringList>()),
      FirstText(std::make_unique<vorn::TStringList>()),
      SecondText(std::make_unique<vorn::TStringList>()) {}

// Releases the lists in this explicit order instead of leaving it to the order in which the
// members are declared.
TTargetProcessor::~TTargetProcessor() {
  FirstText.reset();
  DataText.reset();
  SecondText.reset();
  ProcMemo.reset();
}

void TTargetProcessor::EntStr(const std::string& name, const std::string& text) {
  vorn::core::EntStr(DataTableName, name, text);
}
void TTargetProcessor::EntInt(const std::string& name, std::int32_t number) {
  vorn::core::EntInt(DataTableName, name, number);
}
void TTargetProcessor::GetStr(const std::string& name) {
  vorn::core::GetStr(DataTableName, name, value);
}
void TTargetProcessor::GetInt(const std::string& name) {
  vorn::core::GetInt(DataTableName, name, value);
}

void TTargetProcessor::SaveDataToFile() {
  // Same list order as in LoadDataFromFile, so that the text around the body returns to its own
  // place.
  vorn::core::SaveDataToFile(TargetFileName, {*FirstText, *DataText, *SecondText});
}

void TTargetProcessor::ProcessDataFromRecord(std::string& text) {
  vorn::target::FormatRecord(DataTableName, value, text);
}

void TTargetProcessor::ProcessDataFromDatabase() {
  vorn::core::ExportBraced(DataTableName, *DataText,
                           [this](std::string& line) { ProcessDataFromRecord(line); });
}

void TTargetProcessor::LoadDataFromFile() {
  vorn::core::LoadDataFromFile(TargetFileName, vorn::core::BodyEnd::kFirstClose,
                               {*FirstText, *DataText, *SecondText});
}

void TTargetProcessor::ProcessDataFromProcMemo() {
  // The number and the tokens are written between Edit and Post, so they reach the table together.
  vorn::core::Bound(DataTableName).Edit();
  EntInt("ID", ID);
  vorn::target::StoreTokens(DataTableName, *ProcMemo);
  DataTableName->Post();
  // Advanced only after Post, so a record whose store throws uses up no number.
  ++ID;
}

// ID restarts with every import, so that an import numbers its records 0 to n - 1 whatever ran
// before it in the process.
void TTargetProcessor::ProcessDataFromMemos() {
  vorn::core::ImportFrame(
      DataTableName, *DataText, TargetFileName, /*second_close=*/true, [] { ID = 0; },
      [this](std::string_view line) {
        // One list serves every line, so it is emptied before the next line is split.
        ProcMemo->Clear();
        vorn::target::Tokenize(line, *ProcMemo);
        // A line without tokens makes no record and takes no number: lines of 3, 0 and 4 tokens
        // become records 0 and 1.
        if (ProcMemo->Count() > 0) ProcessDataFromProcMemo();
        return true;
      });
}

void TTargetProcessor::ProcessTextFile() {
  vorn::core::ProcessTextFile(
      TargetFileName, vorn::core::kImportWarning, DataTableName, [this] { LoadDataFromFile(); },
      [this] { ProcessDataFromMemos(); }, {*FirstText, *DataText, *SecondText});
}

void TTargetProcessor::ProcessDataBase() {
  vorn::core::ProcessDataBase(
      TargetFileName, DataTableName, [this] { ProcessDataFromDatabase(); },
      [this] { SaveDataToFile(); });
}

const vorn::TComponentClass& TTargetProcessor::ClassInfo() {
  // Built on the first call and kept until the program ends, so the address Register passes on
  // stays valid.
  static const vorn::TComponentClass info = vorn::core::ProcessorClass<TTargetProcessor>(
      "TTargetProcessor", "TargetProcessor", "TargetFileName", &TTargetProcessor::TargetFileName);
  return info;
}

void Register() {
  vorn::RegisterComponents(vorn::core::kPalettePage, {&TTargetProcessor::ClassInfo()});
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
}  // namespace TargetProcessor
