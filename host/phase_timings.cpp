#include "host/phase_timings.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vorn::host {

namespace {

// When the process started its work, as near as static initialisation comes to it.
const std::chrono::steady_clock::time_point kStarted = std::chrono::steady_clock::now();

// The phases in the order they first ran; printed once, when the process ends, with `total`, the
// whole run without the process start.
class PhaseTable {
 public:
  ~PhaseTable() {
    Add("total",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - kStarted).count());
    std::string line;
    for (const auto& [name, seconds] : phases_) {
      char figure[32];
      std::snprintf(figure, sizeof figure, " %.3f s", seconds);
      line += (line.empty() ? "" : ", ") + std::string(name) + figure;
    }
    if (!line.empty()) std::fprintf(stderr, "vorn: timings: %s\n", line.c_str());
  }
  void Add(std::string_view name, double seconds) {
    const std::lock_guard lock(mutex_);
    for (auto& [n, s] : phases_)
      if (n == name) {
        s += seconds;
        return;
      }
    phases_.emplace_back(name, seconds);
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string_view, double>> phases_;
};

PhaseTable& Table() {
  static PhaseTable table;
  return table;
}

}  // namespace

bool TimingsWanted() {
  static const bool wanted = [] {
    const char* v = std::getenv("VORN_TIMINGS");
    return v != nullptr && *v != '\0' && std::string_view(v) != "0";
  }();
  return wanted;
}

void AddPhaseTime(std::string_view name, double seconds) {
  if (TimingsWanted()) Table().Add(name, seconds);
}

}  // namespace vorn::host
