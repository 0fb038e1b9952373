/*
 * Carries the part of a data set that does not depend on where its records lie. A column name is
 * turned into a position by TFieldIndex, the TField at that position writes through the data set,
 * and written values wait in a TRecordBuffer until the record is stored. TCursorDataSet ties this
 * together through state_: columns can be assigned only in edit or insert state, and each cursor
 * move first settles the pending record. Post, ResetCursor and StepCursor come from the derived
 * class. Failures leave as exceptions whose text names the table.
 */
#include "platform/db/data_set.h"

#include <cstring>
#include <limits>

#include "platform/db/database.h"
#include "platform/exceptions.h"
#include "platform/sysutils.h"

namespace vorn {

namespace {
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
// Folds ASCII letters only, whatever the locale; the bytes of a UTF-8 sequence pass through
// unchanged, so accented letters that differ in case stay different names.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

TFieldType FieldTypeOf(std::string_view declared_type) {
  switch (AffinityOf(declared_type)) {
    case TAffinity::kInteger: {
      std::string t;
      for (char c : declared_type) t += Upper(c);
      // "smallint(5)" has INTEGER affinity and is a small integer here, while "BIGINT" falls
      // through to ftInteger.
      if (t.find("SMALLINT") != std::string::npos || t.find("TINYINT") != std::string::npos)
        return ftSmallint;
      return ftInteger;
    }
    case TAffinity::kNumeric:
    case TAffinity::kReal:
      // ftFloat is not returned even for REAL affinity: a column declared DOUBLE reports
      // ftInteger.
      return ftInteger;
    case TAffinity::kText:
    case TAffinity::kBlob:
      return ftString;
  }
  return ftUnknown;
}

TDataSet::~TDataSet() = default;

void TFieldDefs::OutOfRange(int index) {
  throw EListError(index);
}

size_t TFieldIndex::NameHash::operator()(std::string_view s) const {
  size_t h = 1469598103934665603ull;
  // Hashing the folded bytes gives names that NameEq calls equal the same hash, as the map
  // requires: "Move" and "MOVE" must meet in one bucket.
  for (char c : s) h = (h ^ static_cast<unsigned char>(Lower(c))) * 1099511628211ull;
  return h;
}

bool TFieldIndex::NameEq::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Must run before the first look-up, because FindAfterMiss indexes lookup_cache_ without checking
// its size. References to fields handed out earlier do not survive a second call.
void TFieldIndex::Define(TDataSet* owner, std::vector<TFieldDef> defs) {
  defs_.defs_ = std::move(defs);
  const size_t n = defs_.defs_.size();
  fields_.clear();
  fields_.reserve(n);
  index_.clear();
  for (size_t i = 0; i < n; ++i) {
    fields_.push_back(TField(owner, static_cast<int>(i)));
    index_.emplace(defs_.defs_[i].Name, static_cast<int>(i));  // the first of equal names wins
  }
  // Remembered slots hold positions and name pointers of the former columns, so both memories
  // start afresh together with the definitions.
  lookup_cache_.assign(size_t{1} << kLookupBits, LookupSlot{});
  trail_.clear();
  next_ = 0;
}

int TFieldIndex::FindAfterMiss(std::string_view name) {
  // Formats ask for the same names in the same order for every record: Find tried the look-up
  // that came after the last one; then the first of all (the next record has begun).
  auto same = [&](const LookupSlot& slot) { return slot.Holds(name); };
  // After a record that asked for A and B, the trail is [A, B] and next_ is 2. The next record's A
  // matches here and sets next_ to 1, so B is then found inline by Find.
  if (!trail_.empty() && same(trail_[0])) {
    next_ = 1;
    return trail_[0].index;
  }
  // Column names of one format often lie a few bytes apart; a multiplicative hash spreads them,
  // and two slots per name keep a collision from evicting a name every record.
  const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(name.data()) ^ name.size();
  // The top 10 bits of the product pick one of 1024 slots; flipping the lowest bit gives the
  // partner, so 6 pairs with 7.
  const size_t first = (key * 0x9E3779B97F4A7C15ull) >> (64 - kLookupBits);
  int index = -1;
  for (size_t k : {first, first ^ 1}) {
    if (same(lookup_cache_[k])) {
      index = lookup_cache_[k].index;
      break;
    }
  }
  if (index < 0) {
    auto it = index_.find(name);
    if (it == index_.end()) return -1;
    index = it->second;
    // Only exact spellings are cached, so the byte checks stay plain comparisons.
    const std::string& exact = defs_.defs_[static_cast<size_t>(index)].Name;
    // A name spelled in other letter case, such as "id" for a column "ID", is answered through the
    // hash each time and leaves the trail as it was.
    if (exact != name || name.size() > UINT32_MAX) return index;
    // Takes an empty slot of the pair if there is one, otherwise overwrites the first.
    LookupSlot& slot = lookup_cache_[first].ptr == nullptr       ? lookup_cache_[first]
                       : lookup_cache_[first ^ 1].ptr == nullptr ? lookup_cache_[first ^ 1]
                                                                 : lookup_cache_[first];
    slot = LookupSlot(name, exact, index);
  }
  const LookupSlot slot(name, defs_.defs_[static_cast<size_t>(index)].Name, index);
  // A changed order corrects the trail in place: with [A, B, C] and next_ at 1, asking for D gives
  // [A, D, C] and next_ 2, so a following C matches again. Once the trail is full and used up,
  // further names are not recorded and rely on the cache.
  if (next_ < trail_.size()) {
    trail_[next_++] = slot;
  } else if (trail_.size() < kTrailLength) {
    trail_.push_back(slot);
    ++next_;
  }
  return index;
}

void TDataSet::AppendString(int index, std::string& out, size_t room) const {
  // Read into a string of the thread's own, which every record line built on it reuses.
  thread_local std::string text;
  ReadString(index, text);
  out.reserve(out.size() + text.size() + room);
  out += text;
  // Gives back the memory of an unusually long text, which the thread would otherwise hold until
  // it ends.
  if (text.capacity() > kLongTextBytes) std::string().swap(text);
}

void TRecordBuffer::ReadString(size_t i, std::string& out) const {
  const Value& v = values_[i];
  if (v.kind == Value::kText)
    out = v.Text();
  else if (v.kind == Value::kInt)
    out = IntToStr(v.i);
  else
    out.clear();
}

// Text is converted on reading, not when assigned, so a bad number raises here; a null reads as 0.
std::int32_t TRecordBuffer::ReadInteger(size_t i) const {
  const Value& v = values_[i];
  if (v.kind == Value::kInt) return CheckedInt32(v.i);
  if (v.kind == Value::kText) return StrToInt(v.Text());
  return 0;
}

std::string ColumnText(const TFieldDef& def) {
  return "column \"" + def.Name + "\" (declared " +
         (def.DeclaredType.empty() ? std::string("without a type") : def.DeclaredType) + ")";
}

namespace data_set_errors {
void NoField(const std::string& quoted, std::string_view name) {
  throw EDatabaseError("table " + quoted + " has no field '" + std::string(name) + "'");
}
void NotOpen(const std::string& quoted, const char* op) {
  throw EDatabaseError(std::string("cannot ") + op + ": table " + quoted + " is not open");
}
void NotEditing(const std::string& quoted, const char* what) {
  throw EDatabaseError(std::string("cannot ") + what + ": table " + quoted +
                       " is not in edit or insert mode");
}
void NotAnInteger(const std::string& quoted, const std::string& record, const TFieldDef& def,
                  const EConvertError& cause) {
  throw EConvertError("table " + quoted + ", record " + record + ", " + ColumnText(def) + ": " +
                          cause.what() +
                          "; the DAT file needs a whole number there: correct the value in the "
                          "table",
                      cause.Value(), def.Name);
}
}  // namespace data_set_errors

void NotInt32(std::int64_t v) {
  throw EConvertError("'" + IntToStr(v) + "' is not a valid integer value", IntToStr(v));
}

void TCursorDataSet::SetExclusive(bool on) {
  if (Active()) throw EDatabaseError("cannot change exclusive use of an open table");
  exclusive_ = on;
}

std::string TCursorDataSet::Quoted() const {
  return QuoteIdentifier(TableName);
}

void TCursorDataSet::NotActive(const char* op) const {
  data_set_errors::NotOpen(Quoted(), op);
}

// Post runs before the caller moves the cursor, so if it throws, the cursor has not moved.
void TCursorDataSet::Settle() {
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
    if (buffer_.AssignedCount() > 0)
      Post();
    else
      Cancel();
  }
}

void TCursorDataSet::Refresh() {
  CheckActive("refresh");
  Settle();
  ResetCursor();
}

void TCursorDataSet::First() {
  CheckActive("move");
  Settle();
  ResetCursor();
}

void TCursorDataSet::Next() {
  CheckActive("move");
  Settle();
  if (has_row_)
    StepCursor();
  else
    eof_ = true;
}

void TCursorDataSet::Edit() {
  CheckActive("edit");
  // A second Edit returns here and so keeps the assignments already pending.
  if (state_ != TDataSetState::dsBrowse || !has_row_) return;
  buffer_.Clear();
  state_ = TDataSetState::dsEdit;
}

void TCursorDataSet::Insert() {
  // Settling comes before the buffer is cleared; the other way round, a previous pending record
  // would lose its values.
  CheckActive("insert");
  Settle();
  buffer_.Clear();
  state_ = TDataSetState::dsInsert;
}

void TCursorDataSet::Append() {
  Insert();
}

// The cursor is not touched, so after a cancelled insert reads see the stored record it stood on
// before.
void TCursorDataSet::Cancel() {
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
    buffer_.Clear();
    state_ = TDataSetState::dsBrowse;
  }
}

int TCursorDataSet::LookUp(std::string_view name) {
  const int index = fields_.Find(name);
  if (index < 0) data_set_errors::NoField(Quoted(), name);
  return index;
}

TField& TCursorDataSet::FieldByName(std::string_view name) {
  if (state_ == TDataSetState::dsInactive) NotActive("read fields");
  return fields_.Field(LookUp(name));
}

const std::string& TCursorDataSet::FieldNameAt(int index) const {
  return fields_.At(index).Name;
}

TFieldType TCursorDataSet::FieldTypeAt(int index) const {
  return fields_.At(index).DataType;
}

void TCursorDataSet::WriteString(int index, std::string_view text) {
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
    data_set_errors::NotEditing(Quoted(), "assign a field");
  // The buffer does not check the position, which must come from a look-up in the current
  // definitions.
  buffer_.SetText(static_cast<size_t>(index), text);
}

void TCursorDataSet::WriteInteger(int index, std::int32_t number) {
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
    data_set_errors::NotEditing(Quoted(), "assign a field");
  buffer_.SetInteger(static_cast<size_t>(index), number);
}

}  // namespace vorn
