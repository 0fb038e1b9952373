// The framework's package loader: the list of loaded modules, language resource modules, loading
// and unloading component packages, and installing their classes on the palette.
//
// A component package is a shared library that
//   - registers itself in the module list from its library entry (RegisterModule) and leaves it
//     at its exit (UnregisterModule);
//   - exports `Initialize` and `Finalize`, which run its module table, and `GetPackageInfoTable`;
//   - carries the resource RCDATA "PACKAGEINFO" naming its modules;
//   - exports one `Register` per module that puts classes on the palette, under the module's
//     qualified name `Module::Package::Register()` (the module's namespace, then the package's).
// Nothing here is thread-safe: packages are loaded and used from one thread, as the framework is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/resources.h"

namespace vorn {

// A loaded language resource module; owned by the module list entry that loaded it.
class TResourceModule;

// One loaded library as the framework knows it. A library keeps its record in static storage
// from its entry to its exit. The record owns nothing and needs no destruction, so the library's
// exit may still use it after the library's other statics are gone.
struct TLibModule {
  TLibModule* Next = nullptr;
  const void* Instance = nullptr;             // where the library is mapped
  const TResourceTable* Resources = nullptr;  // the library's own resources
  TResourceModule* ResInstance = nullptr;     // the language resource module in use, or none
};

void RegisterModule(TLibModule* module);
void UnregisterModule(TLibModule* module);
// The most recently registered module first; nullptr when none is loaded.
TLibModule* LibModuleList();
// The registered module mapped at `instance`, or nullptr.
TLibModule* FindModule(const void* instance);

// Looks beside `module_file` (/dir/NAME.so) for a language resource module of the user's
// language, /dir/NAME.LANG.res: LANG comes from LC_ALL, LC_MESSAGES or LANG (the first that is
// set), first in full ("de_DE") and then as the bare language ("de"). Returns nullptr when there
// is none. A module that cannot be read or parsed is ignored, with a warning (MessageDlg), so that
// the package falls back to its own resources.
TResourceModule* LoadResourceModule(const std::string& module_file);
void FreeResourceModule(TResourceModule* module);
const std::string& ResourceModuleFile(const TResourceModule& module);

// A resource of the module: from its language resource module when that has it, else from the
// library's own. nullptr when neither has it.
const TResource* FindResource(const TLibModule& module, std::string_view type,
                              std::string_view name);

// A package's module table, as its `GetPackageInfoTable` returns it: the number of modules, then
// one pair of routines per module (either may be null).
extern "C" {
using TModuleRoutine = void (*)();
struct TPackageUnitEntry {
  TModuleRoutine Init;
  TModuleRoutine FInit;
};
struct TPackageInfoTable {
  std::int32_t UnitCount;
  const TPackageUnitEntry* UnitInfo;
};
}

// For a package's `Initialize` and `Finalize`: runs the initialization routines in table order,
// or the finalization routines in reverse order. When an initialization fails, the modules
// started before it are finalized again and the error propagates.
void InitializeModules(const TPackageInfoTable& table);
void FinalizeModules(const TPackageInfoTable& table);

using TModuleHandle = void*;

// Loads the package at `path`, which must be absolute (nothing is searched for), and runs its
// `Initialize`. Loading a loaded package again runs `Initialize` again and must be matched by one
// more UnloadPackage. Raises EPackageError naming the path (and the system's reason) when the
// file cannot be loaded, is no component package, or a different file of the same package name
// is loaded already.
TModuleHandle LoadPackage(const std::string& path);
// Runs the package's `Finalize`; the last unload also removes its classes from the palette and
// unmaps the library.
void UnloadPackage(TModuleHandle package);

// Puts the package's classes on the palette as a development environment does: runs the
// `Register` of every contained module that has one, with the package as the installing one.
void InstallPackage(TModuleHandle package);

const TLibModule& PackageModule(TModuleHandle package);
TPackageInfo GetPackageInfo(TModuleHandle package);
// The package's name (its main module) and the path it was loaded from.
const std::string& PackageName(TModuleHandle package);
const std::string& PackagePath(TModuleHandle package);

// The exported name of a module's Register routine: `Module::Package::Register()`.
std::string RegisterSymbol(std::string_view module, std::string_view package);

// Owns one load of a package: loads it on construction, unloads it on destruction.
class TPackage {
 public:
  explicit TPackage(const std::string& path) : handle_(LoadPackage(path)) {}
  ~TPackage();
  TPackage(TPackage&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  TPackage& operator=(TPackage&&) = delete;
  TPackage(const TPackage&) = delete;
  TPackage& operator=(const TPackage&) = delete;

  TModuleHandle Handle() const { return handle_; }
  const std::string& Name() const { return PackageName(handle_); }
  const std::string& Path() const { return PackagePath(handle_); }
  const TLibModule& Module() const { return PackageModule(handle_); }
  void Install() const { InstallPackage(handle_); }

 private:
  TModuleHandle handle_;
};

}  // namespace vorn
