// TDataSet: the data-set interface the processors drive, with its fields and field definitions.
// TTable (a table of an SQLite database) and TMemDataSet (records in memory) implement it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/component.h"
#include "platform/db/affinity.h"
#include "platform/long_text.h"

namespace vorn {

class EConvertError;

// Field type codes as the processors compare them.
enum TFieldType : int {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftFloat = 6,
  ftBlob = 15,
};

// The field type code of a declared SQLite column type, by SQLite's type affinity (AffinityOf):
// the formats tell text from numbers, so a column of TEXT affinity is a string; one that keeps
// numbers as numbers (INTEGER, NUMERIC, REAL) an integer, SMALLINT and TINYINT a small integer;
// and one that keeps every value as given (BLOB, or no type) a string, whose text keeps a token's
// bytes exactly.
TFieldType FieldTypeOf(std::string_view declared_type);

struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  std::string DeclaredType;  // as the table declares it, for messages ("DECIMAL(5,2)", "")
};

// A column as a data set is built from: its name and its declared SQL type ("INTEGER", "TEXT").
struct TColumnDef {
  std::string Name;
  std::string DeclaredType;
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
  friend class TFieldIndex;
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
  // Appends the text to `out`, with room for `room` more bytes after it: a long text read into
  // the line it belongs to is not held a second time on its way.
  void AppendStringTo(std::string& out, size_t room) const;
  // Raises EConvertError when the value is text that is not an integer, or out of range.
  std::int32_t AsInteger() const;

  // Assigning puts nothing into editing by itself: the data set must be in edit or insert state.
  void SetAsString(std::string_view text);
  void SetAsInteger(std::int32_t number);

 private:
  friend class TFieldIndex;
  TField(TDataSet* ds, int index) : ds_(ds), index_(index) {}
  TDataSet* ds_;
  int index_;
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// The operations the processors rely on, with the behaviour they rely on (see TTable): a closed
// data set opens on its first record; Next and Append store a pending record that had a column
// assigned and drop it otherwise; Edit does nothing on an empty data set or while a record is
// pending; columns are found by name without regard to letter case. With Exclusive set, Open takes
// the data for this user alone until Close keeps the changes or Rollback undoes them.
class TDataSet : public TComponent {
 public:
  using TComponent::TComponent;
  ~TDataSet() override;  // defined in the library, so that the type is one across packages

  // Allowed only while the data set is closed.
  virtual void SetExclusive(bool on) = 0;
  virtual bool Exclusive() const = 0;

  virtual void Open() = 0;
  // Drops a pending record, keeps the changes of exclusive use, deactivates. Closing a closed data
  // set does nothing.
  virtual void Close() = 0;
  // Drops a pending record and every change made under exclusive use, and deactivates.
  virtual void Rollback() = 0;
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
  // ReadString appended to `out` (see TField::AppendStringTo); a data set that holds its texts
  // appends them straight from where they lie.
  virtual void AppendString(int index, std::string& out, size_t room) const;
  virtual std::int32_t ReadInteger(int index) const = 0;
  virtual void WriteString(int index, std::string_view text) = 0;
  virtual void WriteInteger(int index, std::int32_t number) = 0;
};

// TField reaches its data set's record through these; inline, since the formats call them for
// every column of every record.
inline const std::string& TField::FieldName() const {
  return ds_->FieldNameAt(index_);
}
inline TFieldType TField::DataType() const {
  return ds_->FieldTypeAt(index_);
}
inline bool TField::IsNull() const {
  return ds_->ReadNull(index_);
}
inline std::string TField::AsString() const {
  std::string s;
  ds_->ReadString(index_, s);
  return s;
}
inline void TField::AsStringTo(std::string& out) const {
  ds_->ReadString(index_, out);
}
inline void TField::AppendStringTo(std::string& out, size_t room) const {
  ds_->AppendString(index_, out, room);
}
inline std::int32_t TField::AsInteger() const {
  return ds_->ReadInteger(index_);
}
inline void TField::SetAsString(std::string_view text) {
  ds_->WriteString(index_, text);
}
inline void TField::SetAsInteger(std::int32_t number) {
  ds_->WriteInteger(index_, number);
}

// The field definitions, field objects and name look-up that every data set keeps: names compare
// without regard to letter case, the first of equal names wins. Formats look columns up by the
// same few names in the same order for every record, as a rule through the same string objects,
// so the look-ups are remembered by the name's address (and checked against its bytes): in their
// order, and in a small cache keyed by the address, which spare the hashing.
class TFieldIndex {
 public:
  TFieldIndex() = default;
  // The look-ups point into the definitions.
  TFieldIndex(const TFieldIndex&) = delete;
  TFieldIndex& operator=(const TFieldIndex&) = delete;
  void Define(TDataSet* owner, std::vector<TFieldDef> defs);
  const TFieldDefs& Defs() const { return defs_; }
  size_t Size() const { return defs_.defs_.size(); }
  const TFieldDef& At(int index) const { return defs_.defs_[static_cast<size_t>(index)]; }
  TField& Field(int index) { return fields_[static_cast<size_t>(index)]; }
  // The column's position, or -1 when there is none of that name. The look-up that followed the
  // last one is tried here, inline; the rest out of line.
  int Find(std::string_view name) {
    if (next_ < trail_.size()) {
      const LookupSlot& slot = trail_[next_];
      if (slot.Holds(name)) {
        ++next_;
        return slot.index;
      }
    }
    return FindAfterMiss(name);
  }

 private:
  // A look-up remembered by the address and length of the name asked for, with the name's bytes
  // (up to 16 of them in the slot itself, so that checking them reads no other memory).
  struct LookupSlot {
    const char* ptr = nullptr;
    std::uint32_t len = 0;
    int index = -1;
    std::uint64_t head = 0, tail = 0;  // Words(ptr, len)
    const char* bytes = nullptr;       // the column's own name, in defs_, for longer names

    LookupSlot() = default;
    LookupSlot(std::string_view name, const std::string& column, int at)
        : ptr(name.data()),
          len(static_cast<std::uint32_t>(name.size())),
          index(at),
          bytes(column.data()) {
      Words(name, head, tail);
    }
    bool Holds(std::string_view name) const {
      if (ptr != name.data() || len != name.size()) return false;
      std::uint64_t h, t;
      Words(name, h, t);
      return h == head && t == tail && (len <= 16 || std::memcmp(bytes, ptr, len) == 0);
    }
  };
  // Two words that, for a name of up to 16 bytes, hold all of its bytes: overlapping loads from
  // its ends, so that no byte beyond the name is read.
  static void Words(std::string_view name, std::uint64_t& head, std::uint64_t& tail) {
    const char* p = name.data();
    const size_t n = name.size();
    if (n >= 8) {
      std::memcpy(&head, p, 8);
      std::memcpy(&tail, p + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      head = a;
      tail = b;
    } else {
      head = n == 0 ? 0
                    : static_cast<unsigned char>(p[0]) |
                          (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
                          (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
      tail = 0;
    }
  }
  int FindAfterMiss(std::string_view name);

  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const;
  };
  struct NameEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  static constexpr int kLookupBits = 10;
  static constexpr size_t kTrailLength = 256;

  TFieldDefs defs_;
  std::vector<TField> fields_;
  std::unordered_map<std::string, int, NameHash, NameEq> index_;
  std::vector<LookupSlot> lookup_cache_;
  std::vector<LookupSlot> trail_;  // the look-ups in the order they came, for the next record
  size_t next_ = 0;
};

// The record being edited or inserted: only the columns assigned to it count, the rest keep what
// the record held (or get the default of a new record).
class TRecordBuffer {
 public:
  struct Value {
    enum Kind : char { kNull, kInt, kText } kind = kNull;
    std::int64_t i = 0;
    std::string s;
    LongText shared;  // a long text held as a share of the buffer it was read into, s then empty
    std::string_view Text() const { return shared ? shared.text : std::string_view(s); }
  };
  void Reset(size_t columns) {
    values_.assign(columns, Value{});
    assigned_.assign(columns, 0);
    assigned_count_ = 0;
  }
  // From this length on a text is handed on rather than copied, and not kept room for.
  static constexpr size_t kLongText = kLongTextBytes;
  // Forgets every assignment.
  void Clear() {
    if (assigned_count_ == 0) return;
    for (size_t i = 0; i < values_.size(); ++i) {
      if (assigned_[i]) {
        values_[i].kind = Value::kNull;
        assigned_[i] = 0;
        if (values_[i].s.capacity() > kLongText) std::string().swap(values_[i].s);
        values_[i].shared = {};
      }
    }
    assigned_count_ = 0;
  }
  size_t Size() const { return values_.size(); }
  bool Assigned(size_t i) const { return assigned_[i] != 0; }
  int AssignedCount() const { return assigned_count_; }
  // One byte per column, 1 where assigned: the shape of the statement that stores the record.
  const std::vector<char>& AssignedFlags() const { return assigned_; }
  const Value& operator[](size_t i) const { return values_[i]; }
  // An assigned text's bytes, taken out of the buffer (which then reads it as empty) to be
  // stored: for a long text, which is not worth a copy.
  LongText TakeText(size_t i) {
    Value& v = values_[i];
    LongText text = std::move(v.shared);
    v.shared = {};
    if (!text) {
      text.owner = std::make_shared<const std::string>(std::move(v.s));
      text.text = *text.owner;
    }
    v.s.clear();
    return text;
  }
  // A long text that lies in a shared buffer (a line as it was read) is kept as a share of it.
  void SetText(size_t i, std::string_view text) {
    Value& v = values_[i];
    v.kind = Value::kText;
    if (text.size() >= kLongText && (v.shared = LongTextOf(text))) {
      std::string().swap(v.s);
    } else {
      v.shared = {};
      v.s.assign(text);
    }
    Mark(i);
  }
  void SetInteger(size_t i, std::int64_t number) {
    values_[i].kind = Value::kInt;
    values_[i].i = number;
    Mark(i);
  }
  // Reads of an assigned column, as a data set reads it before the record is stored.
  void ReadString(size_t i, std::string& out) const;
  std::int32_t ReadInteger(size_t i) const;

 private:
  void Mark(size_t i) {
    if (!assigned_[i]) {
      assigned_[i] = 1;
      ++assigned_count_;
    }
  }
  std::vector<Value> values_;
  std::vector<char> assigned_;
  int assigned_count_ = 0;
};

// The cursor and pending-record handling TTable and TMemDataSet share: the state, the moves that
// store or drop a pending record first (Settle), Edit/Insert/Cancel on the record buffer, the
// field look-up and the errors that name the table. Each keeps its storage: reading the current
// record, storing a record (Post) and moving the cursor (ResetCursor, StepCursor).
class TCursorDataSet : public TDataSet {
 public:
  using TDataSet::TDataSet;

  std::string TableName;  // names the table in statements and error messages

  void SetExclusive(bool on) override;
  bool Exclusive() const override { return exclusive_; }
  void Refresh() override;
  void First() override;
  // Stores a pending record that had a column assigned (drops it otherwise), then moves on.
  void Next() override;
  bool Eof() const override { return eof_; }
  void Edit() override;
  void Insert() override;
  void Append() override;
  void Cancel() override;
  TField& FieldByName(std::string_view name) override;
  TDataSetState State() const override { return state_; }

 protected:
  const std::string& FieldNameAt(int index) const override;
  TFieldType FieldTypeAt(int index) const override;
  // A column is assigned only in edit or insert state, so the state is the one check.
  void WriteString(int index, std::string_view text) override;
  void WriteInteger(int index, std::int32_t number) override;

  // What a read of the column sees first: its value in the pending record when assigned there
  // (nullptr otherwise). Without one, the read sees the stored record when OnStoredRow.
  const TRecordBuffer::Value* Pending(int index) const {
    const size_t i = static_cast<size_t>(index);
    return state_ != TDataSetState::dsBrowse && buffer_.Assigned(i) ? &buffer_[i] : nullptr;
  }
  bool OnStoredRow() const { return state_ != TDataSetState::dsInsert && has_row_; }

  // Moves to the first record, or to the end when there is none; sets has_row_ and eof_.
  virtual void ResetCursor() = 0;
  // Moves to the next record; sets has_row_ and eof_.
  virtual void StepCursor() = 0;

  std::string Quoted() const;
  void CheckActive(const char* op) const {
    if (!Active()) NotActive(op);
  }
  [[noreturn]] void NotActive(const char* op) const;
  // The column's position; raises the data set's "no field" error when there is none.
  int LookUp(std::string_view name);
  void Settle();  // stores or drops a pending record

  bool exclusive_ = false;
  TDataSetState state_ = TDataSetState::dsInactive;
  bool has_row_ = false;
  bool eof_ = true;
  TFieldIndex fields_;
  TRecordBuffer buffer_;
};

// The errors every data set raises in the same words; `quoted` is the table's quoted name.
namespace data_set_errors {
[[noreturn]] void NoField(const std::string& quoted, std::string_view name);
[[noreturn]] void NotOpen(const std::string& quoted, const char* op);
[[noreturn]] void NotEditing(const std::string& quoted, const char* what);
// A stored value that does not read as an integer: names the table, the record (`record` is its
// key, "ID 1", "rowid 5", or where a data set has no key its place, "3 (counting from 1)"), the
// column with its declared type, and the conversion's reason; carries the value and the column.
[[noreturn]] void NotAnInteger(const std::string& quoted, const std::string& record,
                               const TFieldDef& def, const EConvertError& cause);
}  // namespace data_set_errors

// 'column "Move" (declared NUMERIC)', for messages.
std::string ColumnText(const TFieldDef& def);

// A 64-bit value as a 32-bit integer; raises EConvertError when it does not fit. Read for every
// number a format reads, so the test is inline.
[[noreturn]] void NotInt32(std::int64_t v);
inline std::int32_t CheckedInt32(std::int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) NotInt32(v);
  return static_cast<std::int32_t>(v);
}

}  // namespace vorn
