// TReadAhead: a walk of a query's rows stepped on a thread of its own, a few batches ahead of the
// caller, so that a long export spends its own thread on formatting rather than in SQLite.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/db/database.h"

struct sqlite3_stmt;
struct sqlite3_value;

namespace vorn {

// Steps `stmt` from where it stands (freshly reset, or on a row the caller has done with) to its
// last row and copies each row's `columns` values, as SQLite gives them, for the caller to read
// row by row. From construction until the
// walk has reached its end (Next gave false) or the object is gone, the connection belongs to the
// thread: nothing else may use it. The statement stays the caller's.
class TReadAhead {
 public:
  // A column's value in the current row. `type` is SQLite's fundamental type (SQLITE_INTEGER,
  // ...); `text` holds a text's or blob's bytes, and a real as SQLite writes it as text.
  struct Value {
    int type = 0;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view text;
  };

  // A value as SQLite gives it: the one read of a column, off a walk read ahead and off a cursor
  // alike; the text is valid until the cursor moves.
  static Value Read(sqlite3_value* v);

  // `failure` is what a failed step says, as TDatabase::ErrorText words it with that context.
  TReadAhead(TDatabase& db, sqlite3_stmt* stmt, int columns, std::string failure);
  ~TReadAhead();
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // Moves to the next row; false after the last. Raises EDatabaseError where the step failed.
  bool Next();
  // Valid after Next gave true; a text until the next call of Next.
  Value At(int column) const {
    const Slot& s = batch_.slots[row_ * columns_ + static_cast<size_t>(column)];
    Value v;
    v.type = s.type;
    if (s.type == kInteger) v.integer = s.integer;
    if (s.type == kFloat) v.real = s.real;
    v.text = std::string_view(batch_.text).substr(s.offset, s.length);
    return v;
  }

 private:
  static constexpr int kInteger = 1, kFloat = 2;  // as SQLite numbers its types
  struct Slot {
    std::int32_t type;
    std::uint32_t length;  // of a text, in `text`
    std::uint64_t offset;
    union {
      std::int64_t integer;
      double real;
    };
  };
  struct Batch {
    std::vector<Slot> slots;
    std::string text;
    size_t rows = 0;
    bool last = false;                  // the walk ends after it
    std::optional<std::string> failed;  // ... because a step failed
  };

  void Run();
  void Stop();

  TDatabase& db_;
  sqlite3_stmt* stmt_;
  size_t columns_;
  std::string failure_;

  Batch batch_;  // the caller's current one
  size_t row_ = 0;
  bool started_ = false, ended_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> queue_;
  std::vector<Batch> spare_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vorn
