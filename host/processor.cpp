#include "host/processor.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "host/errors.h"
#include "platform/db/data_set.h"

namespace vorn::host {

namespace {

// The file that holds the code at `address`, by path, size and modification time.
std::string FileOfCode(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "?";
  std::string out = info.dli_fname;
  struct stat st {};
  if (::stat(info.dli_fname, &st) == 0)
    out += " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
  return out;
}

}  // namespace

std::string CodeIdentity(const ProcessorClass& cls) {
  const TComponentClass* found = FindComponentClass(cls.package, cls.class_name);
  if (found == nullptr)
    throw HostError(cls.class_name + " of " + cls.package + " is not installed");
  return FileOfCode(reinterpret_cast<const void*>(&CodeIdentity)) + "\n" +
         FileOfCode(found);  // the class's description lives in its package
}

HostedProcessor::HostedProcessor(const ProcessorClass& cls, const std::string& dat,
                                 TDataSet* data_set) {
  cls_ = FindComponentClass(cls.package, cls.class_name);
  if (cls_ == nullptr) throw HostError(cls.class_name + " of " + cls.package + " is not installed");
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
