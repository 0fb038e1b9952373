/*
 * Turns a damage record into its body line and such a line back into a record. Both directions
 * walk the same twelve positions in the same order, so a value returns to the column it came from.
 */
#include "formats/damage_format.h"

#include "core/accessors.h"
#include "core/layout.h"
#include "core/tokens.h"
#include "platform/sysutils.h"

namespace vorn::damage {

void FormatRecord(TDataSet* table, std::string& value, std::string& line) {
  line.clear();
  line += kOpening;
  const TFieldDefs& defs = core::Bound(table).FieldDefs();
  for (int k = 0; k < kValues; ++k) {
    core::GetInt(table, defs[kFirstValue + k].Name, value);
    // After the opening a wide value stands apart anyway; after a value it needs a blank.
    core::AppendField(line, value, kValueWidth, k > 0);
  }
  line += kClose;
}

void Tokenize(std::string_view line, TStringList& tokens) {
  core::SplitBlankQuote(line, tokens);
}

void StoreTokens(TDataSet* table, std::int32_t number, const TStringList& tokens) {
  const TFieldDefs& defs = core::Bound(table).FieldDefs();
  core::EntInt(table, defs[kNumberPosition].Name, number);
  // Needs twelve tokens: with eleven, tokens[11] is out of range, and by then the number and
  // eleven values are already written.
  for (int k = 0; k < kValues; ++k)
    core::EntInt(table, defs[kFirstValue + k].Name, StrToIntFast(tokens[k]));
}

}  // namespace vorn::damage
