/*
 * Moves records between a text file and a database table, in both directions. ProcessTextFile
 * hands the load and import steps to the shared driver, ProcessDataBase the export and save steps;
 * the string lists carry the text between them. An imported line is split into ProcMemo and stored
 * from there as one record. ID and value are globals of the module, shared by all instances, so
 * two imports must not overlap.
 */
#include "formats/DamageProcessor.h"

#include "core/accessors.h"
#include "core/commands.h"
#include "core/drivers.h"
#include "core/registration.h"
#include "core/sections.h"
#include "core/startup.h"
#include "formats/damage_format.h"

namespace DamageProcessor {
inline namespace VornComponents {

std::string value;
std::int32_t ID = 0;

TDamageProcessor::TDamageProcessor(vorn::TComponent* AOwner)
    : vorn::TComponent(AOwner),
      DataText(std::make_unique<vorn::TStringList>()),
      ProcMemo(std::make_unique<vorn::TStringList>()),
      FirstText(std::make_unique<vorn::TStringList>()),
      SecondText(std::make_unique<vorn::TStringList>()) {}

TDamageProcessor::~TDamageProcessor() {
  FirstText.reset();
  DataText.reset();
  SecondText.reset();
  ProcMemo.reset();
}

void TDamageProcessor::EntInt(const std::string& name, std::int32_t number) {
  vorn::core::EntInt(DataTableName, name, number);
}
void TDamageProcessor::GetInt(const std::string& name) {
  vorn::core::GetInt(DataTableName, name, value);
}

void TDamageProcessor::SaveDataToFile() {
  // Header and trailer are written as their lists stand at this moment; the export step is given
  // only DataText to fill.
  vorn::core::SaveDataToFile(DamageFileName, {*FirstText, *DataText, *SecondText});
}

void TDamageProcessor::ProcessDataFromRecord(std::string& text) {
  vorn::damage::FormatRecord(DataTableName, value, text);
}

void TDamageProcessor::ProcessDataFromDatabase() {
  vorn::core::ExportBraced(DataTableName, *DataText,
                           [this](std::string& line) { ProcessDataFromRecord(line); });
}

void TDamageProcessor::LoadDataFromFile() {
  // Under this rule neither the opening nor the closing brace line reaches DataText, so the import
  // does not meet them.
  vorn::core::LoadDataFromFile(DamageFileName, vorn::core::BodyEnd::kFirstClose,
                               {*FirstText, *DataText, *SecondText});
}

// Leaves ID alone: the import driver advances it.
void TDamageProcessor::ProcessDataFromProcMemo() {
  vorn::core::Bound(DataTableName).Edit();
  // The fields have to be set between Edit and Post, or the values do not reach the table.
  vorn::damage::StoreTokens(DataTableName, ID, *ProcMemo);
  DataTableName->Post();
}

void TDamageProcessor::ProcessDataFromMemos() {
  vorn::core::ImportFrame(
      DataTableName, *DataText, DamageFileName, /*second_close=*/true, [] { ID = 0; },
      [this](std::string_view line) {
        ProcMemo->Clear();
        vorn::damage::Tokenize(line, *ProcMemo);
        // A line without tokens makes no record and uses up no number: a line with tokens, one
        // without and one with give IDs 0 and 1.
        if (ProcMemo->Count() > 0) {
          ProcessDataFromProcMemo();
          ++ID;
        }
        return true;
      });
}

void TDamageProcessor::ProcessTextFile() {
  vorn::core::ProcessTextFile(
      DamageFileName, vorn::core::kImportWarning, DataTableName, [this] { LoadDataFromFile(); },
      [this] { ProcessDataFromMemos(); }, {*FirstText, *DataText, *SecondText});
}

void TDamageProcessor::ProcessDataBase() {
  vorn::core::ProcessDataBase(
      DamageFileName, DataTableName, [this] { ProcessDataFromDatabase(); },
      [this] { SaveDataToFile(); });
}

const vorn::TComponentClass& TDamageProcessor::ClassInfo() {
  static const vorn::TComponentClass info = vorn::core::ProcessorClass<TDamageProcessor>(
      "TDamageProcessor", "DamageProcessor", "DamageFileName", &TDamageProcessor::DamageFileName);
  return info;
}

void Register() {
  vorn::RegisterComponents(vorn::core::kPalettePage, {&TDamageProcessor::ClassInfo()});
}

namespace {
std::int32_t startup_count = 0;
}  // namespace

void Initialization() {
  vorn::core::StartModule(startup_count);
}

void Finalization() {
  // After two initializations the count is -2; the first finalization brings it to -1 and leaves
  // value alone, the second brings it to 0 and frees its memory.
  vorn::core::StopModule(startup_count, value);
}

}  // namespace VornComponents
}  // namespace DamageProcessor
