/*
 * Moves unit records, which stand in groups, between a DAT file and a database table. An import
 * loads the file into three line lists and then gives the body lines to ImportLine, which calls
 * back to set the group or to store a record from the three memos. An export rebuilds DataText
 * through ExportGroups and writes the lists out. AGNr, TAGr and value are module variables, so a
 * command run on one instance changes them for the others.
 */
#include "second/UnitProcessor.h"

#include "core/accessors.h"
#include "core/commands.h"
#include "core/drivers.h"
#include "core/messages.h"
#include "core/registration.h"
#include "core/sections.h"
#include "core/startup.h"
#include "formats/unit_format.h"

namespace UnitProcessor {
inline namespace VornDATComponents {

// Set by the import's group callback and handed to StoreTokens with the records that follow. It is
// a byte, so it holds 0 to 255.
std::uint8_t AGNr = 0;
// Shared by the two export steps, ExportGroups and FormatRecord; the import does not use it.
std::uint8_t TAGr = 0;
std::string value;

namespace {
std::int32_t startup_count = 0;
// The group lives in Group; MoveT stands at position 5, one lower than with ID and tLvl.
constexpr vorn::unit::Mapping kMapping{"Group", 5};
}  // namespace

TUnitProcessor::TUnitProcessor(vorn::TComponent* AOwner) : vorn::TComponent(AOwner) {
  FirstText = std::make_unique<vorn::TStringList>();
  DataText = std::make_unique<vorn::TStringList>();
  SecondText = std::make_unique<vorn::TStringList>();
  ProcMemo = std::make_unique<vorn::TStringList>();
  NameMemo = std::make_unique<vorn::TStringList>();
  AbbrevMemo = std::make_unique<vorn::TStringList>();
}

TUnitProcessor::~TUnitProcessor() {
  FirstText.reset();
  DataText.reset();
  SecondText.reset();
  ProcMemo.reset();
  NameMemo.reset();
  AbbrevMemo.reset();
}

void TUnitProcessor::EntStr(const std::string& name, const std::string& text) {
  vorn::core::EntStr(DataTableName, name, text);
}
void TUnitProcessor::EntInt(const std::string& name, std::int32_t number) {
  vorn::core::EntInt(DataTableName, name, number);
}
void TUnitProcessor::GetStr(const std::string& name) {
  vorn::core::GetStr(DataTableName, name, value);
}
void TUnitProcessor::GetInt(const std::string& name) {
  vorn::core::GetInt(DataTableName, name, value);
}

void TUnitProcessor::SaveDataToFile() {
  vorn::core::SaveDataToFile(UnitDatFileName, {*FirstText, *DataText, *SecondText});
}

void TUnitProcessor::ProcessDataFromRecord(std::string& text) {
  vorn::unit::FormatRecord(DataTableName, kMapping, value, TAGr, text);
}

void TUnitProcessor::ProcessDataFromDatabase() {
  vorn::unit::ExportGroups(DataTableName, kMapping, *DataText, value, AGNr, TAGr,
                           [this](std::string& line) { ProcessDataFromRecord(line); });
}

void TUnitProcessor::LoadDataFromFile() {
  vorn::core::LoadDataFromFile(UnitDatFileName, vorn::core::BodyEnd::kGroup91,
                               {*FirstText, *DataText, *SecondText});
}

// The memos stand in the same order here as in the call of ImportLine; they share one type, so the
// compiler would not notice a swap.
void TUnitProcessor::ProcessDataFromProcMemo() {
  vorn::core::Bound(DataTableName).Edit();
  vorn::unit::StoreTokens(DataTableName, kMapping, AGNr, {*NameMemo, *AbbrevMemo, *ProcMemo});
  DataTableName->Post();
}

// AGNr goes back to 0 first, so that a record ahead of the first group cannot take the last
// import's group.
void TUnitProcessor::ProcessDataFromMemos() {
  // Nothing is counted here: records carry no running numbers.
  vorn::core::ImportFrame(
      DataTableName, *DataText, UnitDatFileName, /*second_close=*/false, [] { AGNr = 0; },
      [this](std::string_view line) {
        // ImportLine's own result is passed on, where the technology import returns true for every
        // line.
        return vorn::unit::ImportLine(
            line, {*NameMemo, *AbbrevMemo, *ProcMemo}, [](std::uint8_t group) { AGNr = group; },
            [this] { ProcessDataFromProcMemo(); });
      });
}

void TUnitProcessor::ProcessTextFile() {
  vorn::core::ProcessTextFile(
      UnitDatFileName, vorn::core::kUnitImportWarning, DataTableName,
      [this] { LoadDataFromFile(); }, [this] { ProcessDataFromMemos(); },
      {*FirstText, *DataText, *SecondText});
}

void TUnitProcessor::ProcessDataBase() {
  vorn::core::ProcessDataBase(
      UnitDatFileName, DataTableName, [this] { ProcessDataFromDatabase(); },
      [this] { SaveDataToFile(); });
}

const vorn::TComponentClass& TUnitProcessor::ClassInfo() {
  static const vorn::TComponentClass info = vorn::core::ProcessorClass<TUnitProcessor>(
      "TUnitProcessor", "UnitProcessor", "UnitDatFileName", &TUnitProcessor::UnitDatFileName);
  return info;
}

void Register() {
  vorn::RegisterComponents(vorn::core::kPalettePage, {&TUnitProcessor::ClassInfo()});
}

void Initialization() {
  vorn::core::StartModule(startup_count);
}

// AGNr and TAGr are not handed over and keep their last numbers.
void Finalization() {
  vorn::core::StopModule(startup_count, value);
}

}  // namespace VornDATComponents
}  // namespace UnitProcessor
