/*
 * Puts a text conversion between a caller and the data set it wraps, column by column. Its own
 * fields carry the inner set's names and types, and their reads and writes arrive at the Read and
 * Write methods here, which reach the inner field of the same index through a cached pointer.
 * Opening, closing and rolling back drop those pointers before the inner set acts. First and Next
 * also count records, so that a failed conversion can say where the walk stood.
 */
#include "host/encoded_data_set.h"

#include <utility>

#include "platform/db/database.h"

namespace vorn::host {

TEncodedDataSet::TEncodedDataSet(TDataSet& inner, const Encoding* encoding, std::string table_name)
    : inner_(inner), encoding_(encoding), table_name_(std::move(table_name)) {}

// Clears the entries but keeps the vector's size, so InnerField can still index it and look each
// field up again on demand.
void TEncodedDataSet::ForgetInnerFields() {
  for (TField*& f : inner_fields_) f = nullptr;
  record_ = 0;
}

// The same columns as the inner data set, so that an index means the same column in both.
void TEncodedDataSet::DefineFields() {
  const TFieldDefs& defs = inner_.FieldDefs();
  std::vector<TFieldDef> copy;
  copy.reserve(static_cast<size_t>(defs.Count()));
  for (int i = 0; i < defs.Count(); ++i) copy.push_back(defs[i]);
  number_column_.clear();
  for (const TFieldDef& d : copy)
    number_column_.push_back(d.DataType == ftInteger || d.DataType == ftSmallint);
  fields_.Define(this, std::move(copy));
  inner_fields_.assign(fields_.Size(), nullptr);
  defined_ = true;
  // FieldByName hands out an inner number field only if its pointer is already here, so an open
  // set is resolved at once; a closed one keeps nulls until a field is used.
  if (inner_.Active())
    for (int i = 0; i < static_cast<int>(fields_.Size()); ++i) ResolveInnerField(i);
}

void TEncodedDataSet::Open() {
  ForgetInnerFields();
  inner_.Open();
  DefineFields();
}

void TEncodedDataSet::Close() {
  ForgetInnerFields();
  inner_.Close();
}

void TEncodedDataSet::Rollback() {
  ForgetInnerFields();
  inner_.Rollback();
}

void TEncodedDataSet::First() {
  inner_.First();
  record_ = 1;
}

// Counts only after First has set 1, so a Next without it leaves 0 and errors name no record.
void TEncodedDataSet::Next() {
  inner_.Next();
  if (record_ > 0) ++record_;
}

TField& TEncodedDataSet::FieldByName(std::string_view name) {
  // Closed, its fields have no inner field to reach: using one raises the inner data set's error.
  if (!defined_) DefineFields();
  const int index = fields_.Find(name);
  if (index < 0) return inner_.FieldByName(name);  // raises the inner data set's own error
  // Without an encoding the only text to look at is text: numbers go to the inner data set
  // directly, as most of a record's columns do.
  if (encoding_ == nullptr && number_column_[static_cast<size_t>(index)] &&
      inner_fields_[static_cast<size_t>(index)] != nullptr)
    return *inner_fields_[static_cast<size_t>(index)];
  return fields_.Field(index);
}

TField& TEncodedDataSet::ResolveInnerField(int index) const {
  TField*& f = inner_fields_[static_cast<size_t>(index)];
  f = &inner_.FieldByName(fields_.At(index).Name);
  return *f;
}

const std::string& TEncodedDataSet::FieldNameAt(int index) const {
  return fields_.At(index).Name;
}
TFieldType TEncodedDataSet::FieldTypeAt(int index) const {
  return fields_.At(index).DataType;
}
bool TEncodedDataSet::ReadNull(int index) const {
  return InnerField(index).IsNull();
}
std::int32_t TEncodedDataSet::ReadInteger(int index) const {
  return InnerField(index).AsInteger();
}
void TEncodedDataSet::WriteInteger(int index, std::int32_t number) {
  InnerField(index).SetAsInteger(number);
}

// ASCII text is passed on unconverted. Otherwise, under cp1252, the stored bytes C3 A9 come back
// as the single byte E9. The swap comes after the check, so Fail still sees the stored text.
void TEncodedDataSet::ReadString(int index, std::string& out) const {
  InnerField(index).AsStringTo(out);
  if (encoding_ == nullptr || IsAscii(out)) return;
  scratch_.clear();
  if (const auto problem = encoding_->Encode(out, scratch_)) Fail(index, out, *problem, false);
  out.swap(scratch_);
}

void TEncodedDataSet::WriteString(int index, std::string_view text) {
  if (IsAscii(text)) {
    InnerField(index).SetAsString(text);
    return;
  }
  if (encoding_ == nullptr) {
    // Keeps a copy, since `text` is only a view of the caller's bytes; later values don't replace
    // it.
    if (!first_non_utf8_ && !IsUtf8(text)) first_non_utf8_.emplace(text);
    InnerField(index).SetAsString(text);
    return;
  }
  scratch_.clear();
  if (const auto problem = encoding_->Decode(text, scratch_)) Fail(index, text, *problem, true);
  InnerField(index).SetAsString(scratch_);
}

void TEncodedDataSet::Fail(int index, std::string_view text, const TConversionProblem& problem,
                           bool decoding) const {
  std::string where;
  if (!decoding && record_ > 0) {
    where = "table " + QuoteIdentifier(table_name_) + ", record ";
    // The namer counts from 0 and record_ from 1: the third record is passed as 2.
    if (namer_) {
      where += namer_(static_cast<int>(record_ - 1));
    } else {
      where += std::to_string(record_);
      // The first column, when it is a number, is as a rule the record's key.
      const TFieldType key_type = InnerField(0).DataType();
      // With index 0 the failing column is itself the first one, so it isn't repeated as a key.
      // Otherwise the place reads like "record 3 (ID 12)".
      if (index != 0 && (key_type == ftInteger || key_type == ftSmallint) &&
          !InnerField(0).IsNull())
        where += " (" + InnerField(0).FieldName() + " " + InnerField(0).AsString() + ")";
    }
    where += ", ";
  }
  where += "column " + InnerField(index).FieldName() + ": ";
  std::string advice;
  if (decoding)
    advice = "; if the file uses a code page, import it with --encoding cp1252 (or another)";
  else if (problem.code_point)
    advice = "; change the value, or choose an encoding that has it";
  throw EEncodingError(where + encoding_->Explain(text, problem, decoding) + advice);
}

// Relies on each body line's object holding its line number in the file. The value is sought
// first, as a substring within one line; only if no line holds it does the second pass settle for
// any line that isn't UTF-8.
int LineOfNonUtf8Text(const TStringList& body, std::string_view value) {
  for (int i = 0; i < body.Count(); ++i)
    if (body[i].find(value) != std::string::npos) return static_cast<int>(body.Objects(i));
  for (int i = 0; i < body.Count(); ++i)
    if (!IsUtf8(body[i])) return static_cast<int>(body.Objects(i));
  return 0;
}

}  // namespace vorn::host
