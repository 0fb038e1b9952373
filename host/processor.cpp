#include "host/processor.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "host/errors.h"
#include "platform/db/data_set.h"

namespace vorn::host {

namespace {

// A file by path, size and modification time.
std::string Stamp(const std::string& path) {
  std::string out = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    out += " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
  return out;
}

// The shared library that holds the code or data at `address`.
std::string FileOfCode(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "?";
  return Stamp(info.dli_fname);
}

// The class as its package registered it; HostError when it has not.
const TComponentClass& InstalledClass(const ProcessorClass& cls) {
  const TComponentClass* found = FindComponentClass(cls.package, cls.class_name);
  if (found == nullptr)
    throw HostError(cls.class_name + " of " + cls.package + " is not installed");
  return *found;
}

}  // namespace

std::string CodeIdentity(const ProcessorClass& cls) {
  const TComponentClass* found = &InstalledClass(cls);
  // The host is linked into the program; the data sets live in the platform library, the class's
  // description in its package.
  return Stamp("/proc/self/exe") + "\n" +
         FileOfCode(reinterpret_cast<const void*>(&FindComponentClass)) + "\n" + FileOfCode(found);
}

HostedProcessor::HostedProcessor(const ProcessorClass& cls, const std::string& dat,
                                 TDataSet* data_set) {
  cls_ = &InstalledClass(cls);
  instance_.reset(cls_->Create(nullptr));
  Property(cls.file_property).SetString(*instance_, dat);
  Property("DataTableName").SetComponent(*instance_, data_set);
}

HostedProcessor::~HostedProcessor() = default;

const TPropertyInfo& HostedProcessor::Property(const std::string& name) const {
  const TPropertyInfo* p = cls_->FindProperty(name);
  if (p == nullptr) throw HostError(cls_->ClassName + " has no property " + name);
  return *p;
}

void HostedProcessor::Invoke(const char* method) {
  const TMethodInfo* m = cls_->FindMethod(method);
  if (m == nullptr) throw HostError(cls_->ClassName + " has no method " + method);
  m->Invoke(*instance_);
}

TStringList& HostedProcessor::FirstText() {
  return Property("FirstText").GetLines(*instance_);
}
TStringList& HostedProcessor::SecondText() {
  return Property("SecondText").GetLines(*instance_);
}
void HostedProcessor::ProcessTextFile() {
  Invoke("ProcessTextFile");
}
void HostedProcessor::ProcessDataBase() {
  Invoke("ProcessDataBase");
}

}  // namespace vorn::host
