/*
 * Turns a failed import of a one-line record into a message that names the column concerned. The
 * line is split again by the kind's facts, and the place of the missing or bad token is converted
 * to a layout position, which ColumnAt turns into a name.
 */
#include "formats/line_explanation.h"

#include "core/tokens.h"

namespace vorn {

std::vector<std::string> RecordLineTokens(const KindFacts& facts, std::string_view line) {
  std::vector<std::string> out;
  // The splitter goes on after the keyword, so this flag drops the keyword and all that follows
  // it.
  bool stopped = false;
  core::SplitTokens(
      line,
      [&](char c) {
        return c == ' ' || c == '"' || (facts.delimiter != 0 && c == facts.delimiter);
      },
      [&](std::string_view t) {
        if (stopped) return;
        if (!facts.free_text_keyword.empty() && t == facts.free_text_keyword) {
          stopped = true;
          return;
        }
        out.emplace_back(t);
      });
  return out;
}

std::string ColumnAt(Layout layout, int position) {
  // Callers compute positions from token counts and can land outside the layout; they test for the
  // empty name.
  if (position < 0 || position >= static_cast<int>(layout.size())) return "";
  return std::string(layout[static_cast<size_t>(position)].name);
}

std::optional<Explanation> ExplainRecordLine(const ImportFailure& f) {
  if (f.column_named || f.lines.empty()) return std::nullopt;
  const std::string& line = f.lines.back();
  const KindFacts& facts = f.facts;
  const std::vector<std::string> tokens = RecordLineTokens(facts, line);
  const int n = static_cast<int>(tokens.size());
  const std::string what(f.message);
  const bool empty_value = line.find("\"\"") != std::string::npos;
  if (f.list_error) {
    std::string text = what + ": the line has " + std::to_string(n) + " values where a " +
                       std::string(f.kind) + " line has " + std::to_string(facts.tokens_needed) +
                       " (" + std::string(facts.line_holds) + ")";
    // The n tokens present fill indexes 0 to n - 1, so index n is the first one missing: a damage
    // line of 11 numbers gives 11 + 1 = 12, Value12.
    const std::string column = ColumnAt(f.layout, n + facts.value_offset);
    if (!column.empty()) text += "; nothing is left for column " + column;
    text += empty_value ? "; an empty value (\"\") gives no value, so every later one moves up"
                        : "; a value is missing, or two values ran together without a blank";
    return Explanation{f.line, text, column};
  }
  for (int k = 0; k < n; ++k) {
    if (tokens[static_cast<size_t>(k)] != f.value) continue;
    // A name of several words moves the values after it; the values are the last tokens.
    const int from_end = n - k;
    // Counting from the end needs a known token count; without one the index from the front is
    // used. With 5 tokens needed and offset 1, a two-word name makes 6 tokens, and a bad last one
    // (k = 5) gives 5 - 1 + 1 = 5, the same column as with a one-word name.
    const bool named = !facts.words.empty() && facts.tokens_needed > 0;
    const int position =
        named ? facts.tokens_needed - from_end + facts.value_offset : k + facts.value_offset;
    const std::string column = ColumnAt(f.layout, position);
    // Without a column to name there is nothing to add, so the result is nullopt.
    if (column.empty()) break;
    return Explanation{
        f.line,
        what + ": column " + column + " takes a whole number (-2147483648 to 2147483647)" +
            (f.value.find(' ') == std::string_view::npos && position > 0 && empty_value
                 ? "; an empty value (\"\") before it moved the values up"
                 : ""),
        column};
  }
  return std::nullopt;
}

}  // namespace vorn
