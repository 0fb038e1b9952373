/*
 * Connects a component package's shared library to the framework's module list and builds the
 * resource table it registers with. On attach the library finds its own image, calls back for its
 * resources and registers; detach undoes this. The resource callbacks combine the package
 * information, version and description made here with one bitmap per component class.
 */
#include "package/package_shell.h"

#include <vector>

#include "platform/dialogs.h"
#include "platform/os/library.h"

namespace vorn::package {

namespace {

const TVersionNumber kProductVersion = {1, 0, 0, 0};

}  // namespace

void AttachLibrary(TLibModule& module, const TResourceTable& (*resources)()) noexcept {
  try {
    // The record is a static of the package library, so its address lies inside that library's
    // image and identifies it.
    const std::optional<os::LoadedImage> self = os::ImageContaining(&module);
    if (!self) return;
    module.Instance = self->base;
    module.Resources = &resources();
    module.ResInstance = LoadResourceModule(self->path);
    // Registration comes last: an exception while the resources are built or loaded skips it, so
    // the list holds no half-filled record.
    RegisterModule(&module);
  } catch (const std::exception& e) {
    MessageDlg(std::string("a component package could not start: ") + e.what(),
               TMsgDlgType::mtError, mbOK, 0);
  }
}

void DetachLibrary(TLibModule& module) noexcept {
  // The module leaves the list before its resource module is freed, so no listed record refers to
  // a released one.
  UnregisterModule(&module);
  if (module.ResInstance != nullptr) {
    FreeResourceModule(module.ResInstance);
    // Clearing the pointer keeps a second detach from freeing it again.
    module.ResInstance = nullptr;
  }
}

std::vector<KindInfo> PackageKinds(std::string_view package) {
  std::vector<KindInfo> out;
  for (const KindInfo& k : kKinds)
    if (k.package == package) out.push_back(k);
  return out;
}

std::vector<std::string_view> ContainedModules(std::string_view package) {
  std::vector<std::string_view> out{package};
  const std::vector<KindInfo> kinds = PackageKinds(package);
  for (auto k = kinds.rbegin(); k != kinds.rend(); ++k) {
    out.push_back(k->module);
    // The size is 2 only once, right after the first processor module. Kinds A, B, C therefore
    // give package, C, SysInit, B, A; a package without kinds gives just its own name and no
    // SysInit.
    if (out.size() == 2) out.push_back("SysInit");
  }
  return out;
}

TResourceTable PackageResources(std::string_view package,
                                std::span<const std::string_view> contains,
                                const TVersionNumber& file_version, std::string_view description) {
  TPackageInfo info;
  info.Flags = 0;  // neither design-only nor run-only
  for (std::string_view r : kRequiredPackages) info.Requires.emplace_back(r);
  for (std::string_view m : contains) {
    const bool main = m == package;
    info.Contains.push_back(
        {static_cast<std::uint8_t>(main ? ufMainUnit | ufPackageUnit : ufPackageUnit),
         std::string(m)});
  }
  TResourceTable table;
  table.Add(kRtRcData, kPackageInfoResource, EncodePackageInfo(info));

  TVersionInfo version;
  version.FileVersion = file_version;
  version.ProductVersion = kProductVersion;
  for (const char* key :
       {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
        "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"})
    version.Strings.emplace_back(key, "");
  // Every key is stored, but only the two version keys get text; the others stay empty.
  for (auto& [key, value] : version.Strings) {
    if (key == "FileVersion") value = VersionText(file_version);
    if (key == "ProductVersion") value = VersionText(kProductVersion);
  }
  table.Add(kRtVersion, kVersionResource, EncodeVersionInfo(version));

  if (!description.empty()) table.Add(kRtRcData, kDescriptionResource, Utf16Text(description));
  return table;
}

void AddBitmap(TResourceTable& table, std::string_view class_name,
               std::span<const std::string_view> rows) {
  std::string name(class_name);
  // Only a to z change, whatever the locale: TUnitProcessor becomes TUNITPROCESSOR.
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  table.Add(kRtBitmap, name, EncodeBitmap(rows));
}

void AddBitmap(TResourceTable& table, std::string_view class_name,
               std::span<const std::string> rows) {
  // The views borrow the characters of rows, which outlive this call, and their type selects the
  // overload above.
  const std::vector<std::string_view> views(rows.begin(), rows.end());
  AddBitmap(table, class_name, views);
}

}  // namespace vorn::package
