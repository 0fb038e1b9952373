// The package VornComponents: eight processors, one per DAT file kind, for tables with a record
// number column.
#include "VornComponents_modules.h"
#include "package/package_shell.h"
#include "package/palette_pictures.h"
#include "platform/exports.h"
#include "platform/packages.h"

namespace {

vorn::TLibModule module_record;

// The framework's modules start when the framework library loads, so their entries carry no
// routines; the package's own modules follow in their fixed order.
constexpr vorn::TPackageUnitEntry kModules[] = {{nullptr, nullptr},  // System
                                                {nullptr, nullptr},  // SysInit
                                                {nullptr, nullptr},  // SysUtils
                                                {nullptr, nullptr},  // Classes
                                                {nullptr, nullptr},  // Dialogs
                                                {nullptr, nullptr},  // DB
                                                {nullptr, nullptr},  // DBTables
                                                VORN_PACKAGE_MODULES};
constexpr vorn::TPackageInfoTable kModuleTable{static_cast<std::int32_t>(std::size(kModules)),
                                               kModules};

const vorn::TResourceTable& Resources() {
  static const vorn::TResourceTable table = [] {
    namespace p = vorn::package;
    vorn::TResourceTable t = p::PackageResources(
        "VornComponents", p::ContainedModules("VornComponents"), {1, 0, 0, 0}, "");
    for (const vorn::KindInfo& k : p::PackageKinds("VornComponents"))
      p::AddBitmap(t, k.class_name, p::PictureOf(k.class_name));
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
