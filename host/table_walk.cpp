/*
 * Passes records from a reader thread, which copies them out of the table into two windows by
 * turns, to the caller, who moves through them with Reach. A window belongs to the reader while
 * its slot is kFree and to Reach while it is kReady; the mutex guards that handover.
 */
#include "host/table_walk.h"

namespace vorn::host {

TableWalk::TableWalk(TTable& table) : table_(table) {
  for (TMemDataSet& w : windows_) {
    w.TableName = table.TableName;
    w.SetColumns(table.Columns());
  }
  table_.Open();
  table_.First();
  reader_ = std::thread([this] { Read(); });
}

TableWalk::~TableWalk() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

// Fills the two windows by turns, each once the walk has left it; an empty window ends the table.
void TableWalk::Read() {
  for (size_t next = 0;; next ^= 1) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || slots_[next] == Slot::kFree; });
      if (stop_) return;
    }
    bool more = false;
    std::exception_ptr failure;
    try {
      // Runs without the lock: the slot stays kFree until the copy is done, so Reach does not look
      // at this window meanwhile.
      more = windows_[next].CopyNextFrom(table_, kWindow);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      slots_[next] = Slot::kReady;
      failure_ = failure;
    }
    changed_.notify_all();
    if (!more) return;
  }
}

bool TableWalk::Reach(int t) {
  while (!ended_ && (!holding_ || t >= base_ + windows_[current_].RecordCount())) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (holding_) {
      // With a full first window of 1024 records, Reach(1024) moves base_ from 0 to 1024, and row_
      // becomes 0.
      base_ += windows_[current_].RecordCount();
      slots_[current_] = Slot::kFree;
      current_ ^= 1;
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return slots_[current_] == Slot::kReady; });
    holding_ = true;
    if (failure_) std::rethrow_exception(failure_);
    ended_ = windows_[current_].RecordCount() == 0;
  }
  if (ended_) return false;
  row_ = t - base_;
  return true;
}

}  // namespace vorn::host
