// The component-class registry: what a package's Register routines put on the palette, and what
// a host uses to create a component by class name and set its published properties without
// knowing its header.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "platform/string_list.h"

namespace vorn {

enum class TPropertyKind { String, Component, Lines };

// One published property. Only the accessors that fit its kind are set.
struct TPropertyInfo {
  std::string Name;
  TPropertyKind Kind = TPropertyKind::String;
  std::function<std::string(TComponent&)> GetString;
  std::function<void(TComponent&, const std::string&)> SetString;
  std::function<TComponent*(TComponent&)> GetComponent;
  std::function<void(TComponent&, TComponent*)> SetComponent;
  std::function<TStringList&(TComponent&)> GetLines;
};

// A published method taking no arguments (the processors' commands).
struct TMethodInfo {
  std::string Name;
  std::function<void(TComponent&)> Invoke;
};

// A class as the palette knows it. Create makes an instance: with an owner, the owner destroys it;
// without one, the caller does.
struct TComponentClass {
  std::string ClassName;
  std::string UnitName;  // the module that declares the class
  std::function<TComponent*(TComponent* owner)> Create;
  std::vector<TPropertyInfo> Properties;
  std::vector<TMethodInfo> Methods;

  // Case-insensitive, as the framework's look-ups are; nullptr when absent.
  const TPropertyInfo* FindProperty(std::string_view name) const;
  const TMethodInfo* FindMethod(std::string_view name) const;
};

struct TPaletteEntry {
  std::string Page;
  std::string Package;  // the package whose Register routine put it there
  const TComponentClass* Class = nullptr;
};

// Puts each class on the palette page, under the package that is being installed (see
// SetInstallingPackage). A class registered twice by the same package is listed once.
void RegisterComponents(const std::string& page,
                        std::initializer_list<const TComponentClass*> classes);

// The package whose Register routines run now; the install step sets it.
void SetInstallingPackage(const std::string& package);

const std::vector<TPaletteEntry>& PaletteEntries();
// nullptr when that package registered no class of that name.
const TComponentClass* FindComponentClass(std::string_view package, std::string_view class_name);
// Removes every class a package registered; the loader calls it before the package goes away.
void UnregisterPackageClasses(std::string_view package);

bool SameText(std::string_view a, std::string_view b);

}  // namespace vorn
