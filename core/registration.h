// What a processor module registers: its class entry with the published properties a host sets
// by name (the file-name property, DataTableName, FirstText, SecondText).
#pragma once

#include <memory>
#include <string>

#include "platform/classes.h"
#include "platform/db/data_set.h"
#include "platform/exceptions.h"

namespace vorn::core {

inline constexpr const char* kPalettePage = "Game Controls";

// P needs a constructor taking the owner, a DataTableName pointer, FirstText and SecondText that
// can be dereferenced, and both Process methods. The file name comes as a member pointer, so
// classes that name that field differently share this code. The accessors cast without a check:
// use an entry only on objects of its own P.
template <class P>
TComponentClass ProcessorClass(const char* class_name, const char* unit_name,
                               const char* file_property, std::string P::*file_name) {
  TComponentClass c;
  c.ClassName = class_name;
  c.UnitName = unit_name;
  // With an owner, the owner destroys the processor; without one, the caller does.
  c.Create = [](TComponent* owner) -> TComponent* { return std::make_unique<P>(owner).release(); };

  TPropertyInfo file;
  file.Name = file_property;
  file.Kind = TPropertyKind::String;
  file.GetString = [file_name](TComponent& o) { return static_cast<P&>(o).*file_name; };
  file.SetString = [file_name](TComponent& o, const std::string& v) {
    static_cast<P&>(o).*file_name = v;
  };
  c.Properties.push_back(std::move(file));

  TPropertyInfo table;
  table.Name = "DataTableName";
  table.Kind = TPropertyKind::Component;
  table.GetComponent = [](TComponent& o) -> TComponent* {
    return static_cast<P&>(o).DataTableName;
  };
  table.SetComponent = [](TComponent& o, TComponent* t) {
    // The cast yields null both for a null component and for one of another type, so `t` is tested
    // as well: null unbinds the table, while a wrong type throws before the old binding is
    // touched.
    auto* ds = dynamic_cast<TDataSet*>(t);
    if (t != nullptr && ds == nullptr)
      throw EDatabaseError("DataTableName must be a table or another data set");
    static_cast<P&>(o).DataTableName = ds;
  };
  c.Properties.push_back(std::move(table));

  TPropertyInfo first;
  first.Name = "FirstText";
  first.Kind = TPropertyKind::Lines;
  // Hands out the processor's own list, so a host's edits reach it directly and no setter is
  // needed.
  first.GetLines = [](TComponent& o) -> TStringList& { return *static_cast<P&>(o).FirstText; };
  c.Properties.push_back(std::move(first));

  TPropertyInfo second;
  second.Name = "SecondText";
  second.Kind = TPropertyKind::Lines;
  second.GetLines = [](TComponent& o) -> TStringList& { return *static_cast<P&>(o).SecondText; };
  c.Properties.push_back(std::move(second));

  c.Methods.push_back(
      {"ProcessTextFile", [](TComponent& o) { static_cast<P&>(o).ProcessTextFile(); }});
  c.Methods.push_back(
      {"ProcessDataBase", [](TComponent& o) { static_cast<P&>(o).ProcessDataBase(); }});
  return c;
}

}  // namespace vorn::core
