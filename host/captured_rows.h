// The records an import stored, as it stored them, kept aside (in memory while they fit in one
// piece, else in a temporary file) so that the import's proof can read them back without walking
// the table. The rows come in the order they
// were stored; the proof may read them instead of the table only where the table gives them back
// in that order and keeps exactly the values bound (TStoredRowsFingerprint decides the latter).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/table_fingerprint.h"
#include "platform/db/data_set.h"
#include "platform/db/table.h"
#include "platform/os/file.h"

namespace vorn::host {

// Written on the insert writer's thread, one row at a time, in FingerprintBuilder's row form (the
// rowid, then each column taken); read on the caller's once the writer is done. Anything that
// goes wrong (no temporary file, a full disk, a row out of order or too long to be worth it)
// leaves it unusable, never fails the import.
class TCapturedRows {
 public:
  // `columns` are the columns each row holds, in their order (those the fingerprint takes).
  explicit TCapturedRows(std::vector<std::string> columns);
  ~TCapturedRows();
  TCapturedRows(const TCapturedRows&) = delete;
  TCapturedRows& operator=(const TCapturedRows&) = delete;

  // One stored row; `order` is what the table orders it by (its key, or its rowid), which must
  // rise from row to row.
  void Add(std::int64_t order, std::string_view row);
  // Stops taking rows: the table is not read in their order, or they are not what it holds.
  void Drop() { usable_ = false; }
  // After the last row: whether the rows can stand for the table.
  bool Finish();

  const std::vector<std::string>& Columns() const { return columns_; }

 private:
  friend class TCapturedRowsDataSet;
  void Flush();

  std::vector<std::string> columns_;
  bool usable_ = true, any_ = false;
  bool in_file_ = false;  // the rows went to the file; else all of them are in pending_
  std::int64_t last_order_ = 0;
  std::string path_;
  os::File out_, in_;
  std::string pending_;
};

// The captured rows behind the data-set interface the processors read, with the table's columns
// and names: a column the rows do not hold reads as missing (Missed() tells, and the reader should
// turn to the table). Read-only: a change raises. Reads in one pass; starting over after a row
// was read counts as missing too.
class TCapturedRowsDataSet final : public TCursorDataSet {
 public:
  TCapturedRowsDataSet(TCapturedRows& rows, TTable& table);
  ~TCapturedRowsDataSet() override;

  bool Missed() const { return missed_; }
  std::int64_t RecordsVisited() const { return visited_.load(std::memory_order_relaxed); }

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
  void ResetCursor() override;
  void StepCursor() override;
  void Advance();           // decodes the next row
  bool Load(size_t bytes);  // at least `bytes` unread in bytes_, reading more as needed
  const FingerprintBuilder::RowValue* At(int index) const;

  TCapturedRows& rows_;
  std::vector<int> place_;  // of each table column among the rows' columns, or -1
  std::string bytes_;
  size_t start_ = 0, end_ = 0;  // the unread part of bytes_
  int read_ = 0;                // rows decoded so far
  bool at_end_ = false;
  std::vector<FingerprintBuilder::RowValue> current_;
  mutable bool missed_ = false;
  std::atomic<std::int64_t> visited_{0};
};

}  // namespace vorn::host
