/*
 * Keeps one process-wide list of registered component classes. The package name set before
 * registration is stamped on each new entry, and later look-ups and removal select entries by that
 * name. The list borrows its class pointers and has no locking.
 */
#include "platform/classes.h"

#include <algorithm>

namespace vorn {

namespace {
// Built on first use, so a call during another unit's static initialization still finds a
// constructed list.
std::vector<TPaletteEntry>& Palette() {
  static std::vector<TPaletteEntry> palette;
  return palette;
}
std::string& Installing() {
  static std::string package;
  return package;
}
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

const TPropertyInfo* TComponentClass::FindProperty(std::string_view name) const {
  // The result points into Properties and is valid only while that vector stays unchanged.
  for (const TPropertyInfo& p : Properties)
    if (SameText(p.Name, name)) return &p;
  return nullptr;
}

const TMethodInfo* TComponentClass::FindMethod(std::string_view name) const {
  for (const TMethodInfo& m : Methods)
    if (SameText(m.Name, name)) return &m;
  return nullptr;
}

void SetInstallingPackage(const std::string& package) {
  Installing() = package;
}

void RegisterComponents(const std::string& page,
                        std::initializer_list<const TComponentClass*> classes) {
  for (const TComponentClass* cls : classes) {
    auto& palette = Palette();
    // The page is not compared: registering the same class again under another page adds nothing,
    // and the first page stays.
    const bool known = std::any_of(palette.begin(), palette.end(), [&](const TPaletteEntry& e) {
      return e.Class == cls && e.Package == Installing();
    });
    if (!known) palette.push_back({page, Installing(), cls});
  }
}

const std::vector<TPaletteEntry>& PaletteEntries() {
  return Palette();
}

const TComponentClass* FindComponentClass(std::string_view package, std::string_view class_name) {
  for (const TPaletteEntry& e : Palette())
    if (SameText(e.Package, package) && SameText(e.Class->ClassName, class_name)) return e.Class;
  return nullptr;
}

void UnregisterPackageClasses(std::string_view package) {
  auto& palette = Palette();
  // Entries only borrow their classes, so they must go while the package is still loaded or they
  // would dangle.
  std::erase_if(palette, [&](const TPaletteEntry& e) { return SameText(e.Package, package); });
}

}  // namespace vorn
