/*
 * Steps a prepared statement on a worker thread and hands its rows to the caller in batches. Run
 * fills a batch, waits until fewer than four are queued and pushes it; Next walks the caller's own
 * batch without locking and takes another from the queue when its rows run out. One mutex guards
 * the queue, the spare batches and the stop flag, and one condition variable wakes both sides. A
 * failed step travels as text in the last batch, and Next throws it on the caller's thread.
 */
#include "platform/db/read_ahead.h"

#include <sqlite3.h>

#include <utility>

#include "platform/exceptions.h"

namespace vorn {

namespace {

// A batch ends after this many rows or this much text, and this many wait ahead of the reader.
// The first is short, so that the reader waits for a few rows only, not a whole batch.
constexpr size_t kFirstBatchRows = 16;
constexpr size_t kBatchRows = 256;
constexpr size_t kBatchText = 1 << 20;
constexpr size_t kBatchesAhead = 4;

}  // namespace

// The thread starts in the last initializer, as thread_ is the last member declared, so Run finds
// the other members ready.
TReadAhead::TReadAhead(TDatabase& db, sqlite3_stmt* stmt, int columns, std::string failure)
    : db_(db),
      stmt_(stmt),
      columns_(static_cast<size_t>(columns)),
      failure_(std::move(failure)),
      thread_([this] { Run(); }) {}

TReadAhead::~TReadAhead() {
  Stop();
}

// Run looks at stop_ only after filling a batch, so the join may wait for up to 256 more rows.
void TReadAhead::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TReadAhead::Run() {
  static_assert(kInteger == SQLITE_INTEGER && kFloat == SQLITE_FLOAT);
  for (size_t rows = kFirstBatchRows;; rows = kBatchRows) {
    Batch b;
    {
      const std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        b = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    b.slots.clear();
    b.text.clear();
    b.rows = 0;
    b.last = false;
    b.failed.reset();
    // The text limit is tested between rows, so a row is not split: a first row with 3 MiB of text
    // is copied whole and ends the batch.
    while (b.rows < rows && b.text.size() < kBatchText) {
      const int rc = sqlite3_step(stmt_);
      if (rc != SQLITE_ROW) {
        b.last = true;
        if (rc != SQLITE_DONE) b.failed = db_.ErrorText(failure_);
        break;
      }
      for (size_t c = 0; c < columns_; ++c) {
        const Value v = Read(sqlite3_column_value(stmt_, static_cast<int>(c)));
        Slot s;
        s.type = v.type;
        s.length = static_cast<std::uint32_t>(v.text.size());
        // An offset rather than a pointer, since a later append may move the buffer.
        s.offset = b.text.size();
        if (v.type == SQLITE_FLOAT)
          s.real = v.real;
        else
          s.integer = v.integer;
        b.text.append(v.text);
        b.slots.push_back(s);
      }
      ++b.rows;
    }
    const bool last = b.last;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return queue_.size() < kBatchesAhead || stop_; });
      if (stop_) return;
      queue_.push_back(std::move(b));
    }
    changed_.notify_all();
    if (last) return;
  }
}

TReadAhead::Value TReadAhead::Read(sqlite3_value* v) {
  Value out;
  out.type = sqlite3_value_type(v);
  if (out.type == SQLITE_NULL) return out;
  if (out.type == SQLITE_INTEGER) {
    out.integer = sqlite3_value_int64(v);
    return out;
  }
  // Read first: the text form that follows converts the value in place.
  if (out.type == SQLITE_FLOAT) out.real = sqlite3_value_double(v);
  if (const unsigned char* text = sqlite3_value_text(v))
    out.text = {reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(v))};
  return out;
}

bool TReadAhead::Next() {
  if (started_ && row_ + 1 < batch_.rows) {
    ++row_;
    return true;
  }
  for (;;) {
    // Rows read before a failure are handed out first. Later calls repeat the same answer instead
    // of waiting for a batch that will not come.
    if (ended_ || (started_ && batch_.last)) {
      ended_ = true;
      if (batch_.failed) throw EDatabaseError(*batch_.failed);
      return false;
    }
    Batch next;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty(); });
      next = std::move(queue_.front());
      queue_.pop_front();
      if (started_) spare_.push_back(std::move(batch_));
    }
    changed_.notify_all();
    batch_ = std::move(next);
    started_ = true;
    row_ = 0;
    // A batch may be empty: 16 rows fill the first one before the end is seen, and the second then
    // carries only the end mark, handled at the top of the loop.
    if (batch_.rows > 0) return true;
  }
}

}  // namespace vorn
