#include "platform/interrupt_cleanup.h"

#include <filesystem>
#include <map>

#include "platform/os/file.h"
#include "platform/os/path.h"
#include "platform/os/process.h"

namespace vorn {

namespace {

std::mutex& FilesMutex() {
  static std::mutex m;
  return m;
}

// A count per path: two holders of one name (a writer, then the staged file it hands on) each let
// go of it once.
std::map<std::string, int>& Files() {
  static std::map<std::string, int> files;
  return files;
}

// Taken by every TInterruptHold and by the cleanup; a recursive one, so that holds may nest.
std::recursive_mutex& HoldMutex() {
  static std::recursive_mutex m;
  return m;
}

void RemoveRegistered() {
  const std::lock_guard<std::recursive_mutex> hold(HoldMutex());
  const std::lock_guard<std::mutex> lock(FilesMutex());
  // Deepest names first, so that a folder registered after its files is empty when its turn
  // comes.
  for (auto it = Files().rbegin(); it != Files().rend(); ++it) {
    std::error_code ec;
    if (!os::RemoveFile(it->first)) std::filesystem::remove(os::FsPath(it->first), ec);
  }
  Files().clear();
}

}  // namespace

void RemoveOnInterrupt(const std::string& path) {
  if (path.empty()) return;
  const std::lock_guard<std::mutex> lock(FilesMutex());
  ++Files()[path];
}

void ForgetOnInterrupt(const std::string& path) {
  if (path.empty()) return;
  const std::lock_guard<std::mutex> lock(FilesMutex());
  const auto it = Files().find(path);
  if (it != Files().end() && --it->second <= 0) Files().erase(it);
}

TInterruptHold::TInterruptHold() {
  HoldMutex().lock();
}

TInterruptHold::~TInterruptHold() {
  HoldMutex().unlock();
}

void CleanUpOnInterrupt() {
  os::CleanUpOnInterrupt(&RemoveRegistered);
}

}  // namespace vorn
