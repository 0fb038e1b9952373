// The production record, a block of lines:
//
//   {
//   "city" "Northgate"
//   "need" "Grain"           "05"
//   "make" "Bread"           "3"
//   }
//
// Labels, keywords and the pad width live here, for the reader and the writer alike.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/data_set.h"
#include "platform/string_list.h"

namespace vorn::prod {

inline constexpr std::string_view kCityLabel = "\"city\" \"";
inline constexpr std::string_view kNeedLabel = "\"need\" \"";
inline constexpr std::string_view kMakeLabel = "\"make\" \"";
inline constexpr std::string_view kNeedKeyword = "need";
inline constexpr std::string_view kMakeKeyword = "make";
inline constexpr size_t kNumberPad = 25;  // a short name puts the number's quote in column 26
inline constexpr int kWrittenNeeds = 3;   // need lines the writer emits
inline constexpr int kReadNeeds = 4;      // need groups the reader takes before it stops

// Adds the city, need and make lines of the table's current record to `lines`, reading through
// the accessors into `value`; leaves the make line in `line`.
void FormatRecord(TDataSet* table, std::string& value, TStringList& lines, std::string& line);

// Splits body lines into one record's tokens. The token being built and the record-complete flag
// carry over from line to line, so a fresh tokenizer belongs to each import.
class Tokenizer {
 public:
  // Appends the line's finished tokens; returns whether the record is complete after it.
  bool Feed(std::string_view line, TStringList& tokens);

 private:
  std::string token_;
  bool complete_ = false;
};

// Writes the city, need and make columns from one record's tokens (the caller edits, posts and
// numbers). A keyword other than need or make raises EConvertError.
void StoreTokens(TDataSet* table, const TStringList& tokens);

}  // namespace vorn::prod
