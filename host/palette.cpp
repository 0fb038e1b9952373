// vorn palette and vorn schema: what the packages put on the palette, and the table an import
// creates.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "host/commands.h"
#include "host/errors.h"
#include "host/file_options.h"
#include "host/kinds.h"
#include "platform/classes.h"
#include "platform/os/path.h"
#include "platform/packages.h"
#include "platform/resources.h"

namespace vorn::host {

namespace {

// Takes the first String property in the class's order for the file name, so a string property
// listed before it would be shown instead.
std::string FileNameProperty(const TComponentClass& cls) {
  for (const TPropertyInfo& p : cls.Properties)
    if (p.Kind == TPropertyKind::String) return p.Name;
  return "";
}

std::string Description(const TLibModule& module) {
  const TResource* r = FindResource(module, kRtRcData, kDescriptionResource);
  return r == nullptr ? "(none)" : Utf8Text(r->Data);
}

std::string Versions(const TLibModule& module) {
  const TResource* r = FindResource(module, kRtVersion, kVersionResource);
  if (r == nullptr) return "no version";
  const TVersionInfo v = DecodeVersionInfo(r->Data);
  return "version " + VersionText(v.FileVersion) + ", product version " +
         VersionText(v.ProductVersion);
}

std::string UpperCase(std::string s) {
  // Changes ASCII letters only, whatever the locale.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Cleared first, since a stream need not set errno and an older value would otherwise be
  // reported as the cause.
  errno = 0;
  std::ofstream out(os::FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  // One test is enough for opening, writing and closing, as the stream keeps its failure state. It
  // must follow close, which flushes the buffer and may be the first to meet a full disk.
  if (!out)
    throw EInOutError("cannot write " + path +
                      (errno != 0 ? ": " + std::string(std::strerror(errno)) : ""));
}

// The folder the icons go into, made when missing; a HostError naming it and why when it cannot
// be, rather than the library's own text.
void MakeIconFolder(const std::string& icons) {
  std::error_code ec;
  // The return value is false for a folder that already exists, so ec and the folder test decide
  // instead.
  std::filesystem::create_directories(icons, ec);
  if (ec || !std::filesystem::is_directory(icons))
    throw HostError(ErrorClass::kFailed,
                    "cannot write the icons into '" + icons +
                        "': " + (ec ? ec.message() : std::string("it is no folder")) +
                        "; name a folder that you may write, or one vorn may create",
                    {.reason = ec ? ec.message() : std::string("it is no folder")}, icons);
}

}  // namespace

std::string Schema(const std::string& kind, const std::string& package, const std::string& table) {
  const Kind& k = ResolveKind(package, kind);
  return k.CreateStatement(TableFor(k, table));
}

std::vector<PalettePage> Palette(const PaletteRequest& request) {
  PackageLoader& loader = LoaderOf(request);
  // Both packages must be installed before the entries are read, because installing puts their
  // components on the palette.
  loader.Need(kFirstPackage);
  loader.Need(kSecondPackage);
  // Pages keep the order in which the palette first names them, each listed once.
  std::vector<std::string> pages;
  for (const TPaletteEntry& e : PaletteEntries())
    if (std::find(pages.begin(), pages.end(), e.Page) == pages.end()) pages.push_back(e.Page);
  // Done before any page is built, so an unusable folder ends the command before an icon is
  // written.
  if (!request.icons.empty()) MakeIconFolder(request.icons);
  std::vector<PalettePage> out;
  for (const std::string& page : pages) {
    PalettePage shown{page, {}};
    for (const TPackage* package : loader.Packages()) {
      std::vector<const TComponentClass*> classes;
      for (const TPaletteEntry& e : PaletteEntries())
        if (e.Page == page && e.Package == package->Name()) classes.push_back(e.Class);
      // A package is listed under each page that holds a component of it, and left out of the
      // others.
      if (classes.empty()) continue;
      const TLibModule& module = package->Module();
      PalettePackage p;
      p.name = package->Name();
      p.versions = Versions(module);
      p.file = package->Path();
      if (module.ResInstance != nullptr) p.resources = ResourceModuleFile(*module.ResInstance);
      p.description = Description(module);
      for (const TComponentClass* cls : classes) {
        PaletteComponent c{cls->ClassName, cls->UnitName, package->Name(), FileNameProperty(*cls),
                           ""};
        if (!request.icons.empty()) {
          // The bitmap is looked up by the class name in capitals: TAbc is sought as TABC.
          const TResource* bitmap = FindResource(module, kRtBitmap, UpperCase(cls->ClassName));
          // Tested only when icons were asked for; one missing bitmap ends the command, and icons
          // written before it stay.
          if (bitmap == nullptr)
            throw HostError(ErrorClass::kFailed, cls->ClassName + " has no palette bitmap");
          // The package name in front keeps equal bitmap names from two packages from overwriting
          // each other.
          c.icon = os::Utf8Path(os::FsPath(request.icons) /
                                os::FsPath(package->Name() + "-" + bitmap->Name + ".bmp"));
          // A bitmap resource carries no file header, so its data goes through BitmapFile before
          // it is written.
          WriteBytes(c.icon, BitmapFile(bitmap->Data));
        }
        p.components.push_back(std::move(c));
      }
      shown.packages.push_back(std::move(p));
    }
    out.push_back(std::move(shown));
  }
  return out;
}

}  // namespace vorn::host
