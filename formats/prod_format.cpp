#include "formats/prod_format.h"

#include "core/accessors.h"
#include "core/layout.h"
#include "platform/classes.h"
#include "platform/exceptions.h"
#include "platform/sysutils.h"

namespace vorn::prod {

namespace {

std::string Numbered(std::string_view stem, int i) {
  return std::string(stem) + IntToStr(i);
}

// Label, name and its closing quote, padded, then the quoted number.
void NamedNumber(std::string& line, std::string_view label, std::string_view name,
                 std::string_view number, bool two_digits) {
  line = label;
  line += name;
  line += '"';
  core::PadTo(line, kNumberPad);
  line += '"';
  if (two_digits && number.size() == 1) line += '0';
  line += number;
  line += '"';
}

}  // namespace

void FormatRecord(TDataSet* table, std::string& value, TStringList& lines, std::string& line) {
  core::GetStr(table, "City", value);
  line = kCityLabel;
  line += value;
  line += '"';
  lines.Add(line);
  std::string name;
  for (int i = 1; i <= kWrittenNeeds; ++i) {
    core::GetStr(table, Numbered("Need", i), value);
    if (value.empty()) continue;
    name = value;
    core::GetInt(table, Numbered("Value", i), value);
    NamedNumber(line, kNeedLabel, name, value, /*two_digits=*/true);
    lines.Add(line);
  }
  core::GetStr(table, "Make", value);
  name = value;
  core::GetInt(table, "MValue", value);
  NamedNumber(line, kMakeLabel, name, value, /*two_digits=*/false);
  lines.Add(line);
}

bool Tokenizer::Feed(std::string_view line, TStringList& tokens) {
  if (!line.empty() && line[0] == '{') complete_ = false;
  for (const char c : line) {
    switch (c) {
      case ' ':
      case '"':
        if (!token_.empty()) {
          tokens.Add(token_);
          token_.clear();
        }
        break;
      case '}':
        complete_ = true;
        break;
      case '{':
        break;
      default:
        token_ += c;
    }
  }
  return complete_;
}

void StoreTokens(TDataSet* table, const TStringList& tokens) {
  // Token 0 names the column (the keyword city finds City, whatever its case). Any other word
  // would put the city's text into another column (ID, a value) and leave the city empty, a
  // record that its own export cannot write back, so it ends the import instead.
  if (!SameText(tokens[0], "city"))
    throw EConvertError("'" + std::string(tokens[0]) + "' is not the city keyword",
                        std::string(tokens[0]));
  core::EntStr(table, tokens[0], tokens[1]);
  int needs = 0;
  int k = 2;
  while (needs < kReadNeeds) {
    const std::string_view keyword = tokens[k];
    if (keyword == kNeedKeyword) {
      ++needs;
      core::EntStr(table, Numbered("Need", needs), tokens[k + 1]);
      core::EntInt(table, Numbered("Value", needs), StrToInt(tokens[k + 2]));
      k += 3;
    } else if (keyword == kMakeKeyword) {
      core::EntStr(table, "Make", tokens[k + 1]);
      core::EntInt(table, "MValue", StrToInt(tokens[k + 2]));
      break;
    } else {
      // A city of several words, an empty one or a stray keyword lands here.
      throw EConvertError("'" + std::string(keyword) + "' is not a need or make keyword",
                          std::string(keyword));
    }
  }
}

}  // namespace vorn::prod
