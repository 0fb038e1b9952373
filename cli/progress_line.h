// A progress line on standard error for work that takes longer than about a second: the file, the
// phase (reading, proving, ...), its records so far and their percent, redrawn in place a few
// times a second. It is drawn only on a
// terminal; a pipe or file gets no byte of it. The work itself is never slowed: a thread of the
// line's own polls a counter that the work keeps anyway (a table's records stored or visited).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "host/progress.h"

namespace vorn::cli {

struct ProgressSettings {
  bool enabled = false;  // draw at all
  bool escapes = false;  // clear to the end of the line with an escape code, else with blanks
  // Where the line goes; standard error when empty.
  std::function<void(std::string_view)> write;
  std::chrono::milliseconds delay{1000};    // quiet work that ends sooner shows nothing
  std::chrono::milliseconds interval{250};  // between two redraws
};

// The rules: only on a terminal and without --quiet; no escape codes when NO_COLOR is set (to
// anything) or TERM is dumb. `no_color` and `term` are the variables' values, nullptr when unset.
ProgressSettings DecideProgress(bool is_terminal, bool quiet, const char* no_color,
                                const char* term);
// The same for standard error and this process's environment. A Windows console is asked to take
// escape codes; one that cannot gets the line redrawn with a carriage return and blanks.
ProgressSettings ProgressForStderr(bool quiet);

// One line of progress at a time, the host's progress display on a terminal (see host::Progress).
class ProgressLine final : public host::Progress {
 public:
  explicit ProgressLine(ProgressSettings settings);
  ~ProgressLine() override;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Start(std::string label, std::function<host::ProgressState()> state) override;
  // Ends the display and wipes the line when something was drawn.
  void Stop() override;
  bool Enabled() const override { return settings_.enabled; }

 private:
  void Run();
  void Draw(const std::string& text);
  void Wipe();
  void Put(std::string_view text);

  ProgressSettings settings_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::string label_;
  std::function<host::ProgressState()> state_;
  size_t drawn_ = 0;  // length of what stands on the line now
  std::thread thread_;
};

}  // namespace vorn::cli
