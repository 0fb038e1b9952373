/*
 * Converts between a table record and its one-line text form. FormatRecord writes the line;
 * Tokenize and StoreTokens take it back. Both directions find the columns by position, so their
 * order in the table matters.
 */
#include "formats/target_format.h"

#include "core/accessors.h"
#include "core/layout.h"
#include "core/tokens.h"
#include "platform/sysutils.h"

namespace vorn::target {

void FormatRecord(TDataSet* table, std::string& value, std::string& line) {
  line.clear();
  const TFieldDefs& defs = core::Bound(table).FieldDefs();
  core::GetStr(table, defs[kNamePosition].Name, value);
  line += '"';
  line += value;
  line += '"';
  core::PadTo(line, kNameFill);
  line += kValuesOpening;
  for (int k = 0; k < kValues; ++k) {
    core::GetInt(table, defs[kFirstValue + k].Name, value);
    line += ' ';
    line += value;
  }
  line += kClose;
}

void Tokenize(std::string_view line, TStringList& tokens) {
  core::SplitBlankQuote(line, tokens);
}

void StoreTokens(TDataSet* table, const TStringList& tokens) {
  const TFieldDefs& defs = core::Bound(table).FieldDefs();
  const core::NameTokens name = core::TakeName(tokens, 0, kValues);
  core::EntStr(table, defs[kNamePosition].Name, name.Text());
  // For a name of two words there are 11 tokens and the shift is 1, so the values come from tokens
  // 2 to 10.
  for (int k = 0; k < kValues; ++k)
    core::EntInt(table, defs[kFirstValue + k].Name, StrToIntFast(tokens[1 + k + name.shift]));
}

}  // namespace vorn::target
