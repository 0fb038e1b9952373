/*
 * Loads component packages from shared libraries, counts their loads, runs their start, finish and
 * registration routines, and looks up their resources. Two process-wide lists hold the state: a
 * chain of module records that the libraries enter themselves, and a vector of loaded packages
 * found by handle. LoadPackage opens a library, expects its record in the chain by then, reads the
 * package information from its resources, runs its start routine and adds the entry that
 * installing, queries and unloading rely on.
 */
#include "platform/packages.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/classes.h"
#include "platform/dialogs.h"
#include "platform/exceptions.h"
#include "platform/os/file.h"
#include "platform/os/library.h"
#include "platform/os/path.h"
#include "platform/os/process.h"

namespace vorn {

class TResourceModule {
 public:
  TResourceModule(std::string file, TResourceTable table)
      : file_(std::move(file)), table_(std::move(table)) {}
  const std::string& File() const { return file_; }
  const TResourceTable& Table() const { return table_; }

 private:
  std::string file_;
  TResourceTable table_;
};

namespace {

// Trivially destructible, so that a library's exit can still unregister after the framework's
// own statics are destroyed at process exit.
TLibModule* module_list = nullptr;

// Stands for one library however often it is loaded: `loads` counts the LoadPackage calls not yet
// matched by an unload. `module` and `finalize` point into the library, so neither may be used
// once it is unmapped.
struct LoadedPackage {
  TModuleHandle handle;
  std::string name;
  std::string path;
  const TLibModule* module;
  void (*finalize)();
  int loads;
};

std::vector<LoadedPackage>& Loaded() {
  static std::vector<LoadedPackage> loaded;
  return loaded;
}

// Raises instead of returning null, so callers use the result unchecked. The reference is into the
// vector and does not survive a load that adds an entry or an unload that removes one.
LoadedPackage& Find(TModuleHandle package) {
  for (LoadedPackage& p : Loaded())
    if (p.handle == package) return p;
  throw EPackageError("not a loaded package");
}

// Closes a library on every way out unless released.
class LibraryGuard {
 public:
  explicit LibraryGuard(os::LibraryHandle handle) : handle_(handle) {}
  ~LibraryGuard() {
    if (handle_ == nullptr) return;
    try {
      os::CloseLibrary(handle_);
    } catch (const Exception&) {
      // Nothing more can be done about a library that will not close on the way out.
    }
  }
  LibraryGuard(const LibraryGuard&) = delete;
  LibraryGuard& operator=(const LibraryGuard&) = delete;
  void Release() { handle_ = nullptr; }

 private:
  os::LibraryHandle handle_;
};

// The user's language as file-name parts, most specific first. Only letters, digits, '_' and '-'
// are taken, so that the environment cannot lead the look-up out of the package's directory.
std::vector<std::string> LanguageCandidates() {
  std::string lang;
  // The first variable with a non-empty value decides alone. With LC_ALL=C and LANG=de_DE the
  // result is empty, because LANG is not looked at any more.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::optional<std::string> v = os::GetEnv(var);
    if (v && !v->empty()) {
      lang = *v;
      break;
    }
  }
  if (lang.empty()) return {};
  // Drops encoding and modifier: "de_DE.UTF-8" becomes "de_DE".
  lang = lang.substr(0, lang.find_first_of(".@"));
  if (lang.empty() || lang.size() > 16 || lang == "C" || lang == "POSIX") return {};
  for (char c : lang)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      return {};
  std::vector<std::string> out{lang};
  const size_t sep = lang.find_first_of("_-");
  // "de_DE" gives "de_DE" and "de"; plain "de" gives itself. A separator in front would leave an
  // empty language, hence sep > 0.
  if (sep != std::string::npos && sep > 0) out.push_back(lang.substr(0, sep));
  return out;
}

// The file's bytes, or false when it does not exist. Refuses what is not a regular file or is too
// large to be a resource module.
bool ReadSmallFile(const std::string& path, std::string& out) {
  os::File file;
  try {
    // A pipe or device under the name must not keep the open waiting.
    file = os::File::Open(path, os::File::Access::kReadNoWait);
  } catch (const os::EOsError& e) {
    if (e.Code() == os::Errc::kNotFound) return false;
    throw EPackageError("cannot open it: " + e.Reason());
  }
  try {
    const os::FileFacts facts = file.Facts();
    if (facts.kind != os::FileKind::kRegular) throw EPackageError("it is not a regular file");
    if (static_cast<std::uint64_t>(facts.size) > kMaxResourceModuleSize)
      throw EPackageError("larger than " + std::to_string(kMaxResourceModuleSize) + " bytes");
    out.assign(static_cast<size_t>(facts.size), '\0');
    out.resize(os::ReadFull(file, out.data(), out.size()));
    return true;
  } catch (const os::EOsError& e) {
    throw EPackageError("cannot read it: " + e.Reason());
  }
}

template <class T>
T Symbol(os::LibraryHandle handle, const char* name) {
  return reinterpret_cast<T>(os::LibrarySymbol(handle, name));
}

bool IsIdentifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

TPackageInfo InfoOf(const TLibModule& module, const std::string& path) {
  const TResource* r = FindResource(module, kRtRcData, kPackageInfoResource);
  if (r == nullptr) throw EPackageError(path + " has no package information");
  try {
    return DecodePackageInfo(r->Data);
  } catch (const EPackageError& e) {
    throw EPackageError(path + ": " + e.what());
  }
}

}  // namespace

// Links the record itself, without a copy. It must not be in the list yet: linking the first
// record again would make it its own successor and the walks endless.
void RegisterModule(TLibModule* module) {
  module->Next = module_list;
  module_list = module;
}

void UnregisterModule(TLibModule* module) {
  // p points at the link that leads to a record, so the head is unlinked like a later one. A
  // module not in the list changes nothing.
  for (TLibModule** p = &module_list; *p != nullptr; p = &(*p)->Next) {
    if (*p == module) {
      *p = module->Next;
      module->Next = nullptr;
      return;
    }
  }
}

TLibModule* LibModuleList() {
  return module_list;
}

TLibModule* FindModule(const void* instance) {
  for (TLibModule* m = module_list; m != nullptr; m = m->Next)
    if (m->Instance == instance) return m;
  return nullptr;
}

TResourceModule* LoadResourceModule(const std::string& module_file) {
  // "/opt/p/Grid.so" splits into the directory "/opt/p/" and the stem "Grid"; for the language
  // "de" the file is "/opt/p/Grid.de.res". Without a separator the directory is empty.
  size_t slash = module_file.size();
  while (slash > 0 && !os::IsSeparator(module_file[slash - 1])) --slash;
  const std::string dir = module_file.substr(0, slash);
  std::string stem = module_file.substr(dir.size());
  stem = stem.substr(0, stem.rfind('.'));
  if (stem.empty()) return nullptr;
  for (const std::string& lang : LanguageCandidates()) {
    const std::string path = dir + stem + "." + lang + ".res";
    try {
      std::string text;
      if (!ReadSmallFile(path, text)) continue;
      // The stem goes in as the package name, which the file's 'package' line must repeat. The
      // caller owns the result and returns it through FreeResourceModule.
      return std::make_unique<TResourceModule>(path, ParseResourceModule(text, stem)).release();
    } catch (const Exception& e) {
      const std::string where = e.Line() > 0 ? path + ":" + std::to_string(e.Line()) : path;
      MessageDlg(where + ": " + e.what() + "; the package uses its own resources",
                 TMsgDlgType::mtWarning, mbOK, 0);
      // A faulty file ends the search: after a bad "de_DE" file the "de" file is not tried.
      return nullptr;
    }
  }
  return nullptr;
}

// Null is accepted. A module record whose ResInstance points here keeps that pointer, so the
// caller has to clear it.
void FreeResourceModule(TResourceModule* module) {
  std::unique_ptr<TResourceModule> owned(module);
}

const std::string& ResourceModuleFile(const TResourceModule& module) {
  return module.File();
}

const TResource* FindResource(const TLibModule& module, std::string_view type,
                              std::string_view name) {
  if (module.ResInstance != nullptr)
    if (const TResource* r = module.ResInstance->Table().Find(type, name)) return r;
  return module.Resources != nullptr ? module.Resources->Find(type, name) : nullptr;
}

void InitializeModules(const TPackageInfoTable& table) {
  int started = 0;
  try {
    for (; started < table.UnitCount; ++started)
      if (table.UnitInfo[started].Init != nullptr) table.UnitInfo[started].Init();
  } catch (...) {
    // `started` counts the units whose turn passed without an error. If the Init of unit 2 throws,
    // FInit runs for 1 and then 0, not for 2 itself.
    while (started-- > 0)
      if (table.UnitInfo[started].FInit != nullptr) table.UnitInfo[started].FInit();
    throw;
  }
}

void FinalizeModules(const TPackageInfoTable& table) {
  for (int i = table.UnitCount; i-- > 0;)
    if (table.UnitInfo[i].FInit != nullptr) table.UnitInfo[i].FInit();
}

// Builds the Itanium C++ ABI name, in which a length precedes each part: "Grid" in "Pack" gives
// "_ZN4Grid4Pack8RegisterEv".
std::string RegisterSymbol(std::string_view module, std::string_view package) {
  return "_ZN" + std::to_string(module.size()) + std::string(module) +
         std::to_string(package.size()) + std::string(package) + "8RegisterEv";
}

TModuleHandle LoadPackage(const std::string& path) {
  if (!os::IsAbsolutePath(path))
    throw EPackageError("cannot load package '" + path + "': the path must be absolute");
  os::LibraryHandle handle = nullptr;
  try {
    handle = os::OpenLibrary(path);
  } catch (const os::EOsError& e) {
    throw EPackageError("cannot load package " + path + ": " + e.Reason());
  }
  LibraryGuard guard(handle);

  auto initialize = Symbol<void (*)()>(handle, "Initialize");
  auto finalize = Symbol<void (*)()>(handle, "Finalize");
  auto table = Symbol<const TPackageInfoTable* (*)()>(handle, "GetPackageInfoTable");
  if (initialize == nullptr || finalize == nullptr || table == nullptr)
    throw EPackageError(path +
                        " is not a component package: it does not export Initialize, Finalize "
                        "and GetPackageInfoTable");
  // An address inside the library yields its base, the key under which its own record is looked up
  // in the module list.
  const std::optional<os::LoadedImage> where =
      os::ImageContaining(reinterpret_cast<const void*>(initialize));
  if (!where)
    throw EPackageError(path + " is not a component package: its routines lie in no library");
  const TLibModule* module = FindModule(where->base);
  if (module == nullptr)
    throw EPackageError(path + " is not a component package: it did not register as a module");

  for (LoadedPackage& p : Loaded()) {
    if (p.handle != handle) continue;
    // Runs before the count goes up: if it throws, the guard closes this extra open and the count
    // of earlier loads stays as it was.
    initialize();
    ++p.loads;
    guard.Release();
    return handle;
  }
  // Name and duplicate are checked before `initialize`, so a package refused for either has not
  // had its start routine run.
  const std::string name = InfoOf(*module, path).PackageName();
  if (name.empty()) throw EPackageError(path + " names no package module");
  for (const LoadedPackage& p : Loaded())
    if (SameText(p.name, name))
      throw EPackageError("cannot load package " + path + ": package " + p.name +
                          " is loaded already from " + p.path);
  initialize();
  Loaded().push_back({handle, name, path, module, finalize, 1});
  guard.Release();
  return handle;
}

void UnloadPackage(TModuleHandle package) {
  LoadedPackage& p = Find(package);
  // Classes go at the last load and before `finalize`, while the library's code is still mapped
  // and p.name still exists.
  if (p.loads == 1) UnregisterPackageClasses(p.name);
  p.finalize();
  // p dangles once the entry is erased, so the steps after it use the handle.
  if (--p.loads == 0)
    std::erase_if(Loaded(), [package](const LoadedPackage& e) { return e.handle == package; });
  try {
    os::CloseLibrary(package);
  } catch (const os::EOsError& e) {
    throw EPackageError("cannot unload package: " + e.Reason());
  }
}

void InstallPackage(TModuleHandle package) {
  const LoadedPackage& p = Find(package);
  const TPackageInfo info = InfoOf(*p.module, p.path);
  SetInstallingPackage(p.name);
  try {
    for (const TPackageUnit& unit : info.Contains) {
      // The main unit stands for the package itself, and a name that is no identifier cannot be
      // part of the symbol built next.
      if ((unit.Flags & ufMainUnit) || !IsIdentifier(unit.Name)) continue;
      const std::string symbol = RegisterSymbol(unit.Name, p.name);
      if (auto reg = Symbol<void (*)()>(package, symbol.c_str())) reg();
    }
  } catch (...) {
    // Cleared on failure too, or later registrations would be counted to this package.
    // Registrations made before the exception are not undone here.
    SetInstallingPackage("");
    throw;
  }
  SetInstallingPackage("");
}

TPackage::~TPackage() {
  // Null after a move: the load then belongs to the other object.
  if (handle_ == nullptr) return;
  try {
    UnloadPackage(handle_);
  } catch (const Exception& e) {
    // A destructor cannot raise; the user still learns of it.
    MessageDlg(e.what(), TMsgDlgType::mtWarning, mbOK, 0);
  }
}

const TLibModule& PackageModule(TModuleHandle package) {
  return *Find(package).module;
}

TPackageInfo GetPackageInfo(TModuleHandle package) {
  const LoadedPackage& p = Find(package);
  return InfoOf(*p.module, p.path);
}

const std::string& PackageName(TModuleHandle package) {
  return Find(package).name;
}

const std::string& PackagePath(TModuleHandle package) {
  return Find(package).path;
}

}  // namespace vorn
