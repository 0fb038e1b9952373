#include "formats/tech_format.h"

#include "core/accessors.h"
#include "core/tokens.h"
#include "platform/sysutils.h"

namespace vorn::tech {

namespace {

// What follows the keyword: nothing counts until a double quote; after it every character but a
// double quote belongs to the free text, up to the end of the line.
void AppendFreeText(std::string_view rest, std::string& extra) {
  const size_t open = rest.find('"');
  if (open == std::string_view::npos) return;
  for (const char c : rest.substr(open + 1))
    if (c != '"') extra += c;
}

}  // namespace

void FormatRecord(TDataSet* table, const Mapping& m, std::string& value, std::string& line) {
  line.clear();
  strbuild::AppendNameAndStats(table, value, line, kNamePad, m.first_stat, kStats);
  line += kExtraOpening;
  core::GetStr(table, "Extra", value);
  line += value;
  line += '"';
}

void Tokenize(std::string_view line, TStringList& tokens, std::string& extra) {
  if (line.empty() || line[0] == '{' || line[0] == '}') return;
  // The keyword ends the tokens: the rest of the line, past the delimiter after it, is free text.
  std::string_view rest;
  bool keyword_seen = false;
  core::SplitBlankQuoteTokens(line, [&](std::string_view token) {
    if (keyword_seen) return;
    if (token == kExtraKeyword) {
      keyword_seen = true;
      rest = line.substr(static_cast<size_t>(token.data() - line.data()) + token.size() + 1);
      return;
    }
    tokens.Add(token);
  });
  if (keyword_seen) AppendFreeText(rest, extra);
}

void StoreTokens(TDataSet* table, const Mapping& m, const TStringList& tokens,
                 const std::string& extra) {
  const core::NameTokens name = core::TakeName(tokens, 1, kOtherTokens);
  core::EntStr(table, "Name", name.Text());
  const TFieldDefs& defs = core::Bound(table).FieldDefs();
  for (int k = 0; k < kStats; ++k)
    core::EntInt(table, defs[m.first_stat + k].Name, StrToIntFast(tokens[3 + k + name.shift]));
  core::EntStr(table, "Extra", extra);
}

}  // namespace vorn::tech
