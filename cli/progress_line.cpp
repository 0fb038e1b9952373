#include "cli/progress_line.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
  return DecideProgress(::isatty(2) == 1, quiet, std::getenv("NO_COLOR"), std::getenv("TERM"));
}

ProgressLine::ProgressLine(ProgressSettings settings) : settings_(settings) {}

ProgressLine::~ProgressLine() {
  Stop();
}

void ProgressLine::Start(std::string label, std::function<host::ProgressState()> state) {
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
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  Wipe();
  state_ = nullptr;
}

void ProgressLine::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wake_.wait_for(lock, settings_.delay, [this] { return stopping_; })) return;
  do {
    const host::ProgressState s = state_();
    std::string text = label_ + ": " + host::PhaseName(s.phase);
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
    out += std::string(drawn_ - text.size(), ' ');
  }
  drawn_ = text.size();
  // Progress is a courtesy: a failed write only loses a redraw.
  [[maybe_unused]] const ssize_t n = ::write(settings_.fd, out.data(), out.size());
}

void ProgressLine::Wipe() {
  if (drawn_ == 0) return;
  const std::string out = settings_.escapes ? "\r\x1b[K" : "\r" + std::string(drawn_, ' ') + "\r";
  [[maybe_unused]] const ssize_t n = ::write(settings_.fd, out.data(), out.size());
  drawn_ = 0;
}

}  // namespace vorn::cli
