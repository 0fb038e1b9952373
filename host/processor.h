// A processor as the host drives it: created from the palette by package and class name, bound
// to a DAT path and a data set through its published properties, its commands invoked by name.
#pragma once

#include <memory>
#include <string>

#include "platform/classes.h"
#include "platform/component.h"
#include "platform/string_list.h"

namespace vorn {
class TDataSet;
}

namespace vorn::host {

// Which processor serves a kind: its package, class and file-name property.
struct ProcessorClass {
  std::string package;
  std::string class_name;
  std::string file_property;
};

// What the code of the class is: the files of the host and of the package that defines the class,
// by path, size and modification time. Changes whenever either is rebuilt or replaced; raises
// HostError when the package has not registered the class.
std::string CodeIdentity(const ProcessorClass& cls);

// Owns the processor instance. The data set is borrowed and must outlive every command; the
// packages must stay installed while the object lives. Not copyable.
class HostedProcessor {
 public:
  // Raises HostError when the package has not registered the class.
  HostedProcessor(const ProcessorClass& cls, const std::string& dat, TDataSet* data_set);
  ~HostedProcessor();
  HostedProcessor(const HostedProcessor&) = delete;
  HostedProcessor& operator=(const HostedProcessor&) = delete;

  TStringList& FirstText();
  TStringList& SecondText();
  void ProcessTextFile();  // import: DAT file -> data set
  void ProcessDataBase();  // export: data set -> DAT file

 private:
  const TPropertyInfo& Property(const std::string& name) const;
  void Invoke(const char* method);

  const TComponentClass* cls_;
  std::unique_ptr<TComponent> instance_;
};

}  // namespace vorn::host
