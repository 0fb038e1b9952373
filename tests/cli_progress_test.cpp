// The progress line of the command line: only on a terminal, redrawn in place, never into a pipe.
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "tests/test_support.h"

namespace {

using vorn::cli::DecideProgress;
using vorn::cli::ProgressLine;
using vorn::cli::ProgressSettings;

TEST(Progress, OnlyOnATerminalAndPlainWhereAsked) {
  struct Case {
    const char* name;
    bool terminal, quiet;
    const char* no_color;
    const char* term;
    bool enabled, escapes;
  };
  const Case cases[] = {
      {"terminal", true, false, nullptr, "xterm", true, true},
      {"pipe", false, false, nullptr, "xterm", false, false},
      {"quiet", true, true, nullptr, "xterm", false, false},
      {"NO_COLOR set", true, false, "1", "xterm", true, false},
      {"NO_COLOR empty", true, false, "", "xterm", true, false},
      {"TERM dumb", true, false, nullptr, "dumb", true, false},
      {"TERM unset", true, false, nullptr, nullptr, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgressSettings s = DecideProgress(c.terminal, c.quiet, c.no_color, c.term);
    EXPECT_EQ(s.enabled, c.enabled);
    EXPECT_EQ(s.escapes, c.escapes);
  }
}

// Stands for the terminal: everything the line wrote on it.
class Terminal {
 public:
  std::function<void(std::string_view)> Sink() {
    return [this](std::string_view text) {
      std::lock_guard<std::mutex> lock(mutex_);
      written_.append(text);
    };
  }
  std::string Written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }

 private:
  std::mutex mutex_;
  std::string written_;
};

// Runs the line until the drawing thread has polled the work `polls` times: reading, then the proof
// of what was read, then (with `commit`) the commit, which is not counted.
std::string Shown(bool escapes, int polls, bool commit) {
  Terminal terminal;
  ProgressSettings s;
  s.enabled = true;
  s.escapes = escapes;
  s.write = terminal.Sink();
  s.delay = std::chrono::milliseconds(0);
  s.interval = std::chrono::milliseconds(1);
  std::mutex m;
  std::condition_variable polled;
  int count = 0;
  {
    ProgressLine line(s);
    line.Start("UNIT.DAT", [&] {
      std::lock_guard<std::mutex> lock(m);
      ++count;
      polled.notify_all();
      using vorn::host::Phase;
      if (count >= 3 && commit) return vorn::host::ProgressState{Phase::kCommitting};
      return vorn::host::ProgressState{count == 1 ? Phase::kReading : Phase::kProving,
                                       std::int64_t{1209} * std::min(count, 2), 2418 * 3};
    });
    std::unique_lock<std::mutex> lock(m);
    polled.wait(lock, [&] { return count >= polls; });
  }
  return terminal.Written();
}

TEST(Progress, RedrawsInPlaceAndWipesItselfOnATerminal) {
  const std::string out = Shown(true, 3, true);
  EXPECT_EQ(
      out.rfind("\rUNIT.DAT: reading, 1,209 records, 16%\x1b[K\rUNIT.DAT: proving, 2,418 records, "
                "33%\x1b[K\rUNIT.DAT: committing\x1b[K",
                0),
      0u)
      << out;
  EXPECT_TRUE(out.ends_with("\r\x1b[K")) << out;
}

TEST(Progress, PlainRedrawsWithoutEscapeCodes) {
  const std::string out = Shown(false, 2, false);
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.rfind("\rUNIT.DAT: reading, 1,209 records, 16%\rUNIT.DAT: proving, 2,418 records, "
                      "33%",
                      0),
            0u)
      << out;
  // Wiped with blanks as long as the last text.
  EXPECT_TRUE(out.ends_with("\r" + std::string(37, ' ') + "\r")) << out;
}

TEST(Progress, NothingWhenDisabledOrDoneInTime) {
  Terminal terminal;
  ProgressSettings s;
  s.write = terminal.Sink();
  {
    ProgressLine line(s);  // disabled: not even a thread
    line.Start("A.DAT", [] { return vorn::host::ProgressState{}; });
  }
  s.enabled = true;
  s.delay = std::chrono::hours(1);
  {
    ProgressLine line(s);
    line.Start("A.DAT", [] { return vorn::host::ProgressState{}; });
    line.Stop();
  }
  EXPECT_EQ(terminal.Written(), "");
}

// On a pipe the command writes no progress byte; its standard error holds nothing at all.
TEST(Progress, TheCommandWritesNoneIntoAPipe) {
  vorn::test::ScratchDir dir;
  std::string big = "/ many\r\n{1\r\n";
  const std::string example =
      vorn::test::ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/UNIT.DAT");
  const size_t from = example.find("\"name\""), to = example.find("\r\n", from) + 2;
  for (int i = 0; i < 3000; ++i) big += example.substr(from, to - from);
  big += "}\r\n{91\r\n" + example.substr(from, to - from) + "}\r\n";
  vorn::test::WriteFile(dir.Path("U.DAT"), big);
  const auto r = vorn::test::RunVorn({"import", "unit", "U.DAT"}, dir.Dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
