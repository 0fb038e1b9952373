// A table's records walked forward a window at a time, the next window read on a thread of its
// own meanwhile, so that SQLite's reading overlaps the caller's work: for the walks that compare a
// table with a file as the file is read, without holding either.
#pragma once

#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/db/memory_data_set.h"
#include "platform/db/table.h"

namespace vorn::host {

class TableWalk {
 public:
  // Starts at the table's first record (opening it). Until the walk ends, the table's database is
  // left to the walk: the caller's thread does not use the connection.
  explicit TableWalk(TTable& table);
  ~TableWalk();
  TableWalk(const TableWalk&) = delete;
  TableWalk& operator=(const TableWalk&) = delete;

  // Goes to record `t` (from 0), at or after the one gone to last; false past the last record.
  // Raises what reading the table raised.
  bool Reach(int t);
  TMemDataSet::Value At(int column) const { return windows_[current_].At(row_, column); }

 private:
  static constexpr int kWindow = 1024;
  enum class Slot { kFree, kReady };
  void Read();

  TTable& table_;
  std::array<TMemDataSet, 2> windows_;
  std::array<Slot, 2> slots_{Slot::kFree, Slot::kFree};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::exception_ptr failure_;
  size_t current_ = 0;    // the window Reach reads
  bool holding_ = false;  // whether Reach holds windows_[current_]
  bool ended_ = false;
  int base_ = 0, row_ = 0;
  std::thread reader_;  // last: it starts once the rest is set up
};

}  // namespace vorn::host
