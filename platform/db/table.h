// The data-set layer the processors drive: TDataSet is the interface, TTable the one
// implementation, a table of an SQLite database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/component.h"
#include "platform/db/database.h"

namespace vorn {

// Field type codes as the processors compare them.
enum TFieldType : int {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftFloat = 6,
  ftBlob = 15,
};

// Maps a declared SQLite column type: SMALLINT and TINYINT are small integers, anything else
// holding INT an integer, CHAR, CLOB or TEXT a string, REAL/FLOA/DOUB a float, BLOB or nothing a
// blob, the rest unknown.
TFieldType FieldTypeOf(std::string_view declared_type);

struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
};

// The column definitions in stored order; positions out of range raise EListError.
class TFieldDefs {
 public:
  int Count() const { return static_cast<int>(defs_.size()); }
  const TFieldDef& operator[](int index) const {
    if (index < 0 || index >= Count()) OutOfRange(index);
    return defs_[static_cast<size_t>(index)];
  }
  const TFieldDef& Items(int index) const { return (*this)[index]; }

 private:
  friend class TTable;
  [[noreturn]] static void OutOfRange(int index);
  std::vector<TFieldDef> defs_;
};

class TDataSet;

// A column of the data set's current record. Reading a column without a value gives the empty
// text or 0. Valid while its data set is open.
class TField {
 public:
  const std::string& FieldName() const;
  TFieldType DataType() const;
  bool IsNull() const;

  std::string AsString() const;
  void AsStringTo(std::string& out) const;  // the same without a fresh string
  // Raises EConvertError when the value is text that is not an integer, or out of range.
  std::int32_t AsInteger() const;

  // Assigning puts nothing into editing by itself: the data set must be in edit or insert state.
  void SetAsString(std::string_view text);
  void SetAsInteger(std::int32_t number);

 private:
  friend class TTable;
  TField(TDataSet* ds, int index) : ds_(ds), index_(index) {}
  TDataSet* ds_;
  int index_;
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// The operations the processors rely on, with the behaviour they rely on (see TTable).
class TDataSet : public TComponent {
 public:
  using TComponent::TComponent;

  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void Refresh() = 0;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() const = 0;
  virtual void Edit() = 0;
  virtual void Insert() = 0;
  virtual void Append() = 0;
  virtual void Post() = 0;
  virtual void Cancel() = 0;
  virtual void EmptyTable() = 0;
  virtual TField& FieldByName(std::string_view name) = 0;
  virtual const TFieldDefs& FieldDefs() = 0;
  virtual TDataSetState State() const = 0;
  bool Active() const { return State() != TDataSetState::dsInactive; }

 protected:
  friend class TField;
  virtual const std::string& FieldNameAt(int index) const = 0;
  virtual TFieldType FieldTypeAt(int index) const = 0;
  virtual bool ReadNull(int index) const = 0;
  virtual void ReadString(int index, std::string& out) const = 0;
  virtual std::int32_t ReadInteger(int index) const = 0;
  virtual void WriteString(int index, std::string_view text) = 0;
  virtual void WriteInteger(int index, std::int32_t number) = 0;
};

// A table of an SQLite database. Records come in primary-key order (rowid order when the table has
// none). Opening with Exclusive set takes the whole database for this table inside one
// transaction (a savepoint when the connection already has one), or fails at once with "table
// ... is in use"; Close commits it, Rollback or destruction undoes it. A record being edited or
// inserted stores only the columns assigned to it; statements are prepared once per table and
// reused. Names are always quoted and values always bound.
//
// The database is either a TDatabase the host lends (it must outlive the table) or, when Database
// is left empty, a connection of the table's own on DatabaseName. Single-threaded.
class TTable : public TDataSet {
 public:
  explicit TTable(TComponent* AOwner = nullptr);
  ~TTable() override;

  TDatabase* Database = nullptr;
  std::string DatabaseName;
  std::string TableName;

  // Allowed only while the table is closed.
  void SetExclusive(bool on);
  bool Exclusive() const { return exclusive_; }

  void Open() override;
  // Drops a pending record, commits the exclusive transaction, deactivates. Closing a closed table
  // does nothing.
  void Close() override;
  // Drops a pending record and every change made under exclusive use, and deactivates.
  void Rollback();
  void Refresh() override;
  void First() override;
  // Stores a pending record that had a column assigned (drops it otherwise), then moves on.
  void Next() override;
  bool Eof() const override { return eof_; }
  void Edit() override;
  void Insert() override;
  void Append() override;
  void Post() override;
  void Cancel() override;
  void EmptyTable() override;
  TField& FieldByName(std::string_view name) override;
  const TFieldDefs& FieldDefs() override;
  TDataSetState State() const override { return state_; }

 protected:
  const std::string& FieldNameAt(int index) const override;
  TFieldType FieldTypeAt(int index) const override;
  bool ReadNull(int index) const override;
  void ReadString(int index, std::string& out) const override;
  std::int32_t ReadInteger(int index) const override;
  void WriteString(int index, std::string_view text) override;
  void WriteInteger(int index, std::int32_t number) override;

 private:
  struct Value {
    enum Kind : char { kNull, kInt, kText } kind = kNull;
    std::int64_t i = 0;
    std::string s;
  };
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const;
  };
  struct NameEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  enum class Txn { kNone, kBegin, kSavepoint };

  TDatabase& Db();
  void LoadFieldDefs();
  void CheckActive(const char* op) const {
    if (!Active()) NotActive(op);
  }
  [[noreturn]] void NotActive(const char* op) const;
  int LookUp(std::string_view name);
  void Settle();  // stores or drops a pending record
  void ResetCursor();
  void StepCursor();
  void ClearBuffer();
  void EndTransaction(bool commit);
  sqlite3_stmt* InsertStatement();
  sqlite3_stmt* UpdateStatement();
  void BindBuffer(sqlite3_stmt* stmt);
  void StoreAndFinish(sqlite3_stmt* stmt);
  std::string Quoted() const { return QuoteIdentifier(TableName); }

  std::unique_ptr<TDatabase> own_db_;
  TDatabase* db_ = nullptr;
  bool exclusive_ = false;
  Txn txn_ = Txn::kNone;
  TDataSetState state_ = TDataSetState::dsInactive;
  bool eof_ = true;
  bool has_row_ = false;
  bool has_rowid_ = true;
  std::int64_t rowid_ = 0;

  TFieldDefs defs_;
  bool defs_loaded_ = false;
  std::vector<TField> fields_;
  std::unordered_map<std::string, int, NameHash, NameEq> index_;
  // Formats look columns up by the same few names for every record, as a rule through the same
  // string objects; a small cache keyed by the name's address (and checked against its bytes)
  // spares the hashing.
  struct LookupSlot {
    const char* ptr = nullptr;
    size_t len = 0;
    int index = -1;
  };
  static constexpr int kLookupBits = 10;
  std::vector<LookupSlot> lookup_cache_;
  std::string order_by_;

  Statement cursor_;
  std::vector<Value> buffer_;
  std::vector<char> assigned_;
  int assigned_count_ = 0;
  std::unordered_map<std::string, Statement> insert_cache_;
  std::unordered_map<std::string, Statement> update_cache_;
  std::string key_;
};

}  // namespace vorn
