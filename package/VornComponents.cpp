// The package VornComponents: eight processors, one per DAT file kind, for tables with a record
// number column.
#include "formats/DamageProcessor.h"
#include "formats/HarvestDataProcessor.h"
#include "formats/ProdDatProcessor.h"
#include "formats/STCRCProcessor.h"
#include "formats/StrBuildProcessor.h"
#include "formats/TargetProcessor.h"
#include "formats/TechDatProcessor.h"
#include "formats/UnitProcessor.h"
#include "package/package_shell.h"
#include "package/palette_pictures.h"
#include "platform/exports.h"
#include "platform/packages.h"

namespace {

vorn::TLibModule module_record;

// The framework's modules start when the framework library loads, so their entries carry no
// routines; the package's own modules follow in their fixed order.
constexpr vorn::TPackageUnitEntry kModules[] = {
    {nullptr, nullptr},  // System
    {nullptr, nullptr},  // SysInit
    {nullptr, nullptr},  // SysUtils
    {nullptr, nullptr},  // Classes
    {nullptr, nullptr},  // Dialogs
    {nullptr, nullptr},  // DB
    {nullptr, nullptr},  // DBTables
    {&HarvestDataProcessor::Initialization, &HarvestDataProcessor::Finalization},
    {&ProdDatProcessor::Initialization, &ProdDatProcessor::Finalization},
    {&StrBuildProcessor::Initialization, &StrBuildProcessor::Finalization},
    {&TechDatProcessor::Initialization, &TechDatProcessor::Finalization},
    {&DamageProcessor::Initialization, &DamageProcessor::Finalization},
    {&STCRCProcessor::Initialization, &STCRCProcessor::Finalization},
    {&TargetProcessor::Initialization, &TargetProcessor::Finalization},
    {&UnitProcessor::Initialization, &UnitProcessor::Finalization},
};
constexpr vorn::TPackageInfoTable kModuleTable{static_cast<std::int32_t>(std::size(kModules)),
                                               kModules};

const vorn::TResourceTable& Resources() {
  static const vorn::TResourceTable table = [] {
    namespace p = vorn::package;
    vorn::TResourceTable t =
        p::PackageResources("VornComponents",
                            {"VornComponents", "UnitProcessor", "SysInit", "TargetProcessor",
                             "STCRCProcessor", "DamageProcessor", "TechDatProcessor",
                             "StrBuildProcessor", "ProdDatProcessor", "HarvestDataProcessor"},
                            {1, 0, 0, 0}, "");
    p::AddBitmap(t, "THarvestDataProcessor", p::kHarvestPicture);
    p::AddBitmap(t, "TProdDatProcessor", p::kProductionPicture);
    p::AddBitmap(t, "TStrBuildProcessor", p::kStrBuildPicture);
    p::AddBitmap(t, "TTechDatProcessor", p::kTechPicture);
    p::AddBitmap(t, "TDamageProcessor", p::kDamagePicture);
    p::AddBitmap(t, "TSTCRCProcessor", p::kSTCRCPicture);
    p::AddBitmap(t, "TTargetProcessor", p::kTargetPicture);
    p::AddBitmap(t, "TUnitProcessor", p::kUnitPicture);
    return t;
  }();
  return table;
}

[[gnu::constructor]] void LibraryAttach() {
  vorn::package::AttachLibrary(module_record, &Resources);
}

[[gnu::destructor]] void LibraryDetach() {
  vorn::package::DetachLibrary(module_record);
}

}  // namespace

extern "C" {

VORN_EXPORT void Initialize() {
  vorn::InitializeModules(kModuleTable);
}

VORN_EXPORT void Finalize() {
  vorn::FinalizeModules(kModuleTable);
}

VORN_EXPORT const vorn::TPackageInfoTable* GetPackageInfoTable() {
  return &kModuleTable;
}

}  // extern "C"
