/*
 * Reads a table through one SELECT cursor and stores records through prepared INSERT and UPDATE
 * statements cached by the set of columns they assign. Loading the field definitions settles the
 * sort order and whether there is a rowid, and Open builds the SELECT from both. The cursor's
 * column 0 is the rowid or NULL, so field i is read from column i + 1. Reads take a pending buffer
 * value first, then the stored row, which comes from the read-ahead thread while one runs.
 * Deferred inserts are drained before the cursor moves or an edit is stored, and helper threads
 * stop before the statements are finalized.
 */
#include "platform/db/table.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/exceptions.h"
#include "platform/sysutils.h"

namespace vorn {

TTable::TTable(TComponent* AOwner) : TCursorDataSet(AOwner) {}

TTable::~TTable() {
  StopReadAhead();
  DropInserts();
  // Statements go before the transaction they read in is undone.
  cursor_.Finalize();
  ForgetInserts();
  update_cache_.clear();
  txn_.reset();
}

// A lent database wins over the table's own connection, which is created once and given the
// current DatabaseName on each call.
TDatabase& TTable::Db() {
  if (Database != nullptr) return *Database;
  if (!own_db_) own_db_ = std::make_unique<TDatabase>();
  own_db_->DatabaseName = DatabaseName;
  return *own_db_;
}

void TTable::LoadFieldDefs() {
  TDatabase& db = Db();
  Statement info = db.Prepare("SELECT name, type, pk FROM pragma_table_info(?1)");
  info.BindTextNoCopy(1, TableName);
  std::vector<TFieldDef> defs;
  columns_.clear();
  std::vector<std::pair<int, std::string>> pk;
  while (info.Step()) {
    TColumnDef column{info.ColumnText(0), info.ColumnText(1)};
    // The pk column is 0 outside the primary key and otherwise the column's place in the key, from
    // 1. For columns a, b with PRIMARY KEY (b, a) the pairs are (2, a) and (1, b); sorted below,
    // they order by b, then a, and pk_columns_ becomes {1, 0}.
    const int pk_index = static_cast<int>(info.ColumnInt64(2));
    if (pk_index > 0) pk.emplace_back(pk_index, column.Name);
    defs.push_back(TFieldDef{column.Name, FieldTypeOf(column.DeclaredType), column.DeclaredType});
    columns_.push_back(std::move(column));
  }
  if (defs.empty()) throw EDatabaseError("no such table: " + Quoted());

  // The probe is prepared but never stepped: whether the name rowid resolves is all it tells. A
  // WITHOUT ROWID table fails here, which clears has_rowid_ and is no error.
  sqlite3_stmt* probe = nullptr;
  const std::string probe_sql = "SELECT rowid FROM " + Quoted() + " LIMIT 0";
  // A view's rows come in the view's own order (its ORDER BY); the rowid a view gives is NULL, and
  // ordering by it would put them in whatever order the query plan finds.
  has_rowid_ = db.FindObject(TableName) != TSchemaObject::kView &&
               sqlite3_prepare_v2(db.Handle(), probe_sql.c_str(), -1, &probe, nullptr) == SQLITE_OK;
  Statement(probe).Finalize();

  std::sort(pk.begin(), pk.end());
  order_by_.clear();
  pk_columns_.clear();
  for (const auto& [_, name] : pk) {
    order_by_ += (order_by_.empty() ? "" : ", ") + QuoteIdentifier(name);
    for (size_t i = 0; i < columns_.size(); ++i)
      if (columns_[i].Name == name) pk_columns_.push_back(static_cast<int>(i));
  }
  if (order_by_.empty() && has_rowid_) order_by_ = "rowid";

  // Taken now, because the next line moves defs away.
  const size_t n = defs.size();
  fields_.Define(this, std::move(defs));
  buffer_.Reset(n);
  defs_loaded_ = true;
}

const TFieldDefs& TTable::FieldDefs() {
  if (!defs_loaded_) LoadFieldDefs();
  return fields_.Defs();
}

const std::vector<TColumnDef>& TTable::Columns() {
  if (!defs_loaded_) LoadFieldDefs();
  return columns_;
}

// The exclusive transaction starts before the schema is read, so definitions and records are seen
// under the same lock. If it cannot start, the exception leaves before anything else has been set
// up.
void TTable::Open() {
  if (Active()) return;
  db_ = &Db();
  if (exclusive_) txn_.emplace(*db_, TTransactionKind::kExclusive);
  try {
    LoadFieldDefs();
    std::string sql = "SELECT ";
    // The NULL keeps column 0 occupied, so the fields keep their offset of one in a table without
    // a rowid.
    sql += has_rowid_ ? "rowid" : "NULL";
    for (const TColumnDef& c : columns_) sql += ", " + QuoteIdentifier(c.Name);
    sql += " FROM " + Quoted();
    // The same condition guards the two binds below: the parameters exist exactly when they are
    // bound.
    if (rowid_range_ && has_rowid_) sql += " WHERE rowid BETWEEN ?1 AND ?2";
    if (!order_by_.empty()) sql += " ORDER BY " + order_by_;
    cursor_ = db_->Prepare(sql);
    if (rowid_range_ && has_rowid_) {
      sqlite3_bind_int64(cursor_.get(), 1, rowid_range_->first);
      sqlite3_bind_int64(cursor_.get(), 2, rowid_range_->second);
    }
    ForgetInserts();
    update_cache_.clear();
    state_ = TDataSetState::dsBrowse;
    ResetCursor();
    if (exclusive_ && DeferInserts) {
      // Kept so that Rollback can take the records of this opening out of the count.
      stored_at_open_ = stored_.load();
      writer_ = std::make_unique<TInsertWriter>(
          *db_, [this](const std::vector<char>& flags) { return InsertSql(flags); }, stored_,
          StoredRows);
    }
  } catch (...) {
    // The reader uses cursor_, so it stops first; dropping txn_ last rolls the transaction back
    // once no statement of the cursor is left in it.
    StopReadAhead();
    state_ = TDataSetState::dsInactive;
    cursor_.Finalize();
    txn_.reset();
    throw;
  }
}

void TTable::DrainInserts() {
  if (!writer_) return;
  const std::optional<std::string> failure = writer_->Finish();
  if (failure) throw EDeferredStoreFailed(*failure);
}

void TTable::DropInserts() {
  if (!writer_) return;
  writer_->Abandon();
  writer_.reset();
}

// Leaves txn_ alone: Close commits it afterwards and Rollback undoes it. The field definitions
// stay loaded, so FieldDefs and Columns still answer on a closed table.
void TTable::Deactivate() {
  StopReadAhead();
  DropInserts();
  state_ = TDataSetState::dsInactive;
  cursor_.Finalize();
  ForgetInserts();
  update_cache_.clear();
  has_row_ = false;
  eof_ = true;
}

void TTable::Close() {
  if (!Active()) return;
  // A record still being edited or inserted is discarded, not stored.
  Cancel();
  if (writer_) {
    try {
      DrainInserts();
    } catch (...) {
      // One failed deferred insert undoes the whole exclusive transaction before the error goes on
      // to the caller.
      Rollback();
      throw;
    }
  }
  Deactivate();
  if (txn_) {
    try {
      txn_->Commit();
    } catch (...) {
      txn_.reset();  // whatever the failed commit left open is undone now
      throw;
    }
    txn_.reset();
  }
}

void TTable::Rollback() {
  if (Active()) Cancel();
  // Records stored by the writer go with the transaction.
  if (writer_) stored_.store(stored_at_open_);
  Deactivate();
  txn_.reset();
}

void TTable::StepCursor() {
  DrainInserts();
  // The walk reads ahead from its second record on: Open, Refresh and First, which each start it
  // over, cost one step of the cursor rather than a thread and a batch each.
  if (ahead_wanted_ && record_ > 0 && has_row_) StartReadAhead();
  // The reader's answer is mapped to SQLite's codes so both sources share the code below. With a
  // reader, rc is ROW or DONE, so the failure branch concerns only the cursor stepped here.
  const int rc = ahead_ ? (ahead_->Next() ? SQLITE_ROW : SQLITE_DONE) : sqlite3_step(cursor_.get());
  if (rc == SQLITE_ROW) {
    has_row_ = true;
    eof_ = false;
    ++record_;
    const std::int64_t rowid =
        ahead_ ? ahead_->At(0).integer : sqlite3_column_int64(cursor_.get(), 0);
    // For rowids 3, 7, 5 the third record clears the flag, and it stays cleared until ResetCursor
    // starts the walk over.
    if (record_ > 1 && rowid <= rowid_) rowids_rose_ = false;
    rowid_ = rowid;
    // A plain load and store is enough, since only this thread writes the count; other threads
    // just read it.
    visited_.store(visited_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  } else {
    has_row_ = false;
    eof_ = true;
    if (rc != SQLITE_DONE) db_->Fail("cannot read table " + Quoted());
  }
}

void TTable::ResetCursor() {
  DrainInserts();
  // The reader steps this same statement, so it must be gone before the reset.
  StopReadAhead();
  cursor_.Reset();
  record_ = 0;
  rowids_rose_ = true;
  if (ReadAhead && !exclusive_) {
    // Only where a text reads as the same bytes whichever way it is read.
    if (!utf8_) {
      Statement encoding = db_->Prepare("PRAGMA encoding");
      utf8_ = encoding.Step() && encoding.ColumnText(0) == "UTF-8";
    }
    // Only a wish so far: the step below still runs on this thread, and Post refuses to store from
    // here on.
    ahead_wanted_ = *utf8_;
  }
  StepCursor();
}

void TTable::StartReadAhead() {
  // Cleared before the attempt, so a thread that cannot be started is not tried again at each
  // step, and Post is free to store.
  ahead_wanted_ = false;
  try {
    ahead_ =
        std::make_unique<TReadAhead>(*db_, cursor_.get(), static_cast<int>(columns_.size()) + 1,
                                     "cannot read table " + Quoted());
  } catch (const std::system_error&) {
    // No thread to be had: the walk steps the cursor itself.
  }
}

void TTable::StopReadAhead() {
  // An ordinary walk keeps its current record; only one that reads ahead, or was about to, loses
  // its place.
  if (!ahead_ && !ahead_wanted_) return;
  ahead_.reset();
  ahead_wanted_ = false;
  has_row_ = false;
  eof_ = true;
}

// Parameters are numbered over the assigned fields alone, in field order, just as InsertSql and
// UpdateStatement place their marks. With fields 0 and 2 assigned, field 2 goes to parameter 2.
void TTable::BindBuffer(sqlite3_stmt* stmt) {
  int param = 0;
  for (size_t i = 0; i < buffer_.Size(); ++i) {
    if (!buffer_.Assigned(i)) continue;
    const TRecordBuffer::Value& v = buffer_[i];
    ++param;
    switch (v.kind) {
      case TRecordBuffer::Value::kInt:
        sqlite3_bind_int64(stmt, param, v.i);
        break;
      case TRecordBuffer::Value::kText:
        // SQLITE_STATIC makes SQLite keep the pointer without copying, so buffer_ must not change
        // until the statement has been stepped.
        sqlite3_bind_text(stmt, param, v.Text().data(), static_cast<int>(v.Text().size()),
                          SQLITE_STATIC);
        break;
      // An assigned null is stored as NULL, whereas an unassigned column is left out of the INSERT
      // and gets its default.
      case TRecordBuffer::Value::kNull:
        sqlite3_bind_null(stmt, param);
        break;
    }
  }
}

void TTable::ForgetInserts() {
  // The pointer refers to a statement the cache owns, so both go together.
  last_insert_ = nullptr;
  insert_cache_.clear();
}

// Flags {1, 0, 1} over columns a, b, c name a and c with two marks. With no flag set the result is
// DEFAULT VALUES, as SQLite accepts no empty column list.
std::string TTable::InsertSql(const std::vector<char>& flags) const {
  std::string sql = "INSERT INTO " + Quoted();
  std::string cols, params;
  for (size_t i = 0; i < flags.size(); ++i) {
    if (!flags[i]) continue;
    if (!cols.empty()) {
      cols += ", ";
      params += ", ";
    }
    cols += QuoteIdentifier(fields_.At(static_cast<int>(i)).Name);
    params += '?';
  }
  return cols.empty() ? sql + " DEFAULT VALUES" : sql + " (" + cols + ") VALUES (" + params + ")";
}

sqlite3_stmt* TTable::InsertStatement() {
  // An import assigns the same columns to every record: the last statement is checked first,
  // without hashing the record's shape.
  const std::vector<char>& flags = buffer_.AssignedFlags();
  if (last_insert_ != nullptr &&
      std::equal(flags.begin(), flags.end(), last_insert_key_.begin(), last_insert_key_.end()))
    return last_insert_;
  key_.assign(flags.begin(), flags.end());
  // Cleared before the key changes: if Prepare throws below, the old statement must not be left
  // paired with the new key.
  last_insert_ = nullptr;
  last_insert_key_ = key_;
  auto it = insert_cache_.find(key_);
  if (it != insert_cache_.end()) return last_insert_ = it->second.get();
  return last_insert_ =
             insert_cache_.emplace(key_, db_->Prepare(InsertSql(flags))).first->second.get();
}

sqlite3_stmt* TTable::UpdateStatement() {
  key_.assign(buffer_.AssignedFlags().begin(), buffer_.AssignedFlags().end());
  auto it = update_cache_.find(key_);
  if (it != update_cache_.end()) return it->second.get();
  std::string sql = "UPDATE " + Quoted() + " SET ";
  bool first = true;
  for (size_t i = 0; i < buffer_.Size(); ++i) {
    if (!buffer_.Assigned(i)) continue;
    if (!first) sql += ", ";
    first = false;
    sql += QuoteIdentifier(fields_.At(static_cast<int>(i)).Name) + " = ?";
  }
  // The rowid's mark follows those of the SET list, so with two assigned columns it is parameter
  // 3.
  sql += " WHERE rowid = ?";
  return update_cache_.emplace(key_, db_->Prepare(sql)).first->second.get();
}

void TTable::StoreAndFinish(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE) {
    // The text is fetched before the reset, as later calls on the connection can replace its
    // error. Buffer and state are left as they were, so the record is still being edited.
    std::string text = db_->ErrorText("cannot store a record in table " + Quoted());
    sqlite3_reset(stmt);
    throw EDatabaseError(text);
  }
  stored_.store(stored_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  sqlite3_reset(stmt);
  buffer_.Clear();
  state_ = TDataSetState::dsBrowse;
}

void TTable::Post() {
  CheckActive("post");
  if (ahead_ || ahead_wanted_)
    throw EDatabaseError("cannot store a record in table " + Quoted() +
                         " while a walk reads it ahead");
  if (state_ == TDataSetState::dsInsert && writer_) {
    // A refused record means the writer has failed; the throw after DrainInserts covers the case
    // that it reports no failure.
    if (!writer_->Add(buffer_)) {
      DrainInserts();  // raises the writer's failure
      throw EDeferredStoreFailed("cannot store a record in table " + Quoted());
    }
    buffer_.Clear();
    state_ = TDataSetState::dsBrowse;
    return;
  }
  if (state_ == TDataSetState::dsInsert) {
    sqlite3_stmt* stmt = InsertStatement();
    BindBuffer(stmt);
    StoreAndFinish(stmt);
  } else if (state_ == TDataSetState::dsEdit) {
    // Stores the inserts queued earlier before the edit, which goes through the table's own
    // connection.
    DrainInserts();
    // Without assigned columns the UPDATE would have an empty SET list, which is not valid SQL.
    if (buffer_.AssignedCount() == 0) {
      state_ = TDataSetState::dsBrowse;
      return;
    }
    if (!has_rowid_)
      throw EDatabaseError("cannot edit records of table " + Quoted() + ": it has no rowid");
    sqlite3_stmt* stmt = UpdateStatement();
    BindBuffer(stmt);
    sqlite3_bind_int64(stmt, buffer_.AssignedCount() + 1, rowid_);
    StoreAndFinish(stmt);
  } else {
    data_set_errors::NotEditing(Quoted(), "post");
  }
}

void TTable::EmptyTable() {
  CheckActive("empty");
  Cancel();
  DrainInserts();
  StopReadAhead();
  // Ends the cursor's read before the rows under it are deleted; ResetCursor then runs the SELECT
  // afresh.
  cursor_.Reset();
  db_->Execute("DELETE FROM " + Quoted());
  ResetCursor();
}

bool TTable::ReadNull(int index) const {
  if (const TRecordBuffer::Value* v = Pending(index)) return v->kind == TRecordBuffer::Value::kNull;
  if (!OnStoredRow()) return true;
  if (ahead_) return ahead_->At(index + 1).type == SQLITE_NULL;
  return sqlite3_column_type(cursor_.get(), index + 1) == SQLITE_NULL;
}

void TTable::ReadString(int index, std::string& out) const {
  if (Pending(index) != nullptr) return buffer_.ReadString(static_cast<size_t>(index), out);
  if (!OnStoredRow()) return out.clear();
  const TReadAhead::Value v = Column(index + 1);
  if (v.type != SQLITE_INTEGER) {
    out.assign(v.text);  // "" for NULL
    return;
  }
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion cannot
  // run out of room.
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, v.integer);
  out.assign(digits, res.ptr);
}

// Appends the stored text directly. Pending values, a missing row and integers go to the base
// class.
void TTable::AppendString(int index, std::string& out, size_t room) const {
  if (Pending(index) != nullptr || !OnStoredRow()) return TDataSet::AppendString(index, out, room);
  const TReadAhead::Value v = Column(index + 1);
  if (v.type == SQLITE_INTEGER) return TDataSet::AppendString(index, out, room);
  // Reserves for the text and the caller's further room in one step: 10 bytes held, 5 of text and
  // a room of 20 reserve 35.
  out.reserve(out.size() + v.text.size() + room);
  out += v.text;
}

// One look at the column's value serves the type test and the read: each sqlite3_column_ call
// pays for the statement's checks again (the connection is used by this thread alone, so the
// value needs no protection).
TReadAhead::Value TTable::Column(int column) const {
  if (ahead_) return ahead_->At(column);
  return TReadAhead::Read(sqlite3_column_value(cursor_.get(), column));
}

TTable::TStored TTable::Stored(int index) const {
  TStored out;
  if (state_ != TDataSetState::dsBrowse || !has_row_) return out;
  // A text's bytes as stored: the walk read ahead copied them so (it reads UTF-8 databases only),
  // the cursor gives them as a blob. One look at the column's value serves the type test and the
  // read: each sqlite3_column_ call pays for the statement's checks again.
  TReadAhead::Value v;
  if (ahead_) {
    v = ahead_->At(index + 1);
  } else {
    sqlite3_value* c = sqlite3_column_value(cursor_.get(), index + 1);
    v.type = sqlite3_value_type(c);
    if (v.type == SQLITE_INTEGER) v.integer = sqlite3_value_int64(c);
    // Braced initializers are evaluated left to right, so the blob is fetched before its byte
    // count.
    if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB)
      v.text = {static_cast<const char*>(sqlite3_value_blob(c)),
                static_cast<size_t>(sqlite3_value_bytes(c))};
  }
  switch (v.type) {
    case SQLITE_INTEGER:
      out.kind = TStored::kInteger;
      out.integer = v.integer;
      break;
    case SQLITE_FLOAT:
      out.kind = TStored::kReal;
      break;
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      out.kind = TStored::kText;
      out.text = v.text;
      break;
    default:
      break;
  }
  return out;
}

std::int32_t TTable::ReadInteger(int index) const {
  if (Pending(index) != nullptr) return buffer_.ReadInteger(static_cast<size_t>(index));
  if (!OnStoredRow()) return 0;
  const TReadAhead::Value v = Column(index + 1);
  try {
    switch (v.type) {
      case SQLITE_NULL:
        return 0;
      case SQLITE_INTEGER:
        return CheckedInt32(v.integer);
      case SQLITE_FLOAT:
        // 3.0 is returned as 3. A fraction such as 3.5, or a value beyond 32 bits, goes on to
        // StrToInt as text; the range is tested before the cast because an out-of-range cast is
        // undefined.
        if (std::trunc(v.real) == v.real && v.real >= -2147483648.0 && v.real <= 2147483647.0)
          return static_cast<std::int32_t>(v.real);
        break;
      default:
        break;
    }
    return StrToInt(v.text);
  } catch (const EConvertError& e) {
    // The conversion error is reported again with the table, the record's key and the field.
    data_set_errors::NotAnInteger(Quoted(), CurrentKey(), fields_.At(index), e);
  }
}

// The current record as a modder finds it with SQL: its primary key, else its rowid, else its
// place in the table's order.
std::string TTable::CurrentKey() const {
  // Past the end, record_ still holds the number of the last record reached.
  if (!has_row_) return std::to_string(record_) + " (counting from 1)";
  std::string key;
  for (const int c : pk_columns_) {
    const TReadAhead::Value v = Column(c + 1);
    std::string value = v.type == SQLITE_INTEGER ? std::to_string(v.integer)
                        : v.type == SQLITE_NULL || v.text.data() == nullptr ? "NULL"
                                                                            : std::string(v.text);
    // Only texts are quoted: a key of id 7 and name x reads as id 7, name 'x'.
    if (v.type == SQLITE_TEXT) value = "'" + value + "'";
    key += (key.empty() ? "" : ", ") + columns_[static_cast<size_t>(c)].Name + " " + value;
  }
  if (!key.empty()) return key;
  if (has_rowid_) return "rowid " + std::to_string(rowid_);
  return std::to_string(record_) + " (counting from 1)";
}

}  // namespace vorn
