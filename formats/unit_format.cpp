#include "formats/unit_format.h"

#include "core/accessors.h"
#include "core/layout.h"
#include "core/tokens.h"
#include "platform/sysutils.h"

namespace vorn::unit {

namespace {

// Right-aligns v on the target column. A value too wide for its room still gets one blank, so that
// it never runs into the value or the MoveT text before it; none where that text ends in a blank.
void AppendAt(std::string& line, std::string_view v, size_t target) {
  const size_t end = line.size() + v.size();  // where v ends with no blank before it
  if (end < target)
    line.append(target - end, ' ');
  else if (line.empty() || line.back() != ' ')
    line += ' ';
  line += v;
}

// A stats token bound for a number column; one that is no number names the column, whose
// declared type is what asks for a number.
std::int32_t NumberFor(const TFieldDef& def, std::string_view token) {
  try {
    return StrToIntFast(token);
  } catch (const EConvertError& e) {
    throw EConvertError(
        ColumnText(def) + ": " + e.what() + "; declare the column TEXT if it is to hold words",
        e.Value(), def.Name);
  }
}

}  // namespace

LineKind KindOf(std::string_view line) {
  if (line.empty()) return LineKind::kSkipped;
  if (line[0] == '{') return LineKind::kGroup;
  if (line == "}") return LineKind::kSkipped;
  return LineKind::kRecord;
}

std::uint8_t GroupNumber(std::string_view line) {
  const size_t digits = (line.size() >= 3 && line[2] != ' ') ? 2 : 1;
  return static_cast<std::uint8_t>(StrToInt(line.substr(1, digits)));
}

std::string GroupLine(std::uint8_t group) {
  return "{" + IntToStr(group);
}

void Tokenize(std::string_view line, const TokenLists& lists) {
  if (!line.empty() && line[0] == '}') return;
  enum class Part : std::uint8_t { kName, kAbbrev, kStats } part = Part::kName;
  core::SplitBlankQuoteTokens(line, [&](std::string_view token) {
    switch (part) {
      case Part::kName:
        if (token == kAbbrevKeyword)
          part = Part::kAbbrev;
        else if (token != kNameKeyword)
          lists.NameMemo.Add(token);
        return;
      case Part::kAbbrev:
        if (token == kStatsKeyword)
          part = Part::kStats;
        else
          lists.AbbrevMemo.Add(token);
        return;
      case Part::kStats:
        if (token != kArtKeyword) lists.ProcMemo.Add(token);
        return;
    }
  });
}

void StoreTokens(TDataSet* table, const Mapping& m, std::uint8_t group, const TokenLists& lists) {
  core::EntInt(table, m.group_column, group);
  const TStringList& name = lists.NameMemo;
  // Every word but the last, each followed by a blank; the last is the Pext number.
  core::EntStr(table, "LName", core::JoinWords(name, 0, name.Count() - 2));
  core::EntInt(table, "Pext", StrToIntFast(name[name.Count() - 1]));
  const TStringList& abbrev = lists.AbbrevMemo;
  if (abbrev.Count() <= 1)
    core::EntStr(table, "SName", abbrev[0]);  // none at all is a list-index error
  else
    core::EntStr(table, "SName", core::JoinWords(abbrev, 0, abbrev.Count() - 1));

  const TFieldDefs& defs = core::Bound(table).FieldDefs();
  for (int k = 0; k < kStatsTokens; ++k) {
    const TFieldDef& def = defs[m.first_stat + k];
    const std::string_view token = lists.ProcMemo[k];
    switch (def.DataType) {
      case ftString:
        core::EntStr(table, def.Name, token);
        break;
      case ftSmallint:
      case ftInteger:
        core::EntInt(table, def.Name, NumberFor(def, token));
        break;
      default:
        break;  // other column types take nothing from the line
    }
  }
}

std::uint8_t ReadGroup(TDataSet* table, const Mapping& m, std::string& value) {
  core::GetInt(table, m.group_column, value);
  return static_cast<std::uint8_t>(StrToInt(value));
}

void FormatRecord(TDataSet* table, const Mapping& m, std::string& value, std::uint8_t& TAGr,
                  std::string& line) {
  TAGr = ReadGroup(table, m, value);
  line.clear();
  core::GetStr(table, "LName", value);
  line += kNameOpening;
  line += value;
  line += '"';
  core::PadTo(line, kNamePad);
  core::GetInt(table, "Pext", value);
  line += '"';
  line += value;
  line += kAbbrevOpening;
  core::GetStr(table, "SName", value);
  line += value;
  line += '"';
  core::PadTo(line, kAbbrevPad);
  core::GetStr(table, "MoveT", value);
  line += kStatsOpening;
  line += value;

  const TFieldDefs& defs = core::Bound(table).FieldDefs();
  for (size_t i = 0; i < kStatsColumns.size(); ++i) {
    if (i == kByPositionOnly)
      core::GetInt(table, defs[m.ByPosition()].Name, value);
    else
      core::GetInt(table, kStatsColumns[i], value);
    AppendAt(line, value, kTargetColumns[i]);
  }

  core::GetStr(table, "Flic", value);
  line += kArtOpening;
  line += value;
  line += '"';
}

}  // namespace vorn::unit
