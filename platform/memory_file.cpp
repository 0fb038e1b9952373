/*
 * Keeps a process-wide, mutex-guarded table from made-up paths to immutable strings, and a second
 * one from the same paths to sink callbacks. Constructors add an entry and destructors take it
 * out; lookups hand back shared pointers, so callers use a text or sink after the lock is gone.
 * New content replaces the whole string, not its bytes.
 */
#include "platform/memory_file.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace vorn {

namespace {
// Contents are shared with open readers, so replacing one never pulls text from under a reader.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const std::string>> files;
  std::unordered_map<std::string, std::shared_ptr<const TMemorySink::Sink>> sinks;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

std::string FreshPath() {
  // Numbers are not reused, so a path kept past its file's end cannot name a later one. The first
  // path ends in "1", as the increment comes before the read.
  static std::atomic<unsigned long long> next{0};
  // The NUL is built by count because a literal starting with it would convert to an empty string.
  return std::string(1, '\0') + "vorn-memory-file-" + std::to_string(++next);
}
}  // namespace

TMemoryFile::TMemoryFile(std::string content) : path_(FreshPath()) {
  Registry& r = TheRegistry();
  auto shared = std::make_shared<const std::string>(std::move(content));
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.files.emplace(path_, std::move(shared));
}

TMemoryFile::~TMemoryFile() {
  Registry& r = TheRegistry();
  // Declared before the lock, so it is destroyed after it; swapping the two lines would free the
  // text under the mutex.
  std::shared_ptr<const std::string> gone;  // released outside the lock
  const std::lock_guard<std::mutex> lock(r.mutex);
  if (auto it = r.files.find(path_); it != r.files.end()) {
    gone = std::move(it->second);
    r.files.erase(it);
  }
}

void TMemoryFile::SetContent(std::string content) {
  memory_file::Store(path_, std::move(content));
}

std::string TMemoryFile::Content() const {
  const auto content = memory_file::Find(path_);
  return content ? *content : std::string();
}

TMemorySink::TMemorySink(Sink sink) {
  Registry& r = TheRegistry();
  auto shared = std::make_shared<const Sink>(std::move(sink));
  const std::lock_guard<std::mutex> lock(r.mutex);
  // The member file_ is constructed first, so the path is already registered as an empty file
  // here.
  r.sinks.emplace(file_.Path(), std::move(shared));
}

TMemorySink::~TMemorySink() {
  Registry& r = TheRegistry();
  std::shared_ptr<const Sink> gone;  // released outside the lock
  const std::lock_guard<std::mutex> lock(r.mutex);
  if (auto it = r.sinks.find(file_.Path()); it != r.sinks.end()) {
    gone = std::move(it->second);
    r.sinks.erase(it);
  }
}

namespace memory_file {

std::shared_ptr<const std::string> Find(const std::string& path) {
  Registry& r = TheRegistry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.files.find(path);
  return it == r.files.end() ? nullptr : it->second;
}

bool Store(const std::string& path, std::string content) {
  Registry& r = TheRegistry();
  auto shared = std::make_shared<const std::string>(std::move(content));
  const std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.files.find(path);
  // An unknown path is not added, so a late write cannot bring back a destroyed file.
  if (it == r.files.end()) return false;
  it->second.swap(shared);  // the old content is released after the lock, with `shared`
  return true;
}

std::shared_ptr<const TMemorySink::Sink> SinkOf(const std::string& path) {
  Registry& r = TheRegistry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.sinks.find(path);
  return it == r.sinks.end() ? nullptr : it->second;
}

}  // namespace memory_file
}  // namespace vorn
