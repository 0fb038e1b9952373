#include "formats/harvest_format.h"

#include "core/accessors.h"
#include "core/layout.h"
#include "core/tokens.h"
#include "platform/sysutils.h"

namespace vorn::harvest {

namespace {

// Appends v between double quotes, right-aligned in a field of `width`; a value too wide for it
// gets no blank, the quotes keep it apart.
void AppendQuoted(std::string& line, std::string_view v, size_t width) {
  if (v.size() + 2 < width) line.append(width - (v.size() + 2), ' ');
  line += '"';
  line += v;
  line += '"';
}

// Blank texts are left out with their integer: written between quotes they would give no token,
// and the integer would be read back as the pair's text.
bool IsBlank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

bool IsDelimiter(char c) {
  return c == ' ' || c == '"' || c == '@';
}

}  // namespace

std::string GroupHeader(std::string_view hex_name) {
  std::string line(kGroupOpening);
  line += hex_name;
  line += '"';
  return line;
}

void FormatRecord(TDataSet* table, std::string& value, std::string& line) {
  const TFieldDefs& defs = core::Bound(table).FieldDefs();
  core::GetStr(table, defs[kPlanetPosition].Name, value);
  line = kPlanetOpening;
  line += value;
  line += '"';
  core::PadTo(line, kNameFill);
  for (int p = kPlanetPosition + 1; p < kLastPairPosition; p += 2) {
    core::GetStr(table, defs[p].Name, value);
    if (IsBlank(value)) continue;
    AppendQuoted(line, value, kTextField);
    core::GetInt(table, defs[p + 1].Name, value);
    AppendQuoted(line, value, kNumberField);
  }
  line += kPlanetEnd;
}

void GatherHexName(std::string_view line, std::string& hex_name) {
  hex_name.clear();
  for (const char c : line)
    if (c != '"' && c != '{') hex_name += c;
}

void TrimLeadingBlanks(std::string& hex_name) {
  hex_name.erase(0, hex_name.find_first_not_of(' '));
}

void Tokenize(std::string_view line, TStringList& tokens) {
  // Whatever follows the brace of a closing line, it ends a group and holds no planet.
  if (line.empty() || line[0] == '}') return;
  core::SplitTokens(line, IsDelimiter, [&](std::string_view t) { tokens.Add(t); });
}

void StoreTokens(TDataSet* table, const TStringList& tokens) {
  core::EntStr(table, "PlanetName", tokens[0]);
  const TFieldDefs& defs = core::Bound(table).FieldDefs();
  for (int j = 1; j < tokens.Count(); ++j) {
    const std::string& column = defs[j + kPlanetPosition].Name;
    if (j % 2 == 1)
      core::EntStr(table, column, tokens[j]);
    else
      core::EntInt(table, column, StrToInt(tokens[j]));
  }
}

}  // namespace vorn::harvest
