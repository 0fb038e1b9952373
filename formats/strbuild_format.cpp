#include "formats/strbuild_format.h"

#include "core/accessors.h"
#include "core/layout.h"
#include "core/tokens.h"
#include "platform/sysutils.h"

namespace vorn::strbuild {

void AppendNameAndStats(TDataSet* table, std::string& value, std::string& line, size_t name_pad,
                        int first_stat, int stats) {
  line += kNameOpening;
  // The name goes straight into the line, with room for the rest of it (the widest numbers too):
  // a long name is neither held twice nor moved again as the line grows.
  constexpr size_t kWidestValue = 11;  // -2147483648
  core::AppendStr(
      table, "Name", line,
      1 + name_pad + kStatsOpening.size() + static_cast<size_t>(stats) * (kWidestValue + 1) + 2);
  line += '"';
  core::PadTo(line, name_pad);
  line += kStatsOpening;
  const TFieldDefs& defs = core::Bound(table).FieldDefs();
  for (int k = 0; k < stats; ++k) {
    core::GetInt(table, defs[first_stat + k].Name, value);
    // After the opening quote a wide value stands apart anyway; after a value it needs a blank.
    core::AppendField(line, value, kValueWidth, k > 0);
  }
}

void FormatRecord(TDataSet* table, const Mapping& m, std::string& value, std::string& line) {
  line.clear();
  AppendNameAndStats(table, value, line, kNamePad, m.first_stat, kStats);
  line += '"';
}

void Tokenize(std::string_view line, TStringList& tokens) {
  if (line.empty() || line[0] == '{' || line[0] == '}') return;
  core::SplitBlankQuote(line, tokens);
}

void StoreTokens(TDataSet* table, const Mapping& m, const TStringList& tokens) {
  const core::NameTokens name = core::TakeName(tokens, 1, kOtherTokens);
  core::EntStr(table, "Name", name.Text());
  const TFieldDefs& defs = core::Bound(table).FieldDefs();
  for (int k = 0; k < kStats; ++k)
    core::EntInt(table, defs[m.first_stat + k].Name, StrToIntFast(tokens[3 + k + name.shift]));
}

}  // namespace vorn::strbuild
