// TInsertWriter: the INSERTs of a bulk import, bound and stepped on a thread of its own while the
// caller goes on reading its file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/db/data_set.h"
#include "platform/db/database.h"
#include "platform/db/statement.h"

namespace vorn {

// Sees each record a TInsertWriter has stored, on the writer's thread: its rowid, which columns
// the INSERT assigned (as TRecordBuffer::AssignedFlags) and their values in column order.
class TStoredRowObserver {
 public:
  struct Value {
    TRecordBuffer::Value::Kind kind;
    std::int64_t integer;
    std::string_view text;
  };
  virtual ~TStoredRowObserver() = default;
  virtual void Stored(std::int64_t rowid, const std::vector<char>& assigned,
                      const Value* values) = 0;
};

// Takes records from one thread (the caller's) and stores them on its own, in the order given,
// through the connection it is lent: from construction until Finish or Abandon returns, nothing
// else may use that connection. Fewer records than a batch are stored by Finish on the caller's
// thread, without a thread started. Records go over in batches, at most a few batches ahead of the
// writer, so that the memory held stays small. The first record that fails to store stops the
// writer; the records after it are dropped and the failure is told by Add (at once) and Finish.
class TInsertWriter {
 public:
  // `sql_for` gives the INSERT of a record whose assigned columns are the flags (as
  // TRecordBuffer::AssignedFlags); it runs on the caller's thread. `stored` counts each record
  // once it is stored.
  TInsertWriter(TDatabase& db, std::function<std::string(const std::vector<char>&)> sql_for,
                std::atomic<std::int64_t>& stored, TStoredRowObserver* observer = nullptr);
  ~TInsertWriter();
  TInsertWriter(const TInsertWriter&) = delete;
  TInsertWriter& operator=(const TInsertWriter&) = delete;

  // Queues the buffer's assigned values as one record; false once a record has failed.
  bool Add(TRecordBuffer& record);  // takes a long text out of the buffer rather than copying it
  // Waits until every record queued is stored; the failure's text, when one failed.
  std::optional<std::string> Finish();
  // Stops at once, dropping what is queued.
  void Abandon();

 private:
  struct Slot {
    TRecordBuffer::Value::Kind kind;
    std::int64_t integer;  // or the text's offset in `text`, or its place in `long_texts`
    std::uint32_t length;
    bool long_text = false;
  };
  struct Batch {
    std::string sql;
    std::vector<char> flags;
    std::vector<Slot> values;
    std::string text;
    std::vector<LongText> long_texts;
    size_t records = 0;
    size_t per_record = 0;
    std::vector<std::int64_t> rowids;  // of the records stored, for the observer
    // No records, its statement and columns kept.
    void Empty() {
      values.clear();
      text.clear();
      std::vector<LongText>().swap(long_texts);
      records = 0;
    }
  };

  void Start();      // the writer's and the observer's threads, where they can be had
  void Hand();       // the current batch to the thread
  void StoreHere();  // the current batch stored and observed on the caller's thread
  void ObserveBatch(const Batch& batch);
  void Run();
  void Store(Batch& batch);  // nothing once a record failed
  void Observe();            // the observer's thread: shows it each stored batch
  // Waits for the first batch of `from` and takes it, marking `working`; false once stopped.
  bool Take(std::deque<Batch>& from, bool& working, Batch& batch);
  // Puts a batch done with among the spare ones, its long texts let go, and ends `working`.
  void Spare(Batch& batch, bool& working);
  static std::string_view TextOf(const Batch& batch, const Slot& s);

  TDatabase& db_;
  std::function<std::string(const std::vector<char>&)> sql_for_;
  std::atomic<std::int64_t>& stored_;
  TStoredRowObserver* observer_;
  std::vector<TStoredRowObserver::Value> seen_;  // the observer thread's own

  Batch current_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> queue_;
  std::deque<Batch> observed_;  // stored, waiting for the observer
  std::vector<Batch> spare_;
  bool busy_ = false;       // the writer is storing a batch
  bool observing_ = false;  // the observer is looking at one
  bool stop_ = false;
  bool tried_ = false;    // Start has run
  bool threads_ = false;  // and the threads run
  std::atomic<bool> failed_{false};
  std::string failure_;                                    // the writer's
  std::string observer_failure_;                           // the observer's
  std::unordered_map<std::string, Statement> statements_;  // the writer thread's own
  // The observer sees the records on a thread of its own, so that the writer only stores.
  std::thread observer_thread_;
  std::thread thread_;
};

}  // namespace vorn
