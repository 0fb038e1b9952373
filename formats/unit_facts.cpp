/*
 * Turns a failed import into a message for whoever wrote the line, or into nothing when no cause
 * is recognised. It splits the last line kept in the failure again with the import's own Tokenize,
 * then tests the causes one by one. The order matters: an earlier test claims cases that a later
 * one would explain wrongly.
 */
#include "formats/unit_facts.h"

#include <string>

#include "formats/line_explanation.h"
#include "platform/string_list.h"

namespace vorn::unit {

std::optional<Explanation> ExplainImportError(const ImportFailure& f) {
  if (f.lines.empty()) return std::nullopt;
  const std::string& line = f.lines.back();
  const std::string what(f.message);
  auto say = [&](std::string text, std::string column = "") {
    return Explanation{f.line, std::move(text), std::move(column)};
  };
  // GroupNumber reads such a line, not Tokenize, so the three lists could not show what is wrong.
  if (!line.empty() && line[0] == '{')
    return say(what +
               ": a group line is \"{\" and the group number (\"{7\"), and the number may have "
               "one or two digits");
  TStringList name, abbrev, stats;
  Tokenize(line, {name, abbrev, stats});
  const int offset = f.facts.value_offset;
  if (f.list_error) {
    // StoreTokens reads the name, the abbreviation and then the stats, so the first list found
    // empty is the one that raised.
    if (name.Count() == 0)
      return say(what +
                 ": the name part has no words, and its last word is the number for column "
                 "Pext; a unit line begins \"name\" \"LONG NAME\" \"NUMBER\" \"abbrev\" ...");
    if (abbrev.Count() == 0)
      return say(what + ": the abbreviation part is empty, and column SName needs a word there");
    const std::string column = ColumnAt(f.layout, stats.Count() + offset);
    return say(what + ": the stats part has " + std::to_string(stats.Count()) +
                   " values where a unit line has " + std::to_string(f.facts.tokens_needed) + " (" +
                   std::string(f.facts.line_holds) + "); nothing is left for column " + column +
                   "; a value is missing, or the art value lacks its closing double quote",
               column);
  }
  // A value too few moves the art value into the last number's column: the line is short, and
  // the column's type is not what is wrong.
  const int needed = f.facts.tokens_needed;
  // With 56 of 57 tokens and an offset of 6, the art value sits at index 55, position 61, the last
  // number column.
  if (stats.Count() < needed && stats.Count() > 0 && stats[stats.Count() - 1] == f.value) {
    const std::string column = ColumnAt(f.layout, stats.Count() - 1 + offset);
    return say("the stats part holds " + std::to_string(stats.Count()) +
                   " values where a unit line needs " + std::to_string(needed) + " (" +
                   std::string(f.facts.line_holds) + "): a value is missing, so the art value '" +
                   std::string(f.value) + "' moved into column " + column +
                   ", which takes a whole number",
               column);
  }
  if (f.column_named) return std::nullopt;
  // Pext is converted before the stats, so an equal stats token must not be blamed first.
  if (name.Count() > 0 && name[name.Count() - 1] == f.value)
    return say(what +
               ": the last word of the name part is the number for column Pext; a long name "
               "cannot end in a quote of its own");
  for (int k = 0; k < stats.Count(); ++k)
    if (stats[k] == f.value) {
      // For a MoveT of "Half Track", "Track" is token 1 and lands in the first number column.
      const std::string column = ColumnAt(f.layout, k + offset);
      return say(
          what + ": column " + column + " takes a whole number (-2147483648 to 2147483647)" +
              (k > 0 && k <= 2 ? "; a MoveT of several words moves the numbers after it" : ""),
          column);
    }
  return std::nullopt;
}

}  // namespace vorn::unit
