#include "platform/long_text.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace vorn {

namespace {

// The shared buffers by where their bytes begin. There are only ever a few (one per long line),
// and the lists, the record buffer and the insert writer's thread look them up alike.
struct Registry {
  std::mutex mutex;
  std::map<const char*, std::weak_ptr<const std::string>, std::less<>> buffers;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives every buffer released at exit
  return *registry;
}

}  // namespace

std::shared_ptr<const std::string> ShareLongText(std::string&& bytes) {
  auto* held = new std::string(std::move(bytes));
  const char* begin = held->data();
  std::shared_ptr<const std::string> owner(held, [begin](const std::string* s) {
    {
      Registry& r = TheRegistry();
      const std::lock_guard lock(r.mutex);
      r.buffers.erase(begin);
    }
    delete s;
  });
  Registry& r = TheRegistry();
  const std::lock_guard lock(r.mutex);
  r.buffers[begin] = owner;
  return owner;
}

LongText LongTextOf(std::string_view part) {
  if (part.size() < kLongTextBytes) return {};
  Registry& r = TheRegistry();
  const std::lock_guard lock(r.mutex);
  auto it = r.buffers.upper_bound(part.data());
  if (it == r.buffers.begin()) return {};
  --it;
  std::shared_ptr<const std::string> owner = it->second.lock();
  if (owner == nullptr) return {};
  const auto begin = reinterpret_cast<std::uintptr_t>(owner->data());
  if (reinterpret_cast<std::uintptr_t>(part.data()) + part.size() > begin + owner->size())
    return {};
  return {std::move(owner), part};
}

}  // namespace vorn
