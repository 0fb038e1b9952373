// A data set that converts text at the column between a DAT file's encoding and the UTF-8 of the
// table behind it. The formats pad and align by bytes, so the processors must keep seeing the
// file's own bytes; only the values cross the encoding.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/encoding.h"
#include "platform/db/data_set.h"
#include "platform/string_list.h"

namespace vorn::host {

// Wraps the data set a processor is bound to. Text the processor writes (file bytes) is stored in
// `inner` as UTF-8; text it reads comes back as file bytes; integers and every other operation
// pass through. A value that does not convert raises EEncodingError naming the column (and, while
// walking the records, the record), so an export writes nothing.
//
// Without an encoding, bytes pass as they are, and the first text written that is not UTF-8 is
// kept for the host's note.
//
// Borrows `inner`, which must outlive it and, while wrapped, be opened and closed through this
// data set only. Single-threaded, like the data set it wraps.
class TEncodedDataSet : public TDataSet {
 public:
  TEncodedDataSet(TDataSet& inner, const Encoding* encoding, std::string table_name);

  const Encoding* TextEncoding() const { return encoding_; }
  void SetTextEncoding(const Encoding* encoding) { encoding_ = encoding; }
  // How errors name the record at a place in the walk (from 0), e.g. by its key ("ID 12"). By
  // default: its place from 1, and the first column when it is a number.
  void SetRecordNamer(std::function<std::string(int record)> namer) { namer_ = std::move(namer); }
  // Without an encoding: the first text written that is not UTF-8.
  const std::optional<std::string>& FirstNonUtf8() const { return first_non_utf8_; }

  void SetExclusive(bool on) override { inner_.SetExclusive(on); }
  bool Exclusive() const override { return inner_.Exclusive(); }
  void Open() override;
  void Close() override;
  void Rollback() override;
  void Refresh() override { inner_.Refresh(); }
  void First() override;
  void Next() override;
  bool Eof() const override { return inner_.Eof(); }
  void Edit() override { inner_.Edit(); }
  void Insert() override { inner_.Insert(); }
  void Append() override { inner_.Append(); }
  void Post() override { inner_.Post(); }
  void Cancel() override { inner_.Cancel(); }
  void EmptyTable() override { inner_.EmptyTable(); }
  TField& FieldByName(std::string_view name) override;
  const TFieldDefs& FieldDefs() override { return inner_.FieldDefs(); }
  TDataSetState State() const override { return inner_.State(); }

 protected:
  const std::string& FieldNameAt(int index) const override;
  TFieldType FieldTypeAt(int index) const override;
  bool ReadNull(int index) const override;
  void ReadString(int index, std::string& out) const override;
  std::int32_t ReadInteger(int index) const override;
  void WriteString(int index, std::string_view text) override;
  void WriteInteger(int index, std::int32_t number) override;

 private:
  TField& InnerField(int index) const {
    TField* f = inner_fields_[static_cast<size_t>(index)];
    return f != nullptr ? *f : ResolveInnerField(index);
  }
  TField& ResolveInnerField(int index) const;
  void ForgetInnerFields();
  void DefineFields();
  [[noreturn]] void Fail(int index, std::string_view text, const TConversionProblem& problem,
                         bool decoding) const;

  TDataSet& inner_;
  const Encoding* encoding_;
  std::string table_name_;
  TFieldIndex fields_;  // the inner data set's columns, as fields of this one
  std::vector<char> number_column_;  // 1 where the column is declared as an integer
  bool defined_ = false;
  // The inner data set's field per index, looked up again after it reopens.
  mutable std::vector<TField*> inner_fields_;
  long record_ = 0;  // 1-based position of the current record while walking, 0 otherwise
  std::function<std::string(int)> namer_;
  mutable std::string scratch_;
  std::optional<std::string> first_non_utf8_;
};

// The file line of the body that holds `value` (the first text an import stored that is not
// UTF-8), or failing that of the first body line that is not UTF-8; 0 when there is none.
int LineOfNonUtf8Text(const TStringList& body, std::string_view value);

}  // namespace vorn::host
