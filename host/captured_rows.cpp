#include "host/captured_rows.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>

#include "host/export_target.h"
#include "platform/classes.h"
#include "platform/db/statement.h"
#include "platform/exceptions.h"
#include "platform/os/process.h"
#include "platform/sysutils.h"

namespace vorn::host {

namespace {

// Rows go to the file in pieces of about this size, and come back the same way.
constexpr size_t kPiece = 1 << 20;
// A row longer than this is not worth a second copy: the proof walks the table instead.
constexpr size_t kLongestRow = 1 << 20;

std::string RowsPath() {
  static std::atomic<int> serial{0};
  return TemporaryPath("vorn-rows-" + std::to_string(os::ProcessId()) + "-" +
                       std::to_string(++serial) + ".tmp");
}

}  // namespace

TCapturedRows::TCapturedRows(std::vector<std::string> columns) : columns_(std::move(columns)) {}

TCapturedRows::~TCapturedRows() {
  out_.CloseQuietly();
  in_.CloseQuietly();
  if (!path_.empty()) os::RemoveFile(path_);
}

void TCapturedRows::Add(std::int64_t order, std::string_view row) {
  if (!usable_) return;
  if ((any_ && order <= last_order_) || row.size() > kLongestRow) {
    usable_ = false;
    return;
  }
  any_ = true;
  last_order_ = order;
  const auto n = static_cast<std::uint32_t>(row.size());
  char size[4];
  for (int i = 0; i < 4; ++i) size[i] = static_cast<char>(n >> (8 * i));
  pending_.append(size, 4);
  pending_.append(row);
  if (pending_.size() >= kPiece) Flush();
}

void TCapturedRows::Flush() {
  try {
    // The file is made only for rows that do not fit in one piece: a small file's stay in memory.
    if (!in_file_) {
      in_file_ = true;
      path_ = RowsPath();
      out_ = os::File::CreateNew(path_);
      in_ = os::File::Open(path_, os::File::Access::kRead);
      out_.RemoveName();  // where the system allows it, nothing is left should vorn be killed
    }
    out_.Write(pending_);
  } catch (const Exception&) {
    usable_ = false;  // a full disk: the table is walked instead
  }
  pending_.clear();
}

bool TCapturedRows::Finish() {
  if (usable_ && in_file_ && !pending_.empty()) Flush();
  return usable_;
}

TCapturedRowsDataSet::TCapturedRowsDataSet(TCapturedRows& rows, TTable& table) : rows_(rows) {
  TableName = table.TableName;
  std::vector<TFieldDef> defs;
  for (const TColumnDef& c : table.Columns()) {
    defs.push_back(TFieldDef{c.Name, FieldTypeOf(c.DeclaredType), c.DeclaredType});
    int place = -1;
    for (size_t j = 0; j < rows.columns_.size() && place < 0; ++j)
      if (SameText(rows.columns_[j], c.Name)) place = static_cast<int>(j);
    place_.push_back(place);
  }
  buffer_.Reset(defs.size());
  fields_.Define(this, std::move(defs));
  current_.resize(rows.columns_.size());
}

TCapturedRowsDataSet::~TCapturedRowsDataSet() = default;

void TCapturedRowsDataSet::Open() {
  if (Active()) return;
  state_ = TDataSetState::dsBrowse;
  ResetCursor();
}

void TCapturedRowsDataSet::Close() {
  if (!Active()) return;
  Cancel();
  state_ = TDataSetState::dsInactive;
  has_row_ = false;
  eof_ = true;
}

void TCapturedRowsDataSet::Rollback() {
  Close();
}

void TCapturedRowsDataSet::Post() {
  throw EDatabaseError("the rows of " + Quoted() + " as stored are only read");
}

void TCapturedRowsDataSet::EmptyTable() {
  Post();
}

void TCapturedRowsDataSet::ResetCursor() {
  // The walk opens and then moves to its first record: both start where nothing was read yet.
  if (read_ == 0 && !at_end_) return Advance();
  if (read_ > 1) {
    missed_ = true;
    at_end_ = true;
  }
  has_row_ = !at_end_;
  eof_ = at_end_;
}

void TCapturedRowsDataSet::StepCursor() {
  Advance();
}

bool TCapturedRowsDataSet::Load(size_t bytes) {
  if (end_ - start_ >= bytes) return true;
  if (!rows_.in_file_) {
    // Rows that never went to the file are read where they were kept, once.
    if (end_ == 0 && !rows_.pending_.empty()) {
      bytes_ = std::move(rows_.pending_);
      rows_.pending_.clear();
      end_ = bytes_.size();
    }
    return end_ - start_ >= bytes;
  }
  // What is left moves to the front, and the rest of the buffer is filled from the file.
  std::memmove(bytes_.data(), bytes_.data() + start_, end_ - start_);
  end_ -= start_;
  start_ = 0;
  if (bytes_.size() < std::max(bytes, kPiece)) bytes_.resize(std::max(bytes, kPiece));
  try {
    end_ += os::ReadFull(rows_.in_, bytes_.data() + end_, bytes_.size() - end_);
  } catch (const Exception&) {
    return false;
  }
  return end_ - start_ >= bytes;
}

void TCapturedRowsDataSet::Advance() {
  has_row_ = false;
  eof_ = true;
  if (at_end_) return;
  if (!Load(4)) {
    at_end_ = true;
    return;
  }
  const char* p = bytes_.data() + start_;
  std::uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(p[i]);
  if (!Load(4 + size_t{n})) {
    missed_ = at_end_ = true;  // a row cut short: not the rows stored
    return;
  }
  if (!FingerprintBuilder::ReadRow(std::string_view(bytes_).substr(start_ + 4, n), current_)) {
    missed_ = at_end_ = true;
    return;
  }
  start_ += 4 + size_t{n};
  ++read_;
  has_row_ = true;
  eof_ = false;
  visited_.store(visited_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

const FingerprintBuilder::RowValue* TCapturedRowsDataSet::At(int index) const {
  const int place = place_[static_cast<size_t>(index)];
  if (place < 0) {
    missed_ = true;
    return nullptr;
  }
  return &current_[static_cast<size_t>(place)];
}

bool TCapturedRowsDataSet::ReadNull(int index) const {
  if (const TRecordBuffer::Value* v = Pending(index)) return v->kind == TRecordBuffer::Value::kNull;
  if (!OnStoredRow()) return true;
  const FingerprintBuilder::RowValue* v = At(index);
  return v == nullptr || v->type == TColumnType::kNull;
}

void TCapturedRowsDataSet::ReadString(int index, std::string& out) const {
  if (Pending(index) != nullptr) return buffer_.ReadString(static_cast<size_t>(index), out);
  if (!OnStoredRow()) return out.clear();
  const FingerprintBuilder::RowValue* v = At(index);
  if (v == nullptr || v->type == TColumnType::kNull) return out.clear();
  if (v->type == TColumnType::kText) {
    out.assign(v->text);
    return;
  }
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, v->integer);
  out.assign(digits, res.ptr);
}

std::int32_t TCapturedRowsDataSet::ReadInteger(int index) const {
  if (Pending(index) != nullptr) return buffer_.ReadInteger(static_cast<size_t>(index));
  if (!OnStoredRow()) return 0;
  const FingerprintBuilder::RowValue* v = At(index);
  if (v == nullptr || v->type == TColumnType::kNull) return 0;
  try {
    if (v->type == TColumnType::kInteger) return CheckedInt32(v->integer);
    return StrToInt(v->text);
  } catch (const EConvertError& e) {
    data_set_errors::NotAnInteger(Quoted(), std::to_string(read_) + " (counting from 1)",
                                  fields_.At(index), e);
  }
}

}  // namespace vorn::host
