// A progress line on standard error for work that takes longer than about a second: records so
// far and the percent of the file, redrawn in place a few times a second. It is drawn only on a
// terminal; a pipe or file gets no byte of it. The work itself is never slowed: a thread of the
// line's own polls a counter that the work keeps anyway (a table's records stored or visited).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vorn::host {

struct ProgressSettings {
  bool enabled = false;  // draw at all
  bool escapes = false;  // clear to the end of the line with an escape code, else with blanks
  int fd = 2;
  std::chrono::milliseconds delay{1000};    // quiet work that ends sooner shows nothing
  std::chrono::milliseconds interval{250};  // between two redraws
};

// The rules: only on a terminal and without --quiet; no escape codes when NO_COLOR is set (to
// anything) or TERM is dumb. `no_color` and `term` are the variables' values, nullptr when unset.
ProgressSettings DecideProgress(bool is_terminal, bool quiet, const char* no_color,
                                const char* term);
// The same for standard error and this process's environment.
ProgressSettings ProgressForStderr(bool quiet);

// About as many records as a DAT file holds, read quickly for a percent: the lines after the first
// that begins with "{", less empty, comment and brace lines. Exact for the kinds of one line per
// record; 0 when the file cannot be read.
std::int64_t EstimateRecords(const std::string& path);

// "2,418".
std::string GroupedNumber(std::int64_t n);

// One line of progress at a time. Start and Stop come from the thread doing the work; `done` is
// called from the line's own thread and must be safe to call from there while the work runs.
class ProgressLine {
 public:
  explicit ProgressLine(ProgressSettings settings);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Begins showing `label` with the records `done()` reports, as a percent of `total` when that
  // is above 0. Stops what was shown before.
  void Start(std::string label, std::function<std::int64_t()> done, std::int64_t total);
  // Ends the display and wipes the line when something was drawn.
  void Stop();
  bool Enabled() const { return settings_.enabled; }

 private:
  void Run();
  void Draw(const std::string& text);
  void Wipe();

  ProgressSettings settings_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::string label_;
  std::function<std::int64_t()> done_;
  std::int64_t total_ = 0;
  size_t drawn_ = 0;  // length of what stands on the line now
  std::thread thread_;
};

// Shows a piece of work on a line for as long as it lives: it stops the line however the work
// ends, so that the drawing thread never polls what a failed piece of work has left behind.
class ProgressScope {
 public:
  ProgressScope(ProgressLine& line, std::string label, std::function<std::int64_t()> done,
                std::int64_t total)
      : line_(line) {
    line_.Start(std::move(label), std::move(done), total);
  }
  ~ProgressScope() { line_.Stop(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  ProgressLine& line_;
};

}  // namespace vorn::host
