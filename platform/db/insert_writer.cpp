/*
 * Sends batches of records round a loop of up to three threads: the caller's fills current_, the
 * writer's binds and steps it, and the observer's, if there is an observer, shows the stored rows
 * before the batch returns to spare_. One mutex and one condition variable guard the queues and
 * busy flags, so a batch changes hands under the lock and is worked on outside it. After a failure
 * batches still travel round, but Store does nothing with them. Without threads, StoreHere does
 * both jobs on the caller's thread.
 */
#include "platform/db/insert_writer.h"

#include <sqlite3.h>

#include <system_error>
#include <utility>

#include "platform/exceptions.h"

namespace vorn {

namespace {

// Records per batch, and batches queued ahead of the writer. Small batches keep the wait at the
// end short (the last batch stored, then observed), as many of them keep as many records ahead.
constexpr size_t kBatchRecords = 256;
// With at most 256 records in a batch, up to 16 * 256 = 4096 records wait for the writer, and the
// same limit holds for the observer's queue.
constexpr size_t kBatchesAhead = 16;

}  // namespace

TInsertWriter::TInsertWriter(TDatabase& db,
                             std::function<std::string(const std::vector<char>&)> sql_for,
                             std::atomic<std::int64_t>& stored, TStoredRowObserver* observer)
    : db_(db), sql_for_(std::move(sql_for)), stored_(stored), observer_(observer) {}

void TInsertWriter::Start() {
  tried_ = true;
  try {
    if (observer_ != nullptr) observer_thread_ = std::thread([this] { Observe(); });
    thread_ = std::thread([this] { Run(); });
    threads_ = true;
  } catch (const std::system_error&) {
    // No thread to be had: the caller's thread stores each batch as it is handed.
    Abandon();
    // Abandon raised stop_ to end an observer thread that may have started before the writer's
    // failed. threads_ stays false, so Hand and Finish use StoreHere from here on.
    stop_ = false;
  }
}

TInsertWriter::~TInsertWriter() {
  Abandon();
}

bool TInsertWriter::Add(TRecordBuffer& record) {
  // The flag may be seen some records late, so true means only that the record was accepted;
  // Finish tells whether it was stored.
  if (failed_.load(std::memory_order_relaxed)) return false;
  const std::vector<char>& flags = record.AssignedFlags();
  // The records of a batch share one statement, so a record with other assigned columns closes the
  // batch early.
  if (current_.records > 0 && flags != current_.flags) Hand();
  if (current_.records == 0) {
    if (flags != current_.flags || current_.sql.empty()) {
      current_.flags = flags;
      current_.sql = sql_for_(flags);
    }
    current_.per_record = static_cast<size_t>(record.AssignedCount());
  }
  for (size_t i = 0; i < record.Size(); ++i) {
    if (!record.Assigned(i)) continue;
    const TRecordBuffer::Value& v = record[i];
    Slot s{v.kind, v.i, 0};
    if (v.kind == TRecordBuffer::Value::kText) {
      const std::string_view text = v.Text();
      s.length = static_cast<std::uint32_t>(text.size());
      if (text.size() >= TRecordBuffer::kLongText) {
        s.long_text = true;
        s.integer = static_cast<std::int64_t>(current_.long_texts.size());
        current_.long_texts.push_back(record.TakeText(i));
      } else {
        // Short texts are joined in one string and found by offset, since a pointer would dangle
        // when the string grows: "ab" then "cde" in an empty batch get offsets 0 and 2.
        s.integer = static_cast<std::int64_t>(current_.text.size());
        current_.text += text;
      }
    }
    current_.values.push_back(s);
  }
  if (++current_.records >= kBatchRecords) Hand();
  return true;
}

void TInsertWriter::Hand() {
  if (current_.records == 0) return;
  // The threads start with the first full batch: a file of a few records is stored at the end,
  // on the caller's thread, without starting any.
  if (!tried_) Start();
  if (!threads_) return StoreHere();
  // The next batch starts with the same statement and columns, which the next record most likely
  // has too.
  std::string sql = current_.sql;
  std::vector<char> flags = current_.flags;
  Batch next;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < kBatchesAhead || stop_; });
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
    queue_.push_back(std::move(current_));
  }
  changed_.notify_all();
  next.sql = std::move(sql);
  next.flags = std::move(flags);
  next.Empty();
  current_ = std::move(next);
}

void TInsertWriter::StoreHere() {
  Store(current_);
  if (observer_ != nullptr) ObserveBatch(current_);
  current_.Empty();
}

std::optional<std::string> TInsertWriter::Finish() {
  if (threads_) {
    Hand();
    std::unique_lock lock(mutex_);
    // Until it is done, a batch is queued, with the writer, waiting for the observer or with the
    // observer. All four places must be empty, or the last rows might not be stored or seen yet.
    changed_.wait(lock, [&] {
      return (queue_.empty() && !busy_ && observed_.empty() && !observing_) || stop_;
    });
  } else {
    StoreHere();
  }
  if (failed_.load()) return failure_.empty() ? observer_failure_ : failure_;
  return std::nullopt;
}

void TInsertWriter::Abandon() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    queue_.clear();
    observed_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (observer_thread_.joinable()) observer_thread_.join();
  statements_.clear();
}

bool TInsertWriter::Take(std::deque<Batch>& from, bool& working, Batch& batch) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !from.empty() || stop_; });
    if (stop_) return false;
    batch = std::move(from.front());
    from.pop_front();
    // Set under the same lock that removes the batch, so Finish cannot find the queue empty and
    // the thread idle while a batch is in hand.
    working = true;
  }
  changed_.notify_all();
  return true;
}

void TInsertWriter::Spare(Batch& batch, bool& working) {
  {
    const std::lock_guard lock(mutex_);
    working = false;
    std::vector<LongText>().swap(batch.long_texts);
    spare_.push_back(std::move(batch));
  }
  changed_.notify_all();
}

void TInsertWriter::Run() {
  for (Batch batch; Take(queue_, busy_, batch);) {
    Store(batch);
    if (observer_ == nullptr) {
      Spare(batch, busy_);
      continue;
    }
    {
      std::unique_lock lock(mutex_);
      // As far ahead of the observer as of the reader, no more.
      changed_.wait(lock, [&] { return observed_.size() < kBatchesAhead || stop_; });
      if (stop_) return;
      observed_.push_back(std::move(batch));
      busy_ = false;
    }
    changed_.notify_all();
  }
}

void TInsertWriter::Observe() {
  for (Batch batch; Take(observed_, observing_, batch);) {
    ObserveBatch(batch);
    Spare(batch, observing_);
  }
}

void TInsertWriter::ObserveBatch(const Batch& batch) {
  try {
    const Slot* first = batch.values.data();
    // Goes by the rowids, not by batch.records: when a record fails partway, those stored before
    // it are still shown. The views in seen_ point into the batch, so they last no longer than its
    // texts.
    for (const std::int64_t rowid : batch.rowids) {
      seen_.clear();
      for (size_t p = 0; p < batch.per_record; ++p) {
        const Slot& s = first[p];
        seen_.push_back(
            {s.kind, s.integer,
             s.kind == TRecordBuffer::Value::kText ? TextOf(batch, s) : std::string_view()});
      }
      observer_->Stored(rowid, batch.flags, seen_.data());
      first += batch.per_record;
    }
  } catch (const std::exception& e) {
    // Told as a record that failed to store: the import stores its records again without the
    // writer, and the observer is told to forget them.
    const std::lock_guard lock(mutex_);
    if (observer_failure_.empty()) observer_failure_ = e.what();
    failed_.store(true);
  }
}

std::string_view TInsertWriter::TextOf(const Batch& batch, const Slot& s) {
  const auto at = static_cast<size_t>(s.integer);
  return s.long_text ? batch.long_texts[at].text
                     : std::string_view(batch.text.data() + at, s.length);
}

void TInsertWriter::Store(Batch& batch) {
  // Empty leaves the rowids of the batch's last round in place; without this, an early return
  // would show them to the observer again.
  batch.rowids.clear();
  if (failed_.load(std::memory_order_relaxed)) return;
  auto it = statements_.find(batch.sql);
  if (it == statements_.end()) {
    try {
      it = statements_.emplace(batch.sql, db_.Prepare(batch.sql)).first;
    } catch (const Exception& e) {
      failure_ = e.what();
      failed_.store(true);
      return;
    }
  }
  sqlite3_stmt* stmt = it->second.get();
  const Slot* v = batch.values.data();
  for (size_t r = 0; r < batch.records; ++r) {
    for (size_t p = 0; p < batch.per_record; ++p, ++v) {
      const int param = static_cast<int>(p) + 1;
      switch (v->kind) {
        case TRecordBuffer::Value::kInt:
          sqlite3_bind_int64(stmt, param, v->integer);
          break;
        case TRecordBuffer::Value::kText: {
          const std::string_view text = TextOf(batch, *v);
          // SQLITE_STATIC makes SQLite use the bytes in place, so the batch's texts must not move
          // or change before the step.
          sqlite3_bind_text(stmt, param, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
          break;
        }
        case TRecordBuffer::Value::kNull:
          sqlite3_bind_null(stmt, param);
          break;
      }
    }
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
      failure_ = db_.ErrorText("cannot store a record");
      sqlite3_reset(stmt);
      failed_.store(true);
      return;
    }
    sqlite3_reset(stmt);
    stored_.fetch_add(1, std::memory_order_relaxed);
    // Read right after the step, since the next INSERT on the connection replaces it.
    if (observer_ != nullptr) batch.rowids.push_back(sqlite3_last_insert_rowid(db_.Handle()));
  }
}

}  // namespace vorn
