// TTable: the data set that is a table of an SQLite database.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/component.h"
#include "platform/db/data_set.h"
#include "platform/db/database.h"
#include "platform/db/insert_writer.h"
#include "platform/db/read_ahead.h"

namespace vorn {

// A table of an SQLite database. Records come in primary-key order (rowid order when the table has
// none). Opening with Exclusive set takes the whole database for this table inside one
// transaction (a savepoint when the connection already has one), or fails at once with "database
// ... is in use"; Close commits it, Rollback or destruction undoes it. A record being edited or
// inserted stores only the columns assigned to it; statements are prepared once per table and
// reused. Names are always quoted and values always bound.
//
// The database is either a TDatabase the host lends (it must outlive the table) or, when Database
// is left empty, a connection of the table's own on DatabaseName. Single-threaded.
class TTable final : public TCursorDataSet {
 public:
  explicit TTable(TComponent* AOwner = nullptr);
  ~TTable() override;

  TDatabase* Database = nullptr;
  std::string DatabaseName;
  // Under exclusive use, records inserted are stored on a thread of their own (TInsertWriter)
  // while the caller goes on; read at Open. A record that fails to store raises
  // EDeferredStoreFailed at a later Post or at Close, not at its own.
  bool DeferInserts = false;
  // Sees every record the deferred inserts store (see TStoredRowObserver); it must outlive the
  // table's exclusive use. Records stored otherwise are not shown to it.
  TStoredRowObserver* StoredRows = nullptr;
  // A walk without exclusive use steps the cursor on a thread of its own, a few thousand records
  // ahead (TReadAhead), for exports; the records read the same. While it reads ahead, the table
  // stores nothing, and its connection is the walk's until the walk reaches its end, the table
  // closes or StopReadAhead: nothing else may use the connection meanwhile. Read at each start of
  // the walk (Open, First).
  bool ReadAhead = false;
  // Ends the reading ahead at once, so that the connection is free again: for what must use it in
  // the middle of a walk (naming a record for an error). The walk's records after the current one
  // are gone: it reads as at its end.
  void StopReadAhead();

  void Open() override;
  void Close() override;
  void Rollback() override;
  void Post() override;
  void EmptyTable() override;
  const TFieldDefs& FieldDefs() override;

  // The current record's value at field position `index` as stored, read straight off the cursor,
  // for walks that compare many records: only in browse state on a record (kNull otherwise).
  // A text's or blob's bytes stay valid until the cursor moves; a real gives its kind only.
  struct TStored {
    enum Kind : std::uint8_t { kNull, kInteger, kReal, kText } kind = kNull;
    std::int64_t integer = 0;
    std::string_view text;
  };
  TStored Stored(int index) const;

  // The columns with their declared types, in stored order (read from the schema on first use).
  const std::vector<TColumnDef>& Columns();

  // Limits the records an Open reads to those whose rowid lies in [first, last] (a table with a
  // rowid only); nullopt reads them all. Takes effect at the next Open.
  void SetRowidRange(std::optional<std::pair<std::int64_t, std::int64_t>> range) {
    rowid_range_ = range;
  }
  // Whether the walk since the cursor last went to the first record met the rowids in rising
  // order, so that the table's order is its rowid order as far as it went.
  bool RowidsRose() const { return has_rowid_ && rowids_rose_; }

  // Records stored and records the cursor reached since the table was created. Another thread
  // may read them (a progress display); the table's own thread is their one writer.
  std::int64_t RecordsStored() const { return stored_.load(std::memory_order_relaxed); }
  std::int64_t RecordsVisited() const { return visited_.load(std::memory_order_relaxed); }

 protected:
  bool ReadNull(int index) const override;
  void ReadString(int index, std::string& out) const override;
  void AppendString(int index, std::string& out, size_t room) const override;
  std::int32_t ReadInteger(int index) const override;

 private:
  friend class TMemDataSet;  // copies the records straight off the cursor
  TDatabase& Db();
  void LoadFieldDefs();
  void Deactivate();
  void ResetCursor() override;
  void StepCursor() override;
  void StartReadAhead();
  sqlite3_stmt* InsertStatement();
  void ForgetInserts();  // empties the insert statements' cache
  sqlite3_stmt* UpdateStatement();
  void BindBuffer(sqlite3_stmt* stmt);
  void StoreAndFinish(sqlite3_stmt* stmt);
  std::string CurrentKey() const;
  // The current record's value at cursor column `column` (0: the rowid), off the walk read ahead
  // or off the cursor; a text (or a real's text) as SQLite gives it, valid until the cursor moves.
  TReadAhead::Value Column(int column) const;

  std::string InsertSql(const std::vector<char>& flags) const;
  void DrainInserts();  // waits for the deferred inserts; EDeferredStoreFailed when one failed
  void DropInserts();

  std::unique_ptr<TInsertWriter> writer_;
  std::unique_ptr<TReadAhead> ahead_;
  bool ahead_wanted_ = false;  // the walk reads ahead once it leaves its first record
  std::optional<bool> utf8_;   // the database's texts are UTF-8
  std::int64_t stored_at_open_ = 0;
  std::unique_ptr<TDatabase> own_db_;
  TDatabase* db_ = nullptr;
  std::optional<Transaction> txn_;  // held while open for exclusive use
  std::atomic<std::int64_t> stored_{0};
  std::atomic<std::int64_t> visited_{0};
  bool has_rowid_ = true;
  std::int64_t rowid_ = 0;
  bool rowids_rose_ = true;
  std::optional<std::pair<std::int64_t, std::int64_t>> rowid_range_;

  std::vector<TColumnDef> columns_;
  std::int64_t record_ = 0;  // the current record's number, from 1
  bool defs_loaded_ = false;
  std::string order_by_;
  std::vector<int> pk_columns_;  // the primary key's columns, in key order

  Statement cursor_;
  std::unordered_map<std::string, Statement> insert_cache_;
  sqlite3_stmt* last_insert_ = nullptr;  // in insert_cache_, for the columns of last_insert_key_
  std::string last_insert_key_;
  std::unordered_map<std::string, Statement> update_cache_;
  std::string key_;
};

}  // namespace vorn
