// The package loader and the two built packages, loaded into this process as a host would.
#include "platform/packages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/StrBuildProcessor.h"
#include "platform/classes.h"
#include "platform/exceptions.h"
#include "platform/os/library.h"
#include "platform/os/process.h"
#include "tests/test_support.h"

namespace {

using vorn::test::CrLf;
using vorn::test::KindTable;
using vorn::test::MessageLog;
using vorn::test::ReadFile;
using vorn::test::ScratchDir;
using vorn::test::WriteFile;

// A library's file name on this system: NAME.so, NAME.dll.
std::string LibraryName(const std::string& name) {
  return name + vorn::os::LibrarySuffix();
}

// VORN_PACKAGE_DIR comes from the build. The result goes to LoadPackage, which refuses a relative
// path, so the folder has to be absolute.
std::string PackageFile(const std::string& name) {
  return std::string(VORN_PACKAGE_DIR) + "/" + LibraryName(name);
}

struct ModuleVariable {
  const char* module;
  const char* name;
};

// What a built package is expected to hold. The tests compare each list with what the loaded
// library reports, and the order matters for modules and contains. The number of classes also
// serves as the expected number of palette entries and of bitmaps.
struct PackageSpec {
  const char* name;
  std::vector<const char*> modules;  // in module-table order
  // Each entry must be a std::string variable, because the unload test casts the symbol's address
  // to std::string* and writes through it.
  std::vector<ModuleVariable> strings;
  std::vector<const char*> contains;  // stored order of the package information
  std::vector<const char*> classes;
};

// The contains list starts with the package name and then runs through the modules backwards, with
// SysInit after the first of them. A module added to one list therefore has to go into the other
// at the mirrored place. kSecond follows the same pattern.
const PackageSpec kFirst{
    "VornComponents",
    {"HarvestDataProcessor", "ProdDatProcessor", "StrBuildProcessor", "TechDatProcessor",
     "DamageProcessor", "STCRCProcessor", "TargetProcessor", "UnitProcessor"},
    {{"HarvestDataProcessor", "value"},
     {"HarvestDataProcessor", "HexType"},
     {"ProdDatProcessor", "value"},
     {"StrBuildProcessor", "value"},
     {"TechDatProcessor", "value"},
     {"TechDatProcessor", "Extra"},
     {"DamageProcessor", "value"},
     {"STCRCProcessor", "value"},
     {"TargetProcessor", "value"},
     {"UnitProcessor", "value"}},
    {"VornComponents", "UnitProcessor", "SysInit", "TargetProcessor", "STCRCProcessor",
     "DamageProcessor", "TechDatProcessor", "StrBuildProcessor", "ProdDatProcessor",
     "HarvestDataProcessor"},
    {"THarvestDataProcessor", "TProdDatProcessor", "TStrBuildProcessor", "TTechDatProcessor",
     "TDamageProcessor", "TSTCRCProcessor", "TTargetProcessor", "TUnitProcessor"}};

const PackageSpec kSecond{
    "VornDATComponents",
    {"StrBuildProcessor", "UnitProcessor", "TechDatProcessor"},
    {{"StrBuildProcessor", "value"},
     {"UnitProcessor", "value"},
     {"TechDatProcessor", "value"},
     {"TechDatProcessor", "Extra"}},
    {"VornDATComponents", "TechDatProcessor", "SysInit", "UnitProcessor", "StrBuildProcessor"},
    {"TStrBuildProcessor", "TUnitProcessor", "TTechDatProcessor"}};

// The exported name of Module::Package::name.
std::string Qualified(std::string_view module, std::string_view package, std::string_view name) {
  // Itanium C++ name mangling writes each part of a name as its length followed by its text, so
  // "value" becomes "5value" and "StrBuildProcessor" becomes "17StrBuildProcessor".
  auto part = [](std::string_view s) { return std::to_string(s.size()) + std::string(s); };
  // The nested name opened by "_ZN" is left unclosed here. The callers append the closing "E"
  // together with what a variable or a function needs.
  return "_ZN" + part(module) + part(package) + part(name);
}
std::string StringVariable(const ModuleVariable& v, std::string_view package) {
  // libstdc++ marks variables of its newer std::string type with the ABI tag "cxx11", which stands
  // before the closing "E". The value of StrBuildProcessor in VornComponents is thus
  // _ZN17StrBuildProcessor14VornComponents5valueB5cxx11E.
  return Qualified(v.module, package, v.name) + "B5cxx11E";
}
std::string Routine(std::string_view module, std::string_view package, std::string_view name) {
  // "E" closes the nested name and "v" stands for an empty parameter list, so this fits only
  // routines that take no arguments, for example
  // _ZN17StrBuildProcessor14VornComponents8RegisterEv.
  return Qualified(module, package, name) + "Ev";
}

void* Symbol(void* library, const std::string& name) {
  void* p = vorn::os::LibrarySymbol(library, name.c_str());
  // A missing symbol is recorded under its name and null still goes back to the caller, since a
  // fatal gtest assertion cannot be used in a function that returns a value.
  EXPECT_NE(p, nullptr) << name;
  return p;
}

bool Mapped(const std::string& path) {
  return vorn::os::LibraryIsLoaded(path);
}

// Counts the palette entries that match both the package and the page. Entries appear with
// InstallPackage and are expected to be gone after the last UnloadPackage.
int PaletteCount(std::string_view package, std::string_view page) {
  int n = 0;
  for (const vorn::TPaletteEntry& e : vorn::PaletteEntries())
    if (e.Package == package && e.Page == page) ++n;
  return n;
}

TEST(Packages, EveryUnloadReleasesTheModuleStrings) {
  for (const PackageSpec* pkg : {&kFirst, &kSecond}) {
    SCOPED_TRACE(pkg->name);
    const std::string path = PackageFile(pkg->name);
    // The test can only show that the library leaves the process at the end if nothing holds it at
    // the start, so a package left loaded by an earlier test stops this one here.
    ASSERT_FALSE(Mapped(path));
    // Keeps the library mapped between the unloads, so that its variables can be looked at.
    void* pin = vorn::os::OpenLibrary(path);
    // These addresses point into the library's own data. They stay good across both rounds because
    // of the pin, and must not be used after CloseLibrary below.
    std::vector<std::string*> strings;
    for (const ModuleVariable& v : pkg->strings)
      strings.push_back(static_cast<std::string*>(Symbol(pin, StringVariable(v, pkg->name))));

    // The second round shows that the modules can be started again in a library that was stopped
    // but never left the process.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      const vorn::TModuleHandle h = vorn::LoadPackage(path);
      vorn::InstallPackage(h);
      EXPECT_EQ(PaletteCount(pkg->name, "Game Controls"), static_cast<int>(pkg->classes.size()));
      // A thousand characters do not fit into the string object itself, so each variable now owns
      // heap memory whose release can be seen in its capacity.
      for (std::string* s : strings) *s = std::string(1000, 'x');

      // A second load keeps the modules started until the last unload.
      ASSERT_EQ(vorn::LoadPackage(path), h);
      // Two loads are open, so this unload only takes back the second one: the strings keep their
      // 1000 characters and the classes stay registered.
      vorn::UnloadPackage(h);
      for (std::string* s : strings) EXPECT_EQ(s->size(), 1000u);
      EXPECT_NE(vorn::FindComponentClass(pkg->name, pkg->classes[0]), nullptr);

      // This matches the first load, and so it is the one that runs the modules' finalization and
      // removes the palette entries.
      vorn::UnloadPackage(h);
      for (std::string* s : strings) {
        EXPECT_TRUE(s->empty());
        // An empty string may still hold its old buffer, so size alone proves nothing. Only the
        // capacity of a freshly made string shows that the heap memory is gone.
        EXPECT_EQ(s->capacity(), std::string().capacity()) << "the memory was not given back";
      }
      EXPECT_EQ(PaletteCount(pkg->name, "Game Controls"), 0);
    }
    // The pin is the last hold on the library, so the mapping must end here, not at the unloads
    // above.
    vorn::os::CloseLibrary(pin);
    EXPECT_FALSE(Mapped(path));
    EXPECT_EQ(vorn::LibModuleList(), nullptr);
  }
}

TEST(Packages, ModuleTablesEndWithTheProcessorModulesInTheirOrder) {
  for (const PackageSpec* pkg : {&kFirst, &kSecond}) {
    SCOPED_TRACE(pkg->name);
    const vorn::TPackage package(PackageFile(pkg->name));
    auto get = reinterpret_cast<const vorn::TPackageInfoTable* (*)()>(
        Symbol(package.Handle(), "GetPackageInfoTable"));
    ASSERT_NE(get, nullptr);
    const vorn::TPackageInfoTable& table = *get();
    const int own = static_cast<int>(pkg->modules.size());
    // Strictly greater, because at least one framework entry must come before the package's own.
    // It also keeps the index of the first own entry from going negative.
    ASSERT_GT(table.UnitCount, own);
    // The own modules fill the end of the table: with 3 own modules in a table of 10, the
    // framework has entries 0 to 6 and the package entries 7 to 9.
    const int first = table.UnitCount - own;
    // The framework's modules come first and start with the framework library itself.
    for (int i = 0; i < first; ++i) {
      EXPECT_EQ(table.UnitInfo[i].Init, nullptr);
      EXPECT_EQ(table.UnitInfo[i].FInit, nullptr);
    }
    for (int k = 0; k < own; ++k) {
      const char* m = pkg->modules[static_cast<size_t>(k)];
      // Comparing the table's pointer with the address exported under the module's name proves
      // both that the entry belongs to this module and that it stands at the right place.
      EXPECT_EQ(reinterpret_cast<void*>(table.UnitInfo[first + k].Init),
                Symbol(package.Handle(), Routine(m, pkg->name, "Initialization")))
          << m;
      EXPECT_EQ(reinterpret_cast<void*>(table.UnitInfo[first + k].FInit),
                Symbol(package.Handle(), Routine(m, pkg->name, "Finalization")))
          << m;
      // Register has no place in the table entry compared above, so only its export is checked.
      EXPECT_NE(
          vorn::os::LibrarySymbol(package.Handle(), Routine(m, pkg->name, "Register").c_str()),
          nullptr);
    }
  }
}

TEST(Packages, CarryTheirPackageInformationVersionDescriptionAndBitmaps) {
  struct Expected {
    const PackageSpec* pkg;
    const char* file_version;
    const char* description;  // nullptr: none
  };
  for (const Expected& x :
       {Expected{&kFirst, "1.0.0.0", nullptr},
        Expected{&kSecond, "1.0.0.2", "Components to Parse & Save Vorn DAT files"}}) {
    SCOPED_TRACE(x.pkg->name);
    const vorn::TPackage package(PackageFile(x.pkg->name));
    EXPECT_EQ(package.Name(), x.pkg->name);
    EXPECT_EQ(package.Module().ResInstance, nullptr) << "no language module lies beside it";

    const vorn::TPackageInfo info = vorn::GetPackageInfo(package.Handle());
    EXPECT_EQ(info.Requires, (std::vector<std::string>{"vcl40", "VCLDB40"}));
    // With neither flag set, the package is meant for design time and run time alike.
    EXPECT_EQ(info.Flags & (vorn::pfDesignOnly | vorn::pfRunOnly), 0u);
    std::vector<std::string> contains;
    for (const vorn::TPackageUnit& u : info.Contains) contains.push_back(u.Name);
    EXPECT_EQ(contains, std::vector<std::string>(x.pkg->contains.begin(), x.pkg->contains.end()));
    EXPECT_EQ(info.PackageName(), x.pkg->name);

    const vorn::TResource* v = vorn::FindResource(package.Module(), vorn::kRtVersion, "1");
    ASSERT_NE(v, nullptr);
    const vorn::TVersionInfo version = vorn::DecodeVersionInfo(v->Data);
    EXPECT_EQ(vorn::VersionText(version.FileVersion), x.file_version);
    EXPECT_EQ(vorn::VersionText(version.ProductVersion), "1.0.0.0");
    // The file and product versions are the only strings with a value. Any other key the resource
    // carries must be there with an empty one.
    for (const auto& [key, value] : version.Strings) {
      if (key == "FileVersion")
        EXPECT_EQ(value, x.file_version);
      else if (key == "ProductVersion")
        EXPECT_EQ(value, "1.0.0.0");
      else
        EXPECT_EQ(value, "") << key;
    }

    const vorn::TResource* d =
        vorn::FindResource(package.Module(), vorn::kRtRcData, vorn::kDescriptionResource);
    // A package without a description has no such resource at all, rather than an empty one.
    if (x.description == nullptr) {
      EXPECT_EQ(d, nullptr);
    } else {
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(vorn::Utf8Text(d->Data), x.description);
      // Two bytes for each character and nothing more, so there is neither a byte order mark nor a
      // terminating zero: the 41 characters of the second package's text take 82 bytes. This holds
      // because the text is plain ASCII.
      EXPECT_EQ(d->Data.size(), 2 * std::string(x.description).size());  // UTF-16
    }

    int bitmaps = 0;
    for (const vorn::TResource& r : package.Module().Resources->Items())
      if (r.Type == vorn::kRtBitmap) ++bitmaps;
    EXPECT_EQ(bitmaps, static_cast<int>(x.pkg->classes.size()));
    // The name is taken as a std::string copy so that it can be changed in place. Bitmaps are
    // stored under the class name in capitals, as TUNITPROCESSOR for TUnitProcessor.
    for (std::string name : x.pkg->classes) {
      // The cast to unsigned char is needed because toupper is undefined for negative values,
      // which a plain char may have.
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const vorn::TResource* b = vorn::FindResource(package.Module(), vorn::kRtBitmap, name);
      ASSERT_NE(b, nullptr) << name;
      EXPECT_EQ(b->Name, name);
      const vorn::TBitmapHeader h = vorn::DecodeBitmapHeader(b->Data);
      EXPECT_EQ(h.Width, 24);
      EXPECT_EQ(h.Height, 24);
      EXPECT_EQ(h.BitCount, 4);
      // The bottom-left pixel is the background the palette shows as transparent.
      EXPECT_EQ(vorn::BitmapPixel(b->Data, 0, 23), 7) << name;
      std::set<int> colours;
      for (int y = 0; y < 24; ++y)
        for (int px = 0; px < 24; ++px) colours.insert(vorn::BitmapPixel(b->Data, px, y));
      // A bitmap of the background colour alone would pass the checks above; four different
      // colours show that there is a picture on it.
      EXPECT_GE(colours.size(), 4u) << name << " is not drawn";
    }
  }
}

// A record cut off after the eleventh of its twelve numbers, without the closing quote. Each test
// appends the last number, right-aligned to six characters like the others, and the quote, so that
// this one field tells the packages apart or carries a bad value.
const char* const kDepot =
    R"(   "name" "Depot"        "stats" "     1    20   300     4     0     0     5    60     7     8     9)";

// Both packages in one process: each registers its own classes, and each class uses its own
// package's module variables and writes the same text.
TEST(Packages, BothPackagesLiveSideBySide) {
  ScratchDir dir;
  MessageLog log;
  const vorn::TPackage first(PackageFile("VornComponents"));
  const vorn::TPackage second(PackageFile("VornDATComponents"));
  first.Install();
  second.Install();
  EXPECT_EQ(PaletteCount("VornComponents", "Game Controls"), 8);
  EXPECT_EQ(PaletteCount("VornDATComponents", "Game Controls"), 3);
  // 8 and 3 make 11, so nothing but these two packages has entries in the palette.
  EXPECT_EQ(vorn::PaletteEntries().size(), 11u);

  KindTable a("VornComponents", "strbuild", ":memory:");
  KindTable b("VornDATComponents", "strbuild", ":memory:");
  // The two rows differ only in their last number, 111 here and 222 below, which then shows up in
  // the files and in the module variables. This table also has a leading number column that
  // strbuild_dat lacks.
  a.Exec("INSERT INTO strbuild VALUES (0, 'Depot', 1, 20, 300, 4, 0, 0, 5, 60, 7, 8, 9, 111)");
  b.Exec("INSERT INTO strbuild_dat VALUES ('Depot', 1, 20, 300, 4, 0, 0, 5, 60, 7, 8, 9, 222)");

  struct Run {
    const char* package;
    vorn::TTable* table;
    const char* file;
  };
  for (const Run& r : {Run{"VornComponents", a.table.get(), "a.dat"},
                       Run{"VornDATComponents", b.table.get(), "b.dat"}}) {
    // Both packages register a class of this name, so the lookup needs the package name to tell
    // them apart.
    const vorn::TComponentClass* cls = vorn::FindComponentClass(r.package, "TStrBuildProcessor");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->UnitName, "StrBuildProcessor");
    // Created without an owner, so the unique_ptr deletes it. That has to happen while the package
    // is still loaded, since the object's code lives there; here it goes at the end of each pass,
    // well before first and second.
    std::unique_ptr<vorn::TComponent> proc(cls->Create(nullptr));
    cls->FindProperty("StrBuildFileName")->SetString(*proc, dir.Path(r.file));
    cls->FindProperty("DataTableName")->SetComponent(*proc, r.table);
    cls->FindMethod("ProcessDataBase")->Invoke(*proc);
  }
  EXPECT_EQ(ReadFile(dir.Path("a.dat")), CrLf({"{", std::string(kDepot) + "   111\"", "}"}));
  EXPECT_EQ(ReadFile(dir.Path("b.dat")), CrLf({"{", std::string(kDepot) + "   222\"", "}"}));

  // Each package's class left its last value in its own package's variable; this executable's
  // copy of the first package's module is untouched.
  const std::string var = StringVariable({"StrBuildProcessor", "value"}, "VornComponents");
  EXPECT_EQ(*static_cast<std::string*>(Symbol(first.Handle(), var)), "111");
  const std::string var2 = StringVariable({"StrBuildProcessor", "value"}, "VornDATComponents");
  EXPECT_EQ(*static_cast<std::string*>(Symbol(second.Handle(), var2)), "222");
  EXPECT_EQ(StrBuildProcessor::VornComponents::value, "");
  // Looked up directly and not through Symbol, which would record a failure for the null that is
  // expected here.
  EXPECT_EQ(vorn::os::LibrarySymbol(first.Handle(), var2.c_str()), nullptr);

  // An error raised inside a package reaches the host as the framework's own exception.
  WriteFile(dir.Path("bad.dat"), CrLf({"/ h", "{", std::string(kDepot) + "     x\"", "}"}));
  const vorn::TComponentClass* cls =
      vorn::FindComponentClass("VornDATComponents", "TStrBuildProcessor");
  std::unique_ptr<vorn::TComponent> proc(cls->Create(nullptr));
  cls->FindProperty("StrBuildFileName")->SetString(*proc, dir.Path("bad.dat"));
  cls->FindProperty("DataTableName")->SetComponent(*proc, b.table.get());
  try {
    cls->FindMethod("ProcessTextFile")->Invoke(*proc);
    FAIL() << "no error";
  } catch (const vorn::EConvertError& e) {
    EXPECT_EQ(e.Describe(), dir.Path("bad.dat") + ":3: 'x' is not a valid integer value");
  }
  // Still the one row inserted above: the failed import added none.
  EXPECT_EQ(b.Rows().size(), 1u);
}

TEST(Packages, ResourcesComeFromALanguageModuleBesideThePackage) {
  ScratchDir dir;
  // The package is copied so that a language module can be laid beside it without touching the
  // build folder, where the other tests expect none.
  const std::string copy = dir.Path(LibraryName("VornDATComponents"));
  std::filesystem::copy_file(PackageFile("VornDATComponents"), copy);
  std::string rows;
  // 24 rows of 24 pixels, one hexadecimal digit each. Every row takes 25 characters with its line
  // end, which the damaged module below relies on.
  for (int i = 0; i < 24; ++i) rows += "CCCCCCCCCCCCCCCCCCCCCCCC\n";
  WriteFile(dir.Path("VornDATComponents.de.res"),
            "vorn-resources 1\npackage VornDATComponents\n"
            "description Komponenten zum Lesen und Speichern\nbitmap TUNITPROCESSOR\n" +
                rows);
  {
    // The full locale has no module, the bare language has.
    const vorn::test::ScopedEnv lang("LC_ALL", "de_AT.UTF-8@euro");
    const vorn::TPackage package(copy);
    const vorn::TLibModule& m = package.Module();
    ASSERT_NE(m.ResInstance, nullptr);
    EXPECT_EQ(vorn::ResourceModuleFile(*m.ResInstance), dir.Path("VornDATComponents.de.res"));
    const vorn::TResource* d = vorn::FindResource(m, vorn::kRtRcData, vorn::kDescriptionResource);
    EXPECT_EQ(vorn::Utf8Text(d->Data), "Komponenten zum Lesen und Speichern");
    // The pixel is 0xC, the digit the language module's rows are filled with, while the package's
    // own bitmap has 7 at this place.
    EXPECT_EQ(
        vorn::BitmapPixel(vorn::FindResource(m, vorn::kRtBitmap, "TUNITPROCESSOR")->Data, 0, 23),
        0xC);
    // What the module does not carry still comes from the package.
    EXPECT_EQ(vorn::BitmapPixel(vorn::FindResource(m, vorn::kRtBitmap, "TSTRBUILDPROCESSOR")->Data,
                                0, 23),
              7);
    EXPECT_NE(vorn::FindResource(m, vorn::kRtRcData, vorn::kPackageInfoResource), nullptr);
  }
  // The copy has to be out of the process here, so that each load below is a fresh one that looks
  // for a language module again.
  EXPECT_FALSE(Mapped(copy));

  // No module for the language, a language that is no plain name, no language: own resources.
  for (const char* lang : {"fr_FR", "de/x", "C"}) {
    SCOPED_TRACE(lang);
    const vorn::test::ScopedEnv guard("LC_ALL", lang);
    const vorn::TPackage package(copy);
    EXPECT_EQ(package.Module().ResInstance, nullptr);
  }

  // A damaged module is ignored with a warning that names it and its line.
  WriteFile(
      dir.Path("VornDATComponents.de.res"),
      "vorn-resources 1\npackage VornDATComponents\nbitmap TUNITPROCESSOR\n" + rows.substr(25));
  // The log has to exist before the package is loaded, because the warning is given during the
  // load.
  MessageLog log;
  const vorn::test::ScopedEnv lang("LC_ALL", "de");
  const vorn::TPackage package(copy);
  EXPECT_EQ(package.Module().ResInstance, nullptr);
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].text, dir.Path("VornDATComponents.de.res") +
                                     ":27: the bitmap ends after 23 of 24 rows; the package uses "
                                     "its own resources");
  EXPECT_EQ(log.entries[0].kind, vorn::TMsgDlgType::mtWarning);
  const vorn::TResource* d =
      vorn::FindResource(package.Module(), vorn::kRtRcData, vorn::kDescriptionResource);
  // The damaged file is dropped as a whole, so the description is the package's own again.
  EXPECT_EQ(vorn::Utf8Text(d->Data), "Components to Parse & Save Vorn DAT files");
}

TEST(Packages, LoadingRefusesWhatIsNoPackageAndNamesIt) {
  ScratchDir dir;
  WriteFile(dir.Path(LibraryName("text")), "not a library\n");
  const std::string platform = VORN_PLATFORM_FILE;
  const std::string relative = LibraryName("VornComponents");
  struct Case {
    std::string path;
    // Only the beginning of the message is compared, because in some cases the system's own reason
    // follows, and its wording differs between systems.
    std::string error_start;
  };
  const Case cases[] = {
      {relative, "cannot load package '" + relative + "': the path must be absolute"},
      {dir.Path(LibraryName("missing")),
       "cannot load package " + dir.Path(LibraryName("missing")) + ": "},
      {dir.Path(LibraryName("text")),
       "cannot load package " + dir.Path(LibraryName("text")) + ": "},
      {VORN_DECOY, std::string(VORN_DECOY) +
                       " is not a component package: it does not export Initialize, "
                       "Finalize and GetPackageInfoTable"},
      {platform, platform + " is not a component package"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      vorn::LoadPackage(c.path);
      FAIL() << "no error";
    } catch (const vorn::EPackageError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.substr(0, c.error_start.size()), c.error_start) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos);
    }
  }
  // Its exports can only be looked at once it is open, so this checks that the refusal also closed
  // it again.
  EXPECT_FALSE(Mapped(VORN_DECOY));

  // A second file of a loaded package's name is refused, and leaves nothing behind.
  const vorn::TPackage original(PackageFile("VornComponents"));
  const std::string copy = dir.Path(LibraryName("VornComponents"));
  std::filesystem::copy_file(PackageFile("VornComponents"), copy);
  try {
    vorn::LoadPackage(copy);
    FAIL() << "no error";
  } catch (const vorn::EPackageError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot load package " + copy +
                                         ": package VornComponents is loaded already from " +
                                         PackageFile("VornComponents"));
  }
  EXPECT_FALSE(Mapped(copy));
  ASSERT_NE(vorn::LibModuleList(), nullptr);
  // A first entry without a next one means that the original is the only package in the list; the
  // refused copy left no entry.
  EXPECT_EQ(vorn::LibModuleList()->Next, nullptr);
}

// Shared record of the routines below, in the order they ran. It has to be cleared between two
// checks in the same test.
std::vector<std::string> calls;
void StartA() {
  calls.push_back("start A");
}
void StopA() {
  calls.push_back("stop A");
}
void StartB() {
  calls.push_back("start B");
}
void StopB() {
  calls.push_back("stop B");
}
// Throws before it records anything, so a failed start leaves no trace of its own in calls.
void StartBroken() {
  throw vorn::EPackageError("broken");
}

TEST(Packages, ModuleRoutinesRunInOrderAndAFailedStartStopsWhatStarted) {
  const vorn::TPackageUnitEntry units[] = {
      {&StartA, &StopA}, {nullptr, nullptr}, {&StartB, &StopB}, {&StartBroken, &StopB}};
  // The count of 3 leaves the broken fourth entry out, so the same array serves both tables.
  const vorn::TPackageInfoTable good{3, units};
  vorn::InitializeModules(good);
  vorn::FinalizeModules(good);
  // Modules stop in the reverse order of their start, and the entry with null routines is passed
  // over both ways.
  EXPECT_EQ(calls, (std::vector<std::string>{"start A", "start B", "stop B", "stop A"}));
  calls.clear();
  const vorn::TPackageInfoTable broken{4, units};
  EXPECT_THROW(vorn::InitializeModules(broken), vorn::EPackageError);
  // "stop B" appears once although the broken entry names StopB too: a module whose start failed
  // is not stopped itself, only those started before it, last one first.
  EXPECT_EQ(calls, (std::vector<std::string>{"start A", "start B", "stop B", "stop A"}));
}

}  // namespace
