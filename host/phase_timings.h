// Where a command's time goes, for measuring it: with VORN_TIMINGS=1 in the environment, each
// phase's wall-clock time is added up under its name and printed to standard error when the
// process ends ("vorn: timings: parse and store 0.412 s, ..."). Without the variable a phase costs
// one test of a flag. Phases may nest; the figures are then shares of one another, not a sum.
// Any thread may time a phase.
#pragma once

#include <chrono>
#include <string_view>

namespace vorn::host {

// Whether VORN_TIMINGS asks for the figures (read once).
bool TimingsWanted();

// Adds `seconds` to the phase `name` (a literal: the name is kept, not copied).
void AddPhaseTime(std::string_view name, double seconds);

// Times its own lifetime as the phase `name` (a literal).
class PhaseTimer {
 public:
  explicit PhaseTimer(std::string_view name) : name_(name), on_(TimingsWanted()) {
    if (on_) start_ = std::chrono::steady_clock::now();
  }
  ~PhaseTimer() { Stop(); }
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

  // Ends the phase before the scope does.
  void Stop() {
    if (!on_) return;
    on_ = false;
    AddPhaseTime(name_,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
  }

 private:
  std::string_view name_;
  bool on_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace vorn::host
