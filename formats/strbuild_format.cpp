#include "formats/strbuild_format.h"

#include "core/accessors.h"
#include "core/layout.h"
#include "core/tokens.h"
#include "platform/sysutils.h"

namespace vorn::strbuild {

void FormatRecord(TTable* table, const Mapping& m, std::string& value, std::string& line) {
  line.clear();
  core::GetStr(table, "Name", value);
  line += kNameOpening;
  line += value;
  line += '"';
  core::PadTo(line, kNamePad);
  line += kStatsOpening;
  const TFieldDefs& defs = core::Bound(table).FieldDefs();
  for (int k = 0; k < kStats; ++k) {
    core::GetInt(table, defs[m.first_stat + k].Name, value);
    // After the opening quote a wide value stands apart anyway; after a value it needs a blank.
    core::AppendField(line, value, kValueWidth, k > 0);
  }
  line += '"';
}

void Tokenize(std::string_view line, TStringList& tokens) {
  if (line.empty() || line[0] == '{' || line[0] == '}') return;
  core::SplitBlankQuote(line, tokens);
}

void StoreTokens(TTable* table, const Mapping& m, const TStringList& tokens) {
  const int n = tokens.Count();
  int shift = 0;
  if (n <= kOneWordTokens) {
    core::EntStr(table, "Name", tokens[1]);
  } else {
    const int words = n - (kOneWordTokens - 1);
    core::EntStr(table, "Name", core::JoinWords(tokens, 1, words));
    shift = words - 1;
  }
  const TFieldDefs& defs = core::Bound(table).FieldDefs();
  for (int k = 0; k < kStats; ++k)
    core::EntInt(table, defs[m.first_stat + k].Name, StrToInt(tokens[3 + k + shift]));
}

}  // namespace vorn::strbuild
