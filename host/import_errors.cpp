#include "host/import_errors.h"

#include <string_view>
#include <vector>

#include "core/tokens.h"
#include "formats/unit_format.h"
#include "host/errors.h"
#include "platform/classes.h"
#include "platform/string_list.h"
#include "platform/text_file.h"

namespace vorn::host {

namespace {

// The lines `first` to `last` (1-based) of the file.
std::vector<std::string> LinesOf(const std::string& path, int first, int last) {
  std::vector<std::string> out;
  TTextReader file;
  file.Reset(path);
  std::string line;
  for (int n = 1; n <= last && !file.Eof(); ++n) {
    file.ReadLn(line);
    if (n >= first) out.push_back(line);
  }
  return out;
}

// The tokens of a one-line record or planet line as the kind's tokenizer makes them.
std::vector<std::string> TokensOf(const KindProof& kind, std::string_view line) {
  std::vector<std::string> out;
  const bool harvest = kind.shape == BodyShape::kHarvest;
  bool stopped = false;
  core::SplitTokens(
      line, [&](char c) { return c == ' ' || c == '"' || (harvest && c == '@'); },
      [&](std::string_view t) {
        if (stopped) return;
        if (!kind.facts.free_text_keyword.empty() && t == kind.facts.free_text_keyword) {
          stopped = true;
          return;
        }
        out.emplace_back(t);
      });
  return out;
}

std::string ColumnAt(const KindProof& kind, int position) {
  if (position < 0 || position >= static_cast<int>(kind.layout.size())) return "";
  return kind.layout[static_cast<size_t>(position)].Name;
}

// The quoted value of a conversion error's text.
std::string BadValue(const std::string& what) {
  const size_t open = what.find('\''), close = what.rfind('\'');
  return open != std::string::npos && close > open ? what.substr(open + 1, close - open - 1) : "";
}

[[noreturn]] void Raise(const Exception& e, const std::string& dat, int line,
                        const std::string& text) {
  HostError out(text);
  out.SetLocation(e.Path().empty() ? dat : e.Path(), line);
  throw out;
}

// A one-line record (or a planet line) that is short of a token or holds a word for a number.
[[noreturn]] void ExplainLine(Exception& e, const KindProof& kind, const std::string& dat,
                              const std::string& line, bool list_error) {
  const std::vector<std::string> tokens = TokensOf(kind, line);
  const int n = static_cast<int>(tokens.size());
  const std::string what = e.what();
  const bool empty_value = line.find("\"\"") != std::string::npos;
  if (list_error) {
    std::string text = what + ": the line has " + std::to_string(n) + " values where a " +
                       kind.kind + " line has " + std::to_string(kind.facts.tokens_needed) + " (" +
                       kind.facts.line_holds + ")";
    const std::string column = ColumnAt(kind, n + kind.facts.value_offset);
    if (!column.empty()) text += "; nothing is left for column " + column;
    text += empty_value ? "; an empty value (\"\") gives no value, so every later one moves up"
                        : "; a value is missing, or two values ran together without a blank";
    Raise(e, dat, e.Line(), text);
  }
  const std::string bad = BadValue(what);
  for (int k = 0; k < n; ++k) {
    if (tokens[static_cast<size_t>(k)] != bad) continue;
    // A name of several words moves the values after it; the values are the last tokens.
    const int from_end = n - k;
    const bool named = !kind.words.empty() && kind.facts.tokens_needed > 0;
    const int position = named ? kind.facts.tokens_needed - from_end + kind.facts.value_offset
                               : k + kind.facts.value_offset;
    const std::string column = ColumnAt(kind, position);
    if (column.empty()) break;
    Raise(e, dat, e.Line(),
          what + ": column " + column + " takes a whole number (-2147483648 to 2147483647)" +
              (bad.find(' ') == std::string::npos && position > 0 && empty_value
                   ? "; an empty value (\"\") before it moved the values up"
                   : ""));
  }
  throw;
}

[[noreturn]] void ExplainUnit(Exception& e, const KindProof& kind, const std::string& dat,
                              const std::string& line, bool list_error, bool named_by_db) {
  const std::string what = e.what();
  if (!line.empty() && line[0] == '{')
    Raise(e, dat, e.Line(),
          what +
              ": a group line is \"{\" and the group number (\"{7\"), and the number may have "
              "one or two digits");
  TStringList name, abbrev, stats;
  unit::Tokenize(line, {name, abbrev, stats});
  if (list_error) {
    if (name.Count() == 0)
      Raise(e, dat, e.Line(),
            what +
                ": the name part has no words, and its last word is the number for column "
                "Pext; a unit line begins \"name\" \"LONG NAME\" \"NUMBER\" \"abbrev\" ...");
    if (abbrev.Count() == 0)
      Raise(e, dat, e.Line(),
            what + ": the abbreviation part is empty, and column SName needs a word there");
    Raise(e, dat, e.Line(),
          what + ": the stats part has " + std::to_string(stats.Count()) + " values where a " +
              "unit line has " + std::to_string(kind.facts.tokens_needed) + " (" +
              kind.facts.line_holds + "); nothing is left for column " +
              ColumnAt(kind, stats.Count() + kind.facts.value_offset) +
              "; a value is missing, or the art value lacks its closing double quote");
  }
  const std::string bad = BadValue(what);
  // A value too few moves the art value into the last number's column: the line is short, and
  // the column's type is not what is wrong.
  const int needed = kind.facts.tokens_needed;
  if (stats.Count() < needed && stats.Count() > 0 && stats[stats.Count() - 1] == bad)
    Raise(e, dat, e.Line(),
          "the stats part holds " + std::to_string(stats.Count()) + " values where a unit line " +
              "needs " + std::to_string(needed) + " (" + kind.facts.line_holds +
              "): a value is missing, so the art value '" + bad + "' moved into column " +
              ColumnAt(kind, stats.Count() - 1 + kind.facts.value_offset) +
              ", which takes a whole number");
  if (named_by_db) throw;
  if (name.Count() > 0 && name[name.Count() - 1] == bad)
    Raise(e, dat, e.Line(),
          what +
              ": the last word of the name part is the number for column Pext; a long name "
              "cannot end in a quote of its own");
  for (int k = 0; k < stats.Count(); ++k)
    if (stats[k] == bad)
      Raise(e, dat, e.Line(),
            what + ": column " + ColumnAt(kind, k + kind.facts.value_offset) +
                " takes a whole number (-2147483648 to 2147483647)" +
                (k > 0 && k <= 2 ? "; a MoveT of several words moves the numbers after it" : ""));
  throw;
}

// A production record is stored at its closing line: the value the error is about stands on an
// earlier line of the block.
[[noreturn]] void ExplainProduction(Exception& e, const KindProof& kind, const std::string& dat,
                                    bool list_error) {
  const int last = e.Line();
  const int first = last > 12 ? last - 12 : 1;
  const std::vector<std::string> lines = LinesOf(dat, first, last);
  int open = first;
  for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i)
    if (!lines[static_cast<size_t>(i)].empty() && lines[static_cast<size_t>(i)][0] == '{') {
      open = first + i;
      break;
    }
  const std::string what = e.what();
  if (list_error)
    Raise(e, dat, open,
          what +
              ": the block that begins here ends before its make line is complete; a block "
              "holds " +
              kind.facts.line_holds +
              ", each name of one word between double quotes and then its number");
  const std::string bad = BadValue(what);
  int needs = 0;
  for (int n = open; n <= last; ++n) {
    const std::string& line = lines[static_cast<size_t>(n - first)];
    std::vector<std::string> tokens;
    core::SplitTokens(line, core::IsBlankOrQuote,
                      [&](std::string_view t) { tokens.emplace_back(t); });
    if (!tokens.empty() && tokens[0] == "need") ++needs;
    for (size_t k = 0; k < tokens.size(); ++k) {
      if (tokens[k] != bad) continue;
      std::string column = "the number";
      if (tokens[0] == "make") column = "column MValue";
      if (tokens[0] == "need") column = "column Value" + std::to_string(needs);
      if (k == 2) Raise(e, dat, n, what + ": " + column + " takes a whole number");
      if (what.find("city keyword") != std::string::npos)
        Raise(e, dat, n,
              what +
                  ": a block begins with its city line, \"city\" \"NAME\", and the keyword "
                  "names the City column");
      Raise(e, dat, n,
            what +
                ": a need or make line holds its keyword, one name and a number; a name of "
                "several words, or an empty one, moves the values");
    }
  }
  throw;
}

}  // namespace

void ExplainImportError(Exception& e, const KindProof& kind, const std::string& dat) {
  const bool list_error = dynamic_cast<EListError*>(&e) != nullptr;
  const bool convert_error = dynamic_cast<EConvertError*>(&e) != nullptr;
  if (e.Line() <= 0 || (!list_error && !convert_error)) throw;
  // The database layer names the column itself where it converts by the column's type; only a
  // short line is worth saying more about.
  const bool named_by_db = std::string_view(e.what()).find("column \"") != std::string_view::npos;
  if (named_by_db && kind.shape != BodyShape::kUnit) throw;
  if (kind.shape == BodyShape::kProduction) ExplainProduction(e, kind, dat, list_error);
  const std::vector<std::string> lines = LinesOf(dat, e.Line(), e.Line());
  if (lines.empty()) throw;
  if (kind.shape == BodyShape::kUnit) ExplainUnit(e, kind, dat, lines[0], list_error, named_by_db);
  if (kind.shape == BodyShape::kHarvest && list_error)
    Raise(e, dat, e.Line(),
          std::string(e.what()) + ": the line has more values than the table has columns (a " +
              "planet line holds " + kind.facts.line_holds + "); a blank or at sign inside a " +
              "value splits it");
  ExplainLine(e, kind, dat, lines[0], list_error);
}

}  // namespace vorn::host
