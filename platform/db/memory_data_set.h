// TMemDataSet: a data set whose records live in memory, behind the same interface as TTable.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/affinity.h"
#include "platform/db/data_set.h"

namespace vorn {

class TTable;

// Records in memory, in insertion order, for running a processor's own import or export without
// a database (to see that a text reads back, or to hold a DAT file's records for comparison). It
// behaves as a TTable of the same columns does for everything the processors rely on: a pending
// record stores only its assigned columns (the others are NULL), Next and Append store or drop
// it, Edit does nothing on an empty data set, errors read as a table's do, and each stored value
// is converted by its column's declared type as SQLite converts it (AffinityOf), so that it reads
// back as it would from the table. Exclusive use makes Rollback restore what the data set held
// when exclusive use began. One difference no processor meets: after an edit is posted, the
// current record reads its new values, where a table's cursor shows the old ones until it moves.
//
// It owns its records: one flat array of 16-byte values (no allocation per value; texts live in
// one shared buffer). TableName only names the data set in error messages. Single-threaded.
class TMemDataSet final : public TCursorDataSet {
 public:
  enum class TValueKind : std::uint8_t { kNull, kInteger, kReal, kText };
  // A stored value as the host reads it. `text` points into the data set: valid until the data set
  // next changes.
  struct Value {
    TValueKind kind = TValueKind::kNull;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view text;
  };

  explicit TMemDataSet(TComponent* AOwner = nullptr);
  ~TMemDataSet() override;

  // Defines the columns (name and declared SQL type) and drops every record; only while closed.
  void SetColumns(std::vector<TColumnDef> columns);
  const std::vector<TColumnDef>& Columns() const { return columns_; }
  // Takes the table's name, columns and records (in the table's order). A closed table is opened
  // and closed again; an open one is left on its first record.
  void CopyFrom(TTable& table);
  // Takes up to `records` records of an open table from its current record on, in place of those
  // held (same columns as the table's), and moves the table past them; false when none were left.
  // For walking a table a window at a time.
  bool CopyNextFrom(TTable& table, int records);
  // Hands each record that Post stores to `sink` (as the data set's only record) and drops it
  // after the call, so that a kind's import into the data set holds one record at a time. An
  // empty function keeps the records again.
  void StreamTo(std::function<void(const TMemDataSet&)> sink) { sink_ = std::move(sink); }

  // Direct access for comparisons, without the cursor.
  int RecordCount() const { return static_cast<int>(records_); }
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  Value At(int record, int column) const;
  // Appends a record of ColumnCount() values, stored as given (they are stored values already,
  // e.g. read from another data set).
  void AppendRecord(std::span<const Value> values);
  void Reserve(int records);

  void Open() override;
  void Close() override;
  void Rollback() override;
  void Post() override;
  void EmptyTable() override;
  const TFieldDefs& FieldDefs() override { return fields_.Defs(); }

 protected:
  bool ReadNull(int index) const override;
  void ReadString(int index, std::string& out) const override;
  std::int32_t ReadInteger(int index) const override;

 private:
  struct Slot {
    TValueKind kind = TValueKind::kNull;
    std::uint32_t length = 0;  // of a text
    union {
      std::int64_t integer = 0;
      double real;
      std::uint64_t offset;  // of a text in text_
    };
  };
  // What Rollback goes back to: taken lazily, at the first change under exclusive use.
  enum class Saved { kNone, kPending, kTaken };

  void Deactivate();
  void ResetCursor() override;
  void StepCursor() override;
  void Preserve(bool clearing);
  Slot StoreText(std::string_view text);
  void CopyRows(TTable& table, size_t most);
  void ForgetRecords();  // no records, the columns kept
  Slot Convert(const TRecordBuffer::Value& v, TAffinity affinity);
  const Slot& Current(int index) const {
    return slots_[pos_ * columns_.size() + static_cast<size_t>(index)];
  }

  std::vector<TColumnDef> columns_;
  std::vector<TAffinity> affinities_;

  std::vector<Slot> slots_;  // records_ rows of columns_.size() slots
  std::string text_;
  size_t records_ = 0;

  Saved saved_ = Saved::kNone;
  std::vector<Slot> saved_slots_;
  std::string saved_text_;
  size_t saved_records_ = 0;

  size_t pos_ = 0;
  std::function<void(const TMemDataSet&)> sink_;
};

}  // namespace vorn
