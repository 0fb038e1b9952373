#include "platform/db/table.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/exceptions.h"
#include "platform/sysutils.h"

namespace vorn {

namespace {
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::int32_t CheckedInt32(std::int64_t v) {
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    throw EConvertError("'" + IntToStr(v) + "' is not a valid integer value");
  return static_cast<std::int32_t>(v);
}
}  // namespace

TFieldType FieldTypeOf(std::string_view declared_type) {
  std::string t;
  for (char c : declared_type) t += Upper(c);
  auto has = [&](const char* s) { return t.find(s) != std::string::npos; };
  if (has("SMALLINT") || has("TINYINT")) return ftSmallint;
  if (has("INT")) return ftInteger;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return ftString;
  if (has("REAL") || has("FLOA") || has("DOUB")) return ftFloat;
  if (t.empty() || has("BLOB")) return ftBlob;
  return ftUnknown;
}

void TFieldDefs::OutOfRange(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// TField reaches its data set's record through these.
const std::string& TField::FieldName() const {
  return ds_->FieldNameAt(index_);
}
TFieldType TField::DataType() const {
  return ds_->FieldTypeAt(index_);
}
bool TField::IsNull() const {
  return ds_->ReadNull(index_);
}
std::string TField::AsString() const {
  std::string s;
  ds_->ReadString(index_, s);
  return s;
}
void TField::AsStringTo(std::string& out) const {
  ds_->ReadString(index_, out);
}
std::int32_t TField::AsInteger() const {
  return ds_->ReadInteger(index_);
}
void TField::SetAsString(std::string_view text) {
  ds_->WriteString(index_, text);
}
void TField::SetAsInteger(std::int32_t number) {
  ds_->WriteInteger(index_, number);
}

size_t TTable::NameHash::operator()(std::string_view s) const {
  size_t h = 1469598103934665603ull;
  for (char c : s) h = (h ^ static_cast<unsigned char>(Lower(c))) * 1099511628211ull;
  return h;
}

bool TTable::NameEq::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

TTable::TTable(TComponent* AOwner) : TDataSet(AOwner) {}

TTable::~TTable() {
  cursor_.reset();
  insert_cache_.clear();
  update_cache_.clear();
  try {
    if (txn_ != Txn::kNone) EndTransaction(false);
  } catch (...) {
    // A destructor must not throw; the connection rolls back on close anyway.
  }
}

TDatabase& TTable::Db() {
  if (Database != nullptr) return *Database;
  if (!own_db_) own_db_ = std::make_unique<TDatabase>();
  own_db_->DatabaseName = DatabaseName;
  return *own_db_;
}

void TTable::SetExclusive(bool on) {
  if (Active()) throw EDatabaseError("cannot change exclusive use of an open table");
  exclusive_ = on;
}

void TTable::NotActive(const char* op) const {
  throw EDatabaseError(std::string("cannot ") + op + ": table " + Quoted() + " is not open");
}

void TTable::LoadFieldDefs() {
  TDatabase& db = Db();
  Statement info = db.Prepare("SELECT name, type, pk FROM pragma_table_info(?1)");
  sqlite3_bind_text(info.get(), 1, TableName.data(), static_cast<int>(TableName.size()),
                    SQLITE_STATIC);
  defs_.defs_.clear();
  std::vector<std::pair<int, std::string>> pk;
  while (db.Step(info.get())) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0));
    const char* type = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1));
    TFieldDef def{name != nullptr ? name : "", FieldTypeOf(type != nullptr ? type : "")};
    const int pk_index = sqlite3_column_int(info.get(), 2);
    if (pk_index > 0) pk.emplace_back(pk_index, def.Name);
    defs_.defs_.push_back(std::move(def));
  }
  if (defs_.defs_.empty()) throw EDatabaseError("no such table: " + Quoted());

  sqlite3_stmt* probe = nullptr;
  const std::string probe_sql = "SELECT rowid FROM " + Quoted() + " LIMIT 0";
  has_rowid_ = sqlite3_prepare_v2(db.Handle(), probe_sql.c_str(), -1, &probe, nullptr) == SQLITE_OK;
  sqlite3_finalize(probe);

  std::sort(pk.begin(), pk.end());
  order_by_.clear();
  for (const auto& [_, name] : pk)
    order_by_ += (order_by_.empty() ? "" : ", ") + QuoteIdentifier(name);
  if (order_by_.empty() && has_rowid_) order_by_ = "rowid";

  const size_t n = defs_.defs_.size();
  fields_.clear();
  fields_.reserve(n);
  index_.clear();
  for (size_t i = 0; i < n; ++i) {
    fields_.push_back(TField(this, static_cast<int>(i)));
    index_.emplace(defs_.defs_[i].Name, static_cast<int>(i));  // the first of equal names wins
  }
  lookup_cache_.assign(size_t{1} << kLookupBits, LookupSlot{});
  buffer_.assign(n, Value{});
  assigned_.assign(n, 0);
  assigned_count_ = 0;
  defs_loaded_ = true;
}

const TFieldDefs& TTable::FieldDefs() {
  if (!defs_loaded_) LoadFieldDefs();
  return defs_;
}

void TTable::Open() {
  if (Active()) return;
  db_ = &Db();
  if (exclusive_) {
    if (db_->InTransaction()) {
      db_->Execute("SAVEPOINT vorn_table");
      txn_ = Txn::kSavepoint;
    } else {
      db_->StartTransaction("table " + Quoted());
      txn_ = Txn::kBegin;
    }
  }
  try {
    LoadFieldDefs();
    std::string sql = "SELECT ";
    sql += has_rowid_ ? "rowid" : "NULL";
    for (const TFieldDef& d : defs_.defs_) sql += ", " + QuoteIdentifier(d.Name);
    sql += " FROM " + Quoted();
    if (!order_by_.empty()) sql += " ORDER BY " + order_by_;
    cursor_ = db_->Prepare(sql);
    insert_cache_.clear();
    update_cache_.clear();
    state_ = TDataSetState::dsBrowse;
    ResetCursor();
  } catch (...) {
    state_ = TDataSetState::dsInactive;
    cursor_.reset();
    if (txn_ != Txn::kNone) EndTransaction(false);
    throw;
  }
}

void TTable::EndTransaction(bool commit) {
  const Txn txn = std::exchange(txn_, Txn::kNone);
  if (txn == Txn::kBegin) {
    if (commit)
      db_->Commit();
    else
      db_->Rollback();
  } else if (txn == Txn::kSavepoint) {
    if (commit)
      db_->Execute("RELEASE vorn_table");
    else
      db_->Execute("ROLLBACK TO vorn_table; RELEASE vorn_table");
  }
}

void TTable::Close() {
  if (!Active()) return;
  Cancel();
  state_ = TDataSetState::dsInactive;
  cursor_.reset();
  insert_cache_.clear();
  update_cache_.clear();
  has_row_ = false;
  eof_ = true;
  EndTransaction(true);
}

void TTable::Rollback() {
  if (Active()) Cancel();
  state_ = TDataSetState::dsInactive;
  cursor_.reset();
  insert_cache_.clear();
  update_cache_.clear();
  has_row_ = false;
  eof_ = true;
  if (txn_ != Txn::kNone) EndTransaction(false);
}

void TTable::StepCursor() {
  const int rc = sqlite3_step(cursor_.get());
  if (rc == SQLITE_ROW) {
    has_row_ = true;
    eof_ = false;
    rowid_ = sqlite3_column_int64(cursor_.get(), 0);
  } else {
    has_row_ = false;
    eof_ = true;
    if (rc != SQLITE_DONE) db_->Fail("cannot read table " + Quoted());
  }
}

void TTable::ResetCursor() {
  sqlite3_reset(cursor_.get());
  StepCursor();
}

void TTable::ClearBuffer() {
  if (assigned_count_ > 0) {
    for (size_t i = 0; i < buffer_.size(); ++i) {
      if (assigned_[i]) {
        buffer_[i].kind = Value::kNull;
        assigned_[i] = 0;
      }
    }
    assigned_count_ = 0;
  }
}

void TTable::Settle() {
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
    if (assigned_count_ > 0)
      Post();
    else
      Cancel();
  }
}

void TTable::Refresh() {
  CheckActive("refresh");
  Settle();
  ResetCursor();
}

void TTable::First() {
  CheckActive("move");
  Settle();
  ResetCursor();
}

void TTable::Next() {
  CheckActive("move");
  Settle();
  if (has_row_)
    StepCursor();
  else
    eof_ = true;
}

void TTable::Edit() {
  CheckActive("edit");
  if (state_ != TDataSetState::dsBrowse || !has_row_) return;
  ClearBuffer();
  state_ = TDataSetState::dsEdit;
}

void TTable::Insert() {
  CheckActive("insert");
  Settle();
  ClearBuffer();
  state_ = TDataSetState::dsInsert;
}

void TTable::Append() {
  Insert();
}

void TTable::Cancel() {
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
    ClearBuffer();
    state_ = TDataSetState::dsBrowse;
  }
}

void TTable::BindBuffer(sqlite3_stmt* stmt) {
  int param = 0;
  for (size_t i = 0; i < buffer_.size(); ++i) {
    if (!assigned_[i]) continue;
    const Value& v = buffer_[i];
    ++param;
    switch (v.kind) {
      case Value::kInt:
        sqlite3_bind_int64(stmt, param, v.i);
        break;
      case Value::kText:
        sqlite3_bind_text(stmt, param, v.s.data(), static_cast<int>(v.s.size()), SQLITE_STATIC);
        break;
      case Value::kNull:
        sqlite3_bind_null(stmt, param);
        break;
    }
  }
}

sqlite3_stmt* TTable::InsertStatement() {
  key_.assign(assigned_.begin(), assigned_.end());
  auto it = insert_cache_.find(key_);
  if (it != insert_cache_.end()) return it->second.get();
  std::string sql = "INSERT INTO " + Quoted();
  if (assigned_count_ == 0) {
    sql += " DEFAULT VALUES";
  } else {
    std::string cols, params;
    for (size_t i = 0; i < buffer_.size(); ++i) {
      if (!assigned_[i]) continue;
      if (!cols.empty()) {
        cols += ", ";
        params += ", ";
      }
      cols += QuoteIdentifier(defs_.defs_[i].Name);
      params += '?';
    }
    sql += " (" + cols + ") VALUES (" + params + ")";
  }
  return insert_cache_.emplace(key_, db_->Prepare(sql)).first->second.get();
}

sqlite3_stmt* TTable::UpdateStatement() {
  key_.assign(assigned_.begin(), assigned_.end());
  auto it = update_cache_.find(key_);
  if (it != update_cache_.end()) return it->second.get();
  std::string sql = "UPDATE " + Quoted() + " SET ";
  bool first = true;
  for (size_t i = 0; i < buffer_.size(); ++i) {
    if (!assigned_[i]) continue;
    if (!first) sql += ", ";
    first = false;
    sql += QuoteIdentifier(defs_.defs_[i].Name) + " = ?";
  }
  sql += " WHERE rowid = ?";
  return update_cache_.emplace(key_, db_->Prepare(sql)).first->second.get();
}

void TTable::StoreAndFinish(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE) {
    std::string reason = sqlite3_errmsg(db_->Handle());
    sqlite3_reset(stmt);
    throw EDatabaseError("cannot store a record in table " + Quoted() + ": " + reason);
  }
  sqlite3_reset(stmt);
  ClearBuffer();
  state_ = TDataSetState::dsBrowse;
}

void TTable::Post() {
  CheckActive("post");
  if (state_ == TDataSetState::dsInsert) {
    sqlite3_stmt* stmt = InsertStatement();
    BindBuffer(stmt);
    StoreAndFinish(stmt);
  } else if (state_ == TDataSetState::dsEdit) {
    if (assigned_count_ == 0) {
      state_ = TDataSetState::dsBrowse;
      return;
    }
    if (!has_rowid_)
      throw EDatabaseError("cannot edit records of table " + Quoted() + ": it has no rowid");
    sqlite3_stmt* stmt = UpdateStatement();
    BindBuffer(stmt);
    sqlite3_bind_int64(stmt, assigned_count_ + 1, rowid_);
    StoreAndFinish(stmt);
  } else {
    throw EDatabaseError("cannot post: table " + Quoted() + " is not in edit or insert mode");
  }
}

void TTable::EmptyTable() {
  CheckActive("empty");
  Cancel();
  sqlite3_reset(cursor_.get());
  db_->Execute("DELETE FROM " + Quoted());
  ResetCursor();
}

TField& TTable::FieldByName(std::string_view name) {
  CheckActive("read fields");
  return fields_[static_cast<size_t>(LookUp(name))];
}

namespace {
bool SameBytes(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}
}  // namespace

int TTable::LookUp(std::string_view name) {
  // Column names of one format often lie a few bytes apart; a multiplicative hash spreads them,
  // and two slots per name keep a collision from evicting a name every record.
  const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(name.data()) ^ name.size();
  const size_t first = (key * 0x9E3779B97F4A7C15ull) >> (64 - kLookupBits);
  for (size_t k : {first, first ^ 1}) {
    const LookupSlot& slot = lookup_cache_[k];
    if (slot.ptr == name.data() && slot.len == name.size() &&
        SameBytes(defs_.defs_[static_cast<size_t>(slot.index)].Name, name))
      return slot.index;
  }
  auto it = index_.find(name);
  if (it == index_.end())
    throw EDatabaseError("table " + Quoted() + " has no field '" + std::string(name) + "'");
  // Only exact spellings are cached, so the byte check above stays a plain comparison.
  if (SameBytes(defs_.defs_[static_cast<size_t>(it->second)].Name, name)) {
    LookupSlot& slot = lookup_cache_[first].ptr == nullptr       ? lookup_cache_[first]
                       : lookup_cache_[first ^ 1].ptr == nullptr ? lookup_cache_[first ^ 1]
                                                                 : lookup_cache_[first];
    slot = {name.data(), name.size(), it->second};
  }
  return it->second;
}

const std::string& TTable::FieldNameAt(int index) const {
  return defs_.defs_[static_cast<size_t>(index)].Name;
}

TFieldType TTable::FieldTypeAt(int index) const {
  return defs_.defs_[static_cast<size_t>(index)].DataType;
}

bool TTable::ReadNull(int index) const {
  const size_t i = static_cast<size_t>(index);
  if (state_ != TDataSetState::dsBrowse && assigned_[i]) return buffer_[i].kind == Value::kNull;
  if (state_ == TDataSetState::dsInsert || !has_row_) return true;
  return sqlite3_column_type(cursor_.get(), index + 1) == SQLITE_NULL;
}

void TTable::ReadString(int index, std::string& out) const {
  const size_t i = static_cast<size_t>(index);
  if (state_ != TDataSetState::dsBrowse && assigned_[i]) {
    const Value& v = buffer_[i];
    if (v.kind == Value::kText)
      out = v.s;
    else if (v.kind == Value::kInt)
      out = IntToStr(v.i);
    else
      out.clear();
    return;
  }
  if (state_ == TDataSetState::dsInsert || !has_row_) {
    out.clear();
    return;
  }
  sqlite3_value* v = sqlite3_column_value(cursor_.get(), index + 1);
  if (sqlite3_value_type(v) == SQLITE_NULL) {
    out.clear();
    return;
  }
  const unsigned char* text = sqlite3_value_text(v);
  out.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(v)));
}

std::int32_t TTable::ReadInteger(int index) const {
  const size_t i = static_cast<size_t>(index);
  if (state_ != TDataSetState::dsBrowse && assigned_[i]) {
    const Value& v = buffer_[i];
    if (v.kind == Value::kInt) return CheckedInt32(v.i);
    if (v.kind == Value::kText) return StrToInt(v.s);
    return 0;
  }
  if (state_ == TDataSetState::dsInsert || !has_row_) return 0;
  // One look at the column's value serves the type test and the read (the connection is used by
  // this thread alone, so the value needs no protection).
  sqlite3_value* v = sqlite3_column_value(cursor_.get(), index + 1);
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
      return 0;
    case SQLITE_INTEGER:
      return CheckedInt32(sqlite3_value_int64(v));
    case SQLITE_FLOAT: {
      const double d = sqlite3_value_double(v);
      if (std::trunc(d) == d && d >= -2147483648.0 && d <= 2147483647.0)
        return static_cast<std::int32_t>(d);
      break;
    }
    default:
      break;
  }
  const unsigned char* text = sqlite3_value_text(v);
  return StrToInt(std::string_view(reinterpret_cast<const char*>(text),
                                   static_cast<size_t>(sqlite3_value_bytes(v))));
}

void TTable::WriteString(int index, std::string_view text) {
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
    throw EDatabaseError("cannot assign a field: table " + Quoted() +
                         " is not in edit or insert mode");
  const size_t i = static_cast<size_t>(index);
  buffer_[i].kind = Value::kText;
  buffer_[i].s.assign(text);
  if (!assigned_[i]) {
    assigned_[i] = 1;
    ++assigned_count_;
  }
}

void TTable::WriteInteger(int index, std::int32_t number) {
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
    throw EDatabaseError("cannot assign a field: table " + Quoted() +
                         " is not in edit or insert mode");
  const size_t i = static_cast<size_t>(index);
  buffer_[i].kind = Value::kInt;
  buffer_[i].i = number;
  if (!assigned_[i]) {
    assigned_[i] = 1;
    ++assigned_count_;
  }
}

}  // namespace vorn
