// What both component packages do alike: the library entry and exit, and the building of their
// resources. Each package links its own copy, hidden.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/kinds.h"

#include "platform/packages.h"
#include "platform/resources.h"

namespace vorn::package {

// The framework packages every processor package requires.
inline constexpr std::string_view kRequiredPackages[] = {"vcl40", "VCLDB40"};

// Process attach: records where the library is mapped, finds its own file, takes resources from a
// language resource module beside it when there is one (else from the library itself), and
// registers the library in the framework's module list. Never raises: a library whose resources
// cannot be built stays unregistered, and loading it as a package fails with a clear error.
void AttachLibrary(TLibModule& module, const TResourceTable& (*resources)()) noexcept;
// Process detach: leaves the module list and releases the language resource module.
void DetachLibrary(TLibModule& module) noexcept;

// The kinds a package serves (formats/kinds.def), in the order of its module table.
std::vector<KindInfo> PackageKinds(std::string_view package);

// The modules a package's information lists, in their stored order: the package itself, then its
// processor modules from the last to the first, with SysInit after the first of them.
std::vector<std::string_view> ContainedModules(std::string_view package);

// The package information, version and (when not empty) description of a package. `contains`
// lists the modules in their stored order; the one named `package` is the main module.
TResourceTable PackageResources(std::string_view package,
                                std::span<const std::string_view> contains,
                                const TVersionNumber& file_version, std::string_view description);

// A palette bitmap, named after the class in upper case.
void AddBitmap(TResourceTable& table, std::string_view class_name,
               std::span<const std::string_view> rows);
void AddBitmap(TResourceTable& table, std::string_view class_name,
               std::span<const std::string> rows);

}  // namespace vorn::package
