// What the host gives a progress display: the records of a file, estimated quickly, numbers as a
// modder reads them, and the phases of an import and an export with their records counted once.
#include "host/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/commands.h"
#include "tests/host_call.h"
#include "tests/test_support.h"

namespace {

TEST(Progress, GroupedNumbers) {
  EXPECT_EQ(vorn::host::GroupedNumber(0), "0");
  EXPECT_EQ(vorn::host::GroupedNumber(999), "999");
  EXPECT_EQ(vorn::host::GroupedNumber(2418), "2,418");
  EXPECT_EQ(vorn::host::GroupedNumber(1234567), "1,234,567");
}

TEST(Progress, EstimatesTheRecordsOfAFile) {
  vorn::test::ScratchDir dir;
  vorn::test::WriteFile(
      dir.Path("a.dat"),
      "/ header\r\n\"not yet\"\r\n{\r\n\"a\" \"1\"\r\n\r\n/ c\r\n\"b\" \"2\"\r\n}\r\n");
  EXPECT_EQ(vorn::host::EstimateRecords(dir.Path("a.dat")), 2);
  EXPECT_EQ(vorn::host::EstimateRecords(dir.Path("missing.dat")), 0);
}

// A display that polls the work as fast as it can and keeps each phase it saw, with the highest
// count and the total of each.
class RecordingProgress final : public vorn::host::Progress {
 public:
  struct Seen {
    vorn::host::Phase phase;
    std::int64_t most = -1;
    std::int64_t total = 0;
  };
  ~RecordingProgress() override { Stop(); }
  void Start(std::string, std::function<vorn::host::ProgressState()> state) override {
    Stop();
    stopping_ = false;
    poller_ = std::thread([this, state = std::move(state)] {
      while (!stopping_) {
        const vorn::host::ProgressState s = state();
        const std::lock_guard<std::mutex> lock(mutex_);
        if (seen_.empty() || seen_.back().phase != s.phase) seen_.push_back({s.phase});
        seen_.back().most = std::max(seen_.back().most, s.done);
        seen_.back().total = std::max(seen_.back().total, s.total);
      }
    });
  }
  void Stop() override {
    stopping_ = true;
    if (poller_.joinable()) poller_.join();
  }
  bool Enabled() const override { return true; }
  std::vector<Seen> TakeSeen() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(seen_, {});
  }

 private:
  std::atomic<bool> stopping_ = false;
  std::thread poller_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

std::vector<vorn::host::Phase> PhasesOf(const std::vector<RecordingProgress::Seen>& seen) {
  std::vector<vorn::host::Phase> out;
  for (const RecordingProgress::Seen& s : seen) out.push_back(s.phase);
  return out;
}

// A file large enough for every phase to be seen: each phase is named in the order it runs, and no
// phase counts more records than the file has (the export's read-back is a phase of its own).
TEST(Progress, AnImportAndAnExportShowEachPhaseCountingEachRecordOnce) {
  using vorn::host::Phase;
  vorn::test::ScratchDir dir;
  constexpr int kRecords = 20000;
  std::string text = "/ generated\r\n{\r\n";
  for (int i = 0; i < kRecords; ++i)
    text +=
        "   \"name\" \"Depot\"        \"stats\" \"     1    20   300     4     0     0     5    "
        "60     7     8     9    10\"\r\n";
  text += "}\r\n";
  vorn::test::WriteFile(dir.Path("SB.DAT"), text);
  RecordingProgress progress;
  vorn::host::FileRequest r = vorn::test::OneFile("strbuild", "SB.DAT");
  r.feedback.progress = &progress;
  const auto imported = vorn::test::Call(dir.Dir(), vorn::host::Import, r);
  ASSERT_TRUE(imported.Done()) << imported.message;
  progress.Stop();
  std::vector<RecordingProgress::Seen> seen = progress.TakeSeen();
  EXPECT_EQ(PhasesOf(seen),
            (std::vector<Phase>{Phase::kReading, Phase::kProving, Phase::kCommitting}));
  for (const RecordingProgress::Seen& s : seen)
    if (s.phase == Phase::kProving) {
      EXPECT_EQ(s.total, kRecords);
      EXPECT_LE(s.most, kRecords);
    }

  // Changed rows: the export writes, reads back and puts the file in place.
  vorn::test::Sql(dir.Path("vorn.sqlite"), "UPDATE strbuild SET Stat1 = Stat1 + 1");
  const auto exported = vorn::test::Call(dir.Dir(), vorn::host::Export, r);
  ASSERT_TRUE(exported.Done()) << exported.message;
  progress.Stop();
  seen = progress.TakeSeen();
  EXPECT_EQ(PhasesOf(seen),
            (std::vector<Phase>{Phase::kWriting, Phase::kProving, Phase::kCommitting}));
  for (const RecordingProgress::Seen& s : seen)
    if (s.phase != Phase::kCommitting) {
      EXPECT_EQ(s.total, kRecords);
      EXPECT_LE(s.most, kRecords);
      EXPECT_GT(s.most, 0);
    }
}

}  // namespace
