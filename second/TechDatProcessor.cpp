/*
 * Moves technology records between a DAT file and a database table, in both directions, by passing
 * its line lists and callbacks to the shared drivers. On import ProcessTextFile hands over
 * LoadDataFromFile, which fills the three lists, and ProcessDataFromMemos, which stores the body
 * lines through ProcessDataFromProcMemo. The loading has to come first, as the second step reads
 * DataText. On export ProcessDataBase hands over ProcessDataFromDatabase, which rebuilds DataText,
 * and SaveDataToFile, which writes the lists out.
 */
#include "second/TechDatProcessor.h"

#include "core/accessors.h"
#include "core/commands.h"
#include "core/drivers.h"
#include "core/registration.h"
#include "core/sections.h"
#include "core/startup.h"
#include "formats/tech_format.h"

namespace TechDatProcessor {
inline namespace VornDATComponents {

// Where GetStr and GetInt leave their result, integers as text too; the next call on any instance
// overwrites it.
std::string value;
std::string Extra;

namespace {
std::int32_t startup_count = 0;
// No ID column: the stats follow Name at position 0.
constexpr vorn::tech::Mapping kMapping{1};
}  // namespace

TTechDatProcessor::TTechDatProcessor(vorn::TComponent* AOwner)
    : vorn::TComponent(AOwner),
      DataText(std::make_unique<vorn::TStringList>()),
      ProcMemo(std::make_unique<vorn::TStringList>()),
      FirstText(std::make_unique<vorn::TStringList>()),
      SecondText(std::make_unique<vorn::TStringList>()) {}

TTechDatProcessor::~TTechDatProcessor() {
  FirstText.reset();
  DataText.reset();
  SecondText.reset();
  ProcMemo.reset();
}

void TTechDatProcessor::EntStr(const std::string& name, const std::string& text) {
  vorn::core::EntStr(DataTableName, name, text);
}
void TTechDatProcessor::EntInt(const std::string& name, std::int32_t number) {
  vorn::core::EntInt(DataTableName, name, number);
}
void TTechDatProcessor::GetStr(const std::string& name) {
  vorn::core::GetStr(DataTableName, name, value);
}
void TTechDatProcessor::GetInt(const std::string& name) {
  vorn::core::GetInt(DataTableName, name, value);
}

void TTechDatProcessor::SaveDataToFile() {
  vorn::core::SaveDataToFile(TechDatFileName, {*FirstText, *DataText, *SecondText});
}

void TTechDatProcessor::ProcessDataFromRecord(std::string& text) {
  vorn::tech::FormatRecord(DataTableName, kMapping, value, text);
}

void TTechDatProcessor::ProcessDataFromDatabase() {
  vorn::core::ExportBraced(DataTableName, *DataText,
                           [this](std::string& line) { ProcessDataFromRecord(line); });
}

// Names the lists in the order in which SaveDataToFile writes them, so that the text around the
// body returns to its place.
void TTechDatProcessor::LoadDataFromFile() {
  vorn::core::LoadDataFromFile(TechDatFileName, vorn::core::BodyEnd::kFirstClose,
                               {*FirstText, *DataText, *SecondText});
}

// Edit opens the record for changes and Post stores them; when StoreTokens raises, Post is not
// reached.
void TTechDatProcessor::ProcessDataFromProcMemo() {
  vorn::core::Bound(DataTableName).Edit();
  vorn::tech::StoreTokens(DataTableName, kMapping, *ProcMemo, Extra);
  DataTableName->Post();
}

void TTechDatProcessor::ProcessDataFromMemos() {
  // Extra is emptied at the start too: a line that failed to store must not lead the next
  // import's first free text.
  vorn::core::ImportFrame(
      DataTableName, *DataText, TechDatFileName, /*second_close=*/false, [] { Extra.clear(); },
      [this](std::string_view line) {
        // Each line starts with an empty token list, whatever the line before left in it.
        ProcMemo->Clear();
        vorn::tech::Tokenize(line, *ProcMemo, Extra);
        ProcessDataFromProcMemo();
        Extra.clear();
        return true;
      });
}

void TTechDatProcessor::ProcessTextFile() {
  vorn::core::ProcessTextFile(
      TechDatFileName, vorn::core::kImportWarning, DataTableName, [this] { LoadDataFromFile(); },
      [this] { ProcessDataFromMemos(); }, {*FirstText, *DataText, *SecondText});
}

void TTechDatProcessor::ProcessDataBase() {
  vorn::core::ProcessDataBase(
      TechDatFileName, DataTableName, [this] { ProcessDataFromDatabase(); },
      [this] { SaveDataToFile(); });
}

const vorn::TComponentClass& TTechDatProcessor::ClassInfo() {
  // Register passes on the address of this object, so it is a static, built at the first call, and
  // not a temporary.
  static const vorn::TComponentClass info = vorn::core::ProcessorClass<TTechDatProcessor>(
      "TTechDatProcessor", "TechDatProcessor", "TechDatFileName",
      &TTechDatProcessor::TechDatFileName);
  return info;
}

void Register() {
  vorn::RegisterComponents(vorn::core::kPalettePage, {&TTechDatProcessor::ClassInfo()});
}

void Initialization() {
  vorn::core::StartModule(startup_count);
}

// Takes the counter that Initialization used, so the two calls belong together.
void Finalization() {
  vorn::core::StopModule(startup_count, value, Extra);
}

}  // namespace VornDATComponents
}  // namespace TechDatProcessor
