// Progress of work that takes a while (a file's records read, written or proven, a commit), for a
// front end to show as it likes: the host says what it is doing and how to count how far it is;
// the front end polls that count on a thread of its own. The work itself is never slowed by it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vorn::host {

// The phases of a command's work on a file, each named on the display.
enum class Phase : std::uint8_t {
  kReading,     // a DAT file into its table
  kWriting,     // a table's text built
  kProving,     // what was read or written compared with the other side
  kCommitting,  // the database's transaction, the sync records, files put in place
};
const char* PhaseName(Phase phase);

// Where a piece of work stands: its phase, and the records done of that phase's total.
struct ProgressState {
  Phase phase = Phase::kReading;
  std::int64_t done = -1;  // -1: the phase is not counted in records
  std::int64_t total = 0;  // 0: unknown
};

// What a front end draws progress on. Start and Stop come from the thread doing the work; `state`
// is called from the display's own thread and must be safe to call from there while the work
// runs.
class Progress {
 public:
  virtual ~Progress() = default;
  // Begins showing `label` with the state `state()` reports. Stops what was shown before.
  virtual void Start(std::string label, std::function<ProgressState()> state) = 0;
  virtual void Stop() = 0;
  // Whether anything is shown at all: counting the total costs a look of its own.
  virtual bool Enabled() const = 0;
};

// The phases of one piece of work on `progress` (when there is one), shown as one display from the
// first phase entered until this object ends, however the work ends: the drawing thread never
// polls what a failed piece of work has left behind.
class PhasedProgress {
 public:
  PhasedProgress(Progress* progress, std::string label)
      : progress_(progress), label_(std::move(label)) {}
  ~PhasedProgress() {
    if (started_) progress_->Stop();
  }
  PhasedProgress(const PhasedProgress&) = delete;
  PhasedProgress& operator=(const PhasedProgress&) = delete;

  bool Shown() const { return progress_ != nullptr && progress_->Enabled(); }
  // From now on: `phase`, with `done()` records of `total` when `done` is given.
  void Enter(Phase phase, std::function<std::int64_t()> done = {}, std::int64_t total = 0) {
    Follow([phase, done = std::move(done), total] {
      return ProgressState{phase, done ? done() : -1, total};
    });
  }
  // Keeps the phase's name on show without its count, whose counter is about to go.
  void Uncount() {
    if (!started_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    const Phase phase = state_().phase;
    state_ = [phase] { return ProgressState{phase}; };
  }
  // Uncounts when it ends: declared after what the phase counts, it goes before it.
  struct Counting {
    PhasedProgress& progress;
    ~Counting() { progress.Uncount(); }
  };
  // From now on: the state `state()` reports.
  void Follow(std::function<ProgressState()> state) {
    if (!Shown()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      state_ = std::move(state);
    }
    if (started_) return;
    started_ = true;
    progress_->Start(label_, [this] {
      const std::lock_guard<std::mutex> lock(mutex_);
      return state_();
    });
  }

 private:
  Progress* progress_;
  std::string label_;
  bool started_ = false;
  std::mutex mutex_;
  std::function<ProgressState()> state_;
};

// About as many records as a DAT file holds, read quickly for a percent: the lines after the first
// that begins with "{", less empty, comment and brace lines. Exact for the kinds of one line per
// record; 0 when the file cannot be read.
std::int64_t EstimateRecords(const std::string& path);

// "2,418".
std::string GroupedNumber(std::int64_t n);

}  // namespace vorn::host
