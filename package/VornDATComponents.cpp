// The package VornDATComponents: the structure-build, technology and unit processors for tables
// without a record number column.
#include "package/package_shell.h"
#include "package/palette_pictures.h"
#include "platform/exports.h"
#include "platform/packages.h"
#include "second/StrBuildProcessor.h"
#include "second/TechDatProcessor.h"
#include "second/UnitProcessor.h"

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
    {&StrBuildProcessor::Initialization, &StrBuildProcessor::Finalization},
    {&UnitProcessor::Initialization, &UnitProcessor::Finalization},
    {&TechDatProcessor::Initialization, &TechDatProcessor::Finalization},
};
constexpr vorn::TPackageInfoTable kModuleTable{static_cast<std::int32_t>(std::size(kModules)),
                                               kModules};

const vorn::TResourceTable& Resources() {
  static const vorn::TResourceTable table = [] {
    namespace p = vorn::package;
    vorn::TResourceTable t = p::PackageResources(
        "VornDATComponents",
        {"VornDATComponents", "TechDatProcessor", "SysInit", "UnitProcessor", "StrBuildProcessor"},
        {1, 0, 0, 2}, "Components to Parse & Save Vorn DAT files");
    p::AddBitmap(t, "TStrBuildProcessor", p::WithTableBadge(p::kStrBuildPicture));
    p::AddBitmap(t, "TTechDatProcessor", p::WithTableBadge(p::kTechPicture));
    p::AddBitmap(t, "TUnitProcessor", p::WithTableBadge(p::kUnitPicture));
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
