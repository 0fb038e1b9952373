/*
 * Draws a progress line from a thread of its own while the caller works. Start stores the label
 * and the state function and launches the thread, which waits out the delay and then redraws at
 * each interval until Stop wakes it. The mutex guards the stop flag, and the drawn length is wiped
 * only after the thread has been joined.
 */
#include "cli/progress_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/os/console.h"
#include "platform/os/error.h"
#include "platform/os/process.h"

namespace vorn::cli {

ProgressSettings DecideProgress(bool is_terminal, bool quiet, const char* no_color,
                                const char* term) {
  ProgressSettings s;
  s.enabled = is_terminal && !quiet;
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  s.escapes = s.enabled && no_color == nullptr && !dumb;
  return s;
}

ProgressSettings ProgressForStderr(bool quiet) {
  const std::optional<std::string> no_color = os::GetEnv("NO_COLOR"), term = os::GetEnv("TERM");
  ProgressSettings s =
      DecideProgress(os::IsTerminal(os::Stream::kErr), quiet,
                     no_color ? no_color->c_str() : nullptr, term ? term->c_str() : nullptr);
  if (s.escapes && !os::EnableEscapeSequences(os::Stream::kErr)) s.escapes = false;
  return s;
}

ProgressLine::ProgressLine(ProgressSettings settings) : settings_(settings) {}

ProgressLine::~ProgressLine() {
  Stop();
}

void ProgressLine::Start(std::string label, std::function<host::ProgressState()> state) {
  // An earlier display has to end first: its thread reads label_ and state_, and assigning to a
  // thread that is still joinable would end the process.
  Stop();
  if (!settings_.enabled) return;
  label_ = std::move(label);
  state_ = std::move(state);
  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
}

void ProgressLine::Stop() {
  if (!thread_.joinable()) return;
  {
    // Setting the flag under the mutex keeps the wake-up from falling between the thread's check
    // of the flag and its wait, which would delay Stop by a whole interval.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  Wipe();
  // Drops what the function captured, now that no thread can call it.
  state_ = nullptr;
}

void ProgressLine::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // True means Stop came within the delay, so short work draws nothing.
  if (wake_.wait_for(lock, settings_.delay, [this] { return stopping_; })) return;
  do {
    const host::ProgressState s = state_();
    std::string text = label_ + ": " + host::PhaseName(s.phase);
    // A negative count means there is none to show, and the line ends with the phase.
    if (s.done >= 0) {
      text += ", " + host::GroupedNumber(s.done) + " records";
      if (s.total > 0) {
        // A reading's total is an estimate; the work is done only when it says so.
        const std::int64_t percent = s.done >= s.total ? 99 : s.done * 100 / s.total;
        text += ", " + std::to_string(percent) + "%";
      }
    }
    Draw(text);
  } while (!wake_.wait_for(lock, settings_.interval, [this] { return stopping_; }));
}

void ProgressLine::Draw(const std::string& text) {
  std::string out = "\r" + text;
  if (settings_.escapes) {
    out += "\x1b[K";
  } else if (text.size() < drawn_) {
    // Blanks cover the rest of a longer line: going from 30 to 24 characters adds 6.
    out += std::string(drawn_ - text.size(), ' ');
  }
  drawn_ = text.size();
  Put(out);
}

// Progress is a courtesy: a failed write only loses a redraw.
void ProgressLine::Put(std::string_view text) {
  if (settings_.write) {
    settings_.write(text);
    return;
  }
  try {
    os::WriteOut(os::Stream::kErr, text);
  } catch (const os::EOsError&) {
  }
}

void ProgressLine::Wipe() {
  if (drawn_ == 0) return;
  const std::string out = settings_.escapes ? "\r\x1b[K" : "\r" + std::string(drawn_, ' ') + "\r";
  Put(out);
  drawn_ = 0;
}

}  // namespace vorn::cli
