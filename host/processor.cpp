#include "host/processor.h"

#include "host/errors.h"
#include "platform/db/data_set.h"
#include "platform/os/file.h"
#include "platform/os/library.h"
#include "platform/os/process.h"

namespace vorn::host {

namespace {

// A file by path, size and modification time.
std::string Stamp(const std::string& path) {
  std::string out = path;
  if (const std::optional<os::FileFacts> f = os::FactsOf(path))
    out += " " + std::to_string(f->size) + " " + std::to_string(f->modified_ns / 1'000'000'000) +
           "." + std::to_string(f->modified_ns % 1'000'000'000);
  return out;
}

// The shared library that holds the code or data at `address`.
std::string FileOfCode(const void* address) {
  const std::optional<os::LoadedImage> image = os::ImageContaining(address);
  if (!image || image->path.empty()) return "?";
  return Stamp(image->path);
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
  return Stamp(os::ExecutablePath()) + "\n" +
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
