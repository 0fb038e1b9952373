// Progress of work that takes a while (a file's records stored or written), for a front end to show
// as it likes: the host says what it is doing and how to count how far it is; the front end polls
// that count on a thread of its own. The work itself is never slowed by it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vorn::host {

// What a front end draws progress on. Start and Stop come from the thread doing the work; `done`
// is called from the display's own thread and must be safe to call from there while the work
// runs.
class Progress {
 public:
  virtual ~Progress() = default;
  // Begins showing `label` with the records `done()` reports, as a percent of `total` when that
  // is above 0. Stops what was shown before.
  virtual void Start(std::string label, std::function<std::int64_t()> done, std::int64_t total) = 0;
  virtual void Stop() = 0;
  // Whether anything is shown at all: counting the total costs a look of its own.
  virtual bool Enabled() const = 0;
};

// Shows a piece of work for as long as it lives, on `progress` when there is one: it stops the
// display however the work ends, so that the drawing thread never polls what a failed piece of
// work has left behind.
class ProgressScope {
 public:
  ProgressScope(Progress* progress, std::string label, std::function<std::int64_t()> done,
                std::int64_t total)
      : progress_(progress) {
    if (progress_ != nullptr) progress_->Start(std::move(label), std::move(done), total);
  }
  ~ProgressScope() {
    if (progress_ != nullptr) progress_->Stop();
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  Progress* progress_;
};

// About as many records as a DAT file holds, read quickly for a percent: the lines after the first
// that begins with "{", less empty, comment and brace lines. Exact for the kinds of one line per
// record; 0 when the file cannot be read.
std::int64_t EstimateRecords(const std::string& path);

// "2,418".
std::string GroupedNumber(std::int64_t n);

}  // namespace vorn::host
