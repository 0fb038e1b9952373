/*
 * Turns a refused production import into a message that points at the line at fault. It searches
 * the lines at hand backwards for the start of the failing block. A list error is reported at that
 * start; otherwise the block is split again, and the first token equal to the refused value
 * decides the line and the wording. Without such a token there is no explanation.
 */
#include "formats/prod_facts.h"

#include <string>
#include <vector>

#include "core/tokens.h"
#include "platform/classes.h"
#include "platform/string_list.h"

namespace vorn::prod {

std::optional<Explanation> ExplainImportError(const ImportFailure& f) {
  if (f.column_named || f.lines.empty()) return std::nullopt;
  const int first = f.first_line;
  // With first_line 40 and five lines, last is 44 and line_at(44) reads index 4.
  const int last = first + static_cast<int>(f.lines.size()) - 1;
  auto line_at = [&](int n) -> const std::string& {
    return f.lines[static_cast<size_t>(n - first)];
  };
  int open = first;
  // Runs backwards because earlier blocks may stand before the failing one; without an opening
  // brace the block starts at the first line.
  for (int n = last; n >= first; --n)
    if (!line_at(n).empty() && line_at(n)[0] == '{') {
      open = n;
      break;
    }
  const std::string what(f.message);
  if (f.list_error)
    return Explanation{open, what +
                                 ": the block that begins here ends before its make line is "
                                 "complete; a block holds " +
                                 std::string(f.facts.line_holds) +
                                 ", each name of one word between double quotes and then its "
                                 "number"};
  // The block's first token is its city keyword; one that is not is the first thing refused.
  TStringList block;
  Tokenizer tokenizer;
  for (int n = open; n <= last; ++n) tokenizer.Feed(line_at(n), block);
  const bool city_keyword =
      block.Count() > 0 && block[0] == f.value && !SameText(block[0], kCityKeyword);
  int needs = 0;
  for (int n = open; n <= last; ++n) {
    std::vector<std::string> tokens;
    core::SplitTokens(line_at(n), core::IsBlankOrQuote,
                      [&](std::string_view t) { tokens.emplace_back(t); });
    // Counted before the tokens are compared, so a bad number on the second need line is reported
    // as Value2.
    if (!tokens.empty() && tokens[0] == kNeedKeyword) ++needs;
    for (size_t k = 0; k < tokens.size(); ++k) {
      if (tokens[k] != f.value) continue;
      std::string name;
      if (tokens[0] == kMakeKeyword) name = "MValue";
      if (tokens[0] == kNeedKeyword) name = "Value" + std::to_string(needs);
      // The keyword is token 0 and the name token 1, so index 2 is where the number belongs.
      if (k == 2)
        return Explanation{n,
                           what + ": " + (name.empty() ? "the number" : "column " + name) +
                               " takes a whole number",
                           name};
      if (city_keyword)
        return Explanation{n, what +
                                  ": a block begins with its city line, \"city\" \"NAME\", and "
                                  "the keyword names the City column"};
      return Explanation{n, what +
                                ": a need or make line holds its keyword, one name and a "
                                "number; a name of several words, or an empty one, moves the "
                                "values"};
    }
  }
  return std::nullopt;
}

}  // namespace vorn::prod
