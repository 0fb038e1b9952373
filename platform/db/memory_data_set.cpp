/*
 * Keeps a table's records in memory as one flat run of slots, as many per record as there are
 * columns, with the texts joined in a single string that slots refer to by offset. SetColumns
 * fixes the layout and has to come before any records, which then arrive off a TTable's cursor, as
 * ready values, or through an edit that Post converts by column affinity. When the set is opened
 * exclusively, the first change puts the records aside; Rollback brings them back, while Close
 * lets the copy go. Reads prefer a value pending in the edit buffer to the stored one.
 */
#include "platform/db/memory_data_set.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/exceptions.h"
#include "platform/sysutils.h"

namespace vorn {

TMemDataSet::TMemDataSet(TComponent* AOwner) : TCursorDataSet(AOwner) {}

TMemDataSet::~TMemDataSet() = default;

// Slots are laid out by the number of columns, so new columns drop the records held, and the set
// must be closed first. affinities_ runs parallel to columns_, for the conversions in Post.
void TMemDataSet::SetColumns(std::vector<TColumnDef> columns) {
  if (Active()) throw EDatabaseError("cannot change the columns of an open table");
  std::vector<TFieldDef> defs;
  affinities_.clear();
  for (const TColumnDef& c : columns) {
    defs.push_back(TFieldDef{c.Name, FieldTypeOf(c.DeclaredType), c.DeclaredType});
    affinities_.push_back(AffinityOf(c.DeclaredType));
  }
  columns_ = std::move(columns);
  fields_.Define(this, std::move(defs));
  buffer_.Reset(columns_.size());
  ForgetRecords();
  saved_ = Saved::kNone;
}

void TMemDataSet::CopyFrom(TTable& table) {
  // The records come straight off the cursor, which a walk reading ahead holds.
  if (table.ReadAhead)
    throw EDatabaseError("cannot copy table " + table.TableName + " while a walk reads it ahead");
  const bool was_open = table.Active();
  SetColumns(table.Columns());
  TableName = table.TableName;
  if (!was_open) table.Open();
  table.First();
  CopyRows(table, SIZE_MAX);
  if (was_open)
    table.First();
  else
    table.Close();
}

void TMemDataSet::ForgetRecords() {
  slots_.clear();
  text_.clear();
  records_ = 0;
}

// Carries on from where the table's cursor stands, replacing the records held: with 5 records left
// and a limit of 2, three calls hold 2, 2 and 1, and the fourth returns false. The columns must
// already match the table's, as only CopyFrom sets them.
bool TMemDataSet::CopyNextFrom(TTable& table, int records) {
  ForgetRecords();
  CopyRows(table, static_cast<size_t>(records));
  return records_ > 0;
}

void TMemDataSet::CopyRows(TTable& table, size_t most) {
  sqlite3_stmt* row = table.cursor_.get();
  const size_t n = columns_.size();
  for (size_t copied = 0; copied < most && !table.Eof(); ++copied) {
    for (size_t c = 0; c < n; ++c) {
      // Result column 0 of the cursor is not one of the fields, so field 0 is read from column 1.
      const int col = static_cast<int>(c) + 1;
      Slot s;
      switch (sqlite3_column_type(row, col)) {
        case SQLITE_INTEGER:
          s.kind = TValueKind::kInteger;
          s.integer = sqlite3_column_int64(row, col);
          break;
        case SQLITE_FLOAT:
          s.kind = TValueKind::kReal;
          s.real = sqlite3_column_double(row, col);
          break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
          // Text and blob bytes are both kept as text, so the set no longer tells the two apart.
          const void* bytes = sqlite3_column_blob(row, col);
          s = StoreText({static_cast<const char*>(bytes),
                         static_cast<size_t>(sqlite3_column_bytes(row, col))});
          break;
        }
        default:
          break;
      }
      slots_.push_back(s);
    }
    ++records_;
    table.Next();
  }
}

TMemDataSet::Value TMemDataSet::At(int record, int column) const {
  // With 3 columns, column 1 of record 2 is slot 2 * 3 + 1 = 7; both indexes must be in range. A
  // text comes back as a view into text_, good only until that string changes.
  const Slot& s =
      slots_[static_cast<size_t>(record) * columns_.size() + static_cast<size_t>(column)];
  Value v;
  v.kind = s.kind;
  if (s.kind == TValueKind::kInteger) v.integer = s.integer;
  if (s.kind == TValueKind::kReal) v.real = s.real;
  if (s.kind == TValueKind::kText) v.text = std::string_view(text_).substr(s.offset, s.length);
  return v;
}

void TMemDataSet::AppendRecord(std::span<const Value> values) {
  if (values.size() != columns_.size())
    throw EDatabaseError("cannot store a record in table " + Quoted() + ": it has " +
                         std::to_string(columns_.size()) + " columns, not " +
                         std::to_string(values.size()));
  // The values are stored as given; unlike in Post, no affinity is applied.
  Preserve(false);
  for (const Value& v : values) {
    Slot s;
    s.kind = v.kind;
    if (v.kind == TValueKind::kInteger) s.integer = v.integer;
    if (v.kind == TValueKind::kReal) s.real = v.real;
    if (v.kind == TValueKind::kText) s = StoreText(v.text);
    slots_.push_back(s);
  }
  ++records_;
}

void TMemDataSet::Reserve(int records) {
  slots_.reserve(static_cast<size_t>(records) * columns_.size());
}

TMemDataSet::Slot TMemDataSet::StoreText(std::string_view text) {
  if (text.size() > UINT32_MAX)
    throw EDatabaseError("a value of table " + Quoted() + " is too long");
  Slot s;
  s.kind = TValueKind::kText;
  s.length = static_cast<std::uint32_t>(text.size());
  // Text is only appended, so earlier offsets stay right: after 10 bytes, "abc" gets offset 10 and
  // length 3. A text replaced by an edit keeps its bytes here until the records are forgotten.
  s.offset = text_.size();
  text_.append(text);
  return s;
}

// What the column stores for an assigned value, by its affinity, as SQLite does.
TMemDataSet::Slot TMemDataSet::Convert(const TRecordBuffer::Value& v, TAffinity affinity) {
  Slot s;
  if (v.kind == TRecordBuffer::Value::kInt) {
    // The number 42 becomes "42" in a text column and 42.0 in a real one, and stays an integer in
    // the others.
    if (affinity == TAffinity::kText) return StoreText(IntToStr(v.i));
    if (affinity == TAffinity::kReal) {
      s.kind = TValueKind::kReal;
      s.real = static_cast<double>(v.i);
    } else {
      s.kind = TValueKind::kInteger;
      s.integer = v.i;
    }
    return s;
  }
  if (v.kind == TRecordBuffer::Value::kText) {
    const TNumber n = NumberOfText(v.Text(), affinity);
    if (n.kind == TNumber::kInteger) {
      s.kind = TValueKind::kInteger;
      s.integer = n.integer;
      return s;
    }
    if (n.kind == TNumber::kReal) {
      s.kind = TValueKind::kReal;
      s.real = n.real;
      return s;
    }
    return StoreText(v.Text());
  }
  return s;
}

// The copy is taken at the first change, and a change that empties the data set hands its
// records over instead of copying them.
void TMemDataSet::Preserve(bool clearing) {
  // Only kPending asks for a copy: with kNone there is nothing to roll back to, and with kTaken
  // the records as of Open are already saved and must not be overwritten by changed ones.
  if (saved_ != Saved::kPending) return;
  if (clearing) {
    saved_slots_ = std::move(slots_);
    saved_text_ = std::move(text_);
    slots_.clear();
    text_.clear();
  } else {
    saved_slots_ = slots_;
    saved_text_ = text_;
  }
  // EmptyTable sets records_ to 0 through ForgetRecords, so Preserve has to run before it.
  saved_records_ = records_;
  saved_ = Saved::kTaken;
}

void TMemDataSet::Open() {
  if (Active()) return;
  if (columns_.empty()) throw EDatabaseError("no such table: " + Quoted());
  saved_ = exclusive_ ? Saved::kPending : Saved::kNone;
  state_ = TDataSetState::dsBrowse;
  ResetCursor();
}

void TMemDataSet::Deactivate() {
  state_ = TDataSetState::dsInactive;
  has_row_ = false;
  eof_ = true;
}

void TMemDataSet::Close() {
  if (!Active()) return;
  Cancel();
  Deactivate();
  saved_ = Saved::kNone;
  saved_slots_ = {};
  saved_text_ = {};
}

// Goes back to the records as of Open and closes the set. With kPending nothing has changed, so
// the records stay; after Close the copy is gone and the changes stand.
void TMemDataSet::Rollback() {
  if (Active()) Cancel();
  Deactivate();
  if (saved_ == Saved::kTaken) {
    slots_ = std::move(saved_slots_);
    text_ = std::move(saved_text_);
    records_ = saved_records_;
  }
  saved_ = Saved::kNone;
  saved_slots_ = {};
  saved_text_ = {};
}

void TMemDataSet::ResetCursor() {
  pos_ = 0;
  has_row_ = records_ > 0;
  eof_ = !has_row_;
}

void TMemDataSet::StepCursor() {
  ++pos_;
  has_row_ = pos_ < records_;
  eof_ = !has_row_;
}

void TMemDataSet::Post() {
  CheckActive("post");
  const size_t n = columns_.size();
  if (state_ == TDataSetState::dsInsert) {
    Preserve(false);
    // As a table's cursor does, the current position stays where it was.
    for (size_t c = 0; c < n; ++c)
      slots_.push_back(buffer_.Assigned(c) ? Convert(buffer_[c], affinities_[c]) : Slot{});
    ++records_;
    if (sink_) {
      // The edit ends before the sink runs, so the set is back in browse state even when the sink
      // throws.
      buffer_.Clear();
      state_ = TDataSetState::dsBrowse;
      // Dropped even when the sink throws, so that the data set never holds a second record.
      struct Drop {
        TMemDataSet& set;
        ~Drop() { set.ForgetRecords(); }
      } drop{*this};
      sink_(*this);
      return;
    }
  } else if (state_ == TDataSetState::dsEdit) {
    if (buffer_.AssignedCount() > 0) {
      Preserve(false);
      for (size_t c = 0; c < n; ++c)
        if (buffer_.Assigned(c)) slots_[pos_ * n + c] = Convert(buffer_[c], affinities_[c]);
    }
  } else {
    data_set_errors::NotEditing(Quoted(), "post");
  }
  buffer_.Clear();
  state_ = TDataSetState::dsBrowse;
}

void TMemDataSet::EmptyTable() {
  CheckActive("empty");
  Cancel();
  Preserve(true);
  ForgetRecords();
  ResetCursor();
}

bool TMemDataSet::ReadNull(int index) const {
  if (const TRecordBuffer::Value* v = Pending(index)) return v->kind == TRecordBuffer::Value::kNull;
  // Off a stored row, as in an empty set, a field with nothing pending reads as null here, as
  // empty text in ReadString and as 0 in ReadInteger.
  if (!OnStoredRow()) return true;
  return Current(index).kind == TValueKind::kNull;
}

void TMemDataSet::ReadString(int index, std::string& out) const {
  if (Pending(index) != nullptr) return buffer_.ReadString(static_cast<size_t>(index), out);
  if (!OnStoredRow()) return out.clear();
  const Slot& s = Current(index);
  switch (s.kind) {
    case TValueKind::kNull:
      out.clear();
      break;
    case TValueKind::kInteger: {
      // The longest value, -9223372036854775808, has 20 characters, so 24 are enough. to_chars
      // writes no terminator, hence the end taken from res.ptr.
      char buf[24];
      const auto res = std::to_chars(buf, buf + sizeof buf, s.integer);
      out.assign(buf, res.ptr);
      break;
    }
    case TValueKind::kReal:
      RealToText(s.real, out);
      break;
    case TValueKind::kText:
      out.assign(text_, s.offset, s.length);
      break;
  }
}

std::int32_t TMemDataSet::ReadInteger(int index) const {
  if (Pending(index) != nullptr) return buffer_.ReadInteger(static_cast<size_t>(index));
  if (!OnStoredRow()) return 0;
  const Slot& s = Current(index);
  try {
    switch (s.kind) {
      case TValueKind::kNull:
        return 0;
      case TValueKind::kInteger:
        return CheckedInt32(s.integer);
      case TValueKind::kReal: {
        // A whole number in range is converted directly, 3.0 giving 3. The range is tested before
        // the cast, which is undefined for a double that does not fit; 2.5 and 3e9 fail the test
        // and go to StrToInt as text.
        if (std::trunc(s.real) == s.real && s.real >= -2147483648.0 && s.real <= 2147483647.0)
          return static_cast<std::int32_t>(s.real);
        std::string text;
        RealToText(s.real, text);
        return StrToInt(text);
      }
      case TValueKind::kText:
        break;
    }
    return StrToInt(std::string_view(text_).substr(s.offset, s.length));
  } catch (const EConvertError& e) {
    data_set_errors::NotAnInteger(Quoted(), std::to_string(pos_ + 1) + " (counting from 1)",
                                  fields_.At(index), e);
  }
}

}  // namespace vorn
