#include "host/diff.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>

#include "host/align.h"
#include "host/dat_scan.h"
#include "platform/classes.h"
#include "platform/db/affinity.h"
#include "platform/sysutils.h"

namespace vorn::host {

namespace {

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

using Value = TMemDataSet::Value;
using Kind = TMemDataSet::TValueKind;

// A value as text for comparing: numbers in decimal, NULL as nothing.
std::optional<std::string> Text(const Value& v) {
  switch (v.kind) {
    case Kind::kNull:
      return std::nullopt;
    case Kind::kInteger:
      return std::to_string(v.integer);
    case Kind::kReal: {
      std::string out;
      RealToText(v.real, out);
      return out;
    }
    case Kind::kText:
      break;
  }
  return std::string(v.text);
}

}  // namespace

std::string FormatValue(const Value& v) {
  if (v.kind == Kind::kText) return Quoted(std::string(v.text));
  const std::optional<std::string> text = Text(v);
  return text ? *text : "NULL";
}

void CompareLines(const TStringList& file, const TStringList& table, bool trailer, FileDiff& out) {
  const int n = std::max(file.Count(), table.Count());
  for (int i = 0; i < n; ++i) {
    LineDifference d;
    d.trailer = trailer;
    d.line = i + 1;
    if (i < file.Count()) d.file_line = file[i];
    if (i < table.Count()) d.table_line = table[i];
    if (d.file_line != d.table_line) out.lines.push_back(std::move(d));
  }
}

MatchKeys KeysOf(TDatabase& db, const std::string& table) {
  MatchKeys keys;
  Statement info = db.Prepare("SELECT cid, name, type, pk FROM pragma_table_info(?1)");
  info.BindText(1, table);
  int pk_count = 0;
  while (info.Step()) {
    if (info.ColumnInt64(3) == 0) continue;
    ++pk_count;
    if (SameText(info.ColumnText(2), "INTEGER")) {
      keys.column = static_cast<int>(info.ColumnInt64(0));
      keys.name = info.ColumnText(1);
    }
  }
  if (pk_count != 1) keys.column = -1;
  if (keys.column < 0) keys.name = "rowid";
  const std::string k = keys.column < 0 ? "rowid" : QuoteIdentifier(keys.name);
  if (db.FindObject(table) == TSchemaObject::kView) {
    // A view has neither key nor rowid: its records are matched by their place, as the file's.
    keys.name = "record";
    keys.column = -1;
    Statement count = db.Prepare("SELECT count(*) FROM " + QuoteIdentifier(table));
    count.Step();
    for (std::int64_t r = 1; r <= count.ColumnInt64(0); ++r) keys.table.push_back(r);
    return keys;
  }
  Statement rows = db.Prepare("SELECT " + k + " FROM " + QuoteIdentifier(table) + " ORDER BY " + k);
  while (rows.Step()) keys.table.push_back(rows.ColumnInt64(0));
  return keys;
}

void DiffSections(const KindProof& kind, const std::string& dat, const TStringList& file_header,
                  const TStringList& file_trailer, const TStringList& header,
                  const TStringList& trailer, FileDiff& out) {
  CompareLines(file_header, header, false, out);
  if (FileExists(dat)) {
    // Only the first comments are kept by line; the rest are counted alone.
    for (const BodyComment& c : ScanDat(kind.facts, dat).first_comments) {
      LineDifference d;
      d.comment = true;
      d.line = c.line;
      d.file_line = c.text;
      out.lines.push_back(std::move(d));
    }
  }
  CompareLines(file_trailer, trailer, true, out);
}

namespace {

template <class Names>
bool Listed(const Names& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view n) { return SameText(n, name); });
}

// The key of each record over `columns`, as the comparison takes the values.
std::vector<std::uint64_t> KeysOver(const TMemDataSet& set, const std::vector<int>& columns) {
  std::vector<std::uint64_t> out;
  out.reserve(static_cast<size_t>(set.RecordCount()));
  std::string text;
  for (int r = 0; r < set.RecordCount(); ++r) {
    text.clear();
    for (int c : columns) {
      AppendComparedText(set.At(r, c), text);
      text += '\x1f';
    }
    out.push_back(XXH3_64bits(text.data(), text.size()));
  }
  return out;
}

// Pairs `pairs` leaves unpaired by identity, gap by gap.
std::vector<std::pair<int, int>> PairByIdentity(const std::vector<std::pair<int, int>>& pairs,
                                                const std::vector<std::uint64_t>& a,
                                                const std::vector<std::uint64_t>& b) {
  std::vector<std::pair<int, int>> out;
  int i = 0, j = 0;
  auto gap = [&](int to_i, int to_j) {
    if (to_i == i || to_j == j) return;
    const std::vector<std::uint64_t> ga(a.begin() + i, a.begin() + to_i),
        gb(b.begin() + j, b.begin() + to_j);
    for (const auto& [x, y] : AlignByKey(ga, gb)) out.emplace_back(i + x, j + y);
  };
  for (const auto& [pi, pj] : pairs) {
    gap(pi, pj);
    out.emplace_back(pi, pj);
    i = pi + 1;
    j = pj + 1;
  }
  gap(static_cast<int>(a.size()), static_cast<int>(b.size()));
  return out;
}

}  // namespace

void DiffRecords(const KindProof& kind, const TMemDataSet& table, const TMemDataSet& file,
                 const MatchKeys& keys, FileDiff& out) {
  const CompareRules& rules = kind.rules;
  const KindFacts& facts = kind.facts;
  const int columns = table.ColumnCount();
  auto name = [&](int c) -> const std::string& {
    return table.Columns()[static_cast<size_t>(c)].Name;
  };
  auto by_position = [&](int c) {
    return facts.first_by_position >= 0 && c >= facts.first_by_position &&
           c <= facts.last_by_position;
  };
  // What the records are aligned by: the values the comparison looks at (not the numbers the
  // import assigns, not a column of the table's own that the file does not fill); and what a
  // record is known by, for a record changed beyond its values.
  std::vector<int> content, identity, shown;
  for (int c = 0; c < columns; ++c) {
    const bool numbered = c == rules.numbered_position || Listed(rules.numbered, name(c));
    bool compared = !numbered && (Listed(rules.carried, name(c)) || by_position(c));
    for (int r = 0; r < file.RecordCount() && !compared && !numbered; ++r)
      compared = file.At(r, c).kind != TMemDataSet::TValueKind::kNull;
    if (compared) content.push_back(c);
    if (Listed(facts.identity, name(c)) || c == facts.identity_position) identity.push_back(c);
    if (c != keys.column && (Listed(rules.carried, name(c)) || by_position(c))) shown.push_back(c);
  }
  std::vector<std::pair<int, int>> pairs =
      AlignByKey(KeysOver(file, content), KeysOver(table, content));
  if (!identity.empty())
    pairs = PairByIdentity(pairs, KeysOver(file, identity), KeysOver(table, identity));
  pairs = PairChangedInPlace(pairs, file.RecordCount(), table.RecordCount());

  // A key the import leaves empty is the rowid SQLite would give it, counted from 1.
  auto file_key = [&](int r) -> std::int64_t {
    if (keys.column < 0) return r + 1;
    const Value v = file.At(r, keys.column);
    return v.kind == Kind::kNull ? r + 1 : v.integer;
  };
  auto key_text = [&](std::int64_t key) { return keys.name + "=" + std::to_string(key); };
  auto whole = [&](const TMemDataSet& set, int r, std::int64_t key, RecordDifference::Side side) {
    RecordDifference d;
    d.side = side;
    d.key = key_text(key);
    for (int c : shown) {
      const std::string v = FormatValue(set.At(r, c));
      const bool in_file = side == RecordDifference::Side::kOnlyInFile;
      d.changes.push_back({name(c), in_file ? v : "", in_file ? "" : v});
    }
    return d;
  };
  // Paired records are compared where they stand, without copies of either side: the columns
  // compared are CompareRecords' (not numbered; carried, or filled in a paired record of the file).
  std::vector<char> compared(static_cast<size_t>(columns), 0);
  for (int c = 0; c < columns; ++c) {
    if (c == rules.numbered_position || Listed(rules.numbered, name(c))) continue;
    bool filled = Listed(rules.carried, name(c));
    for (size_t p = 0; p < pairs.size() && !filled; ++p)
      filled = file.At(pairs[p].first, c).kind != TMemDataSet::TValueKind::kNull;
    compared[static_cast<size_t>(c)] = filled;
  }
  std::vector<RecordDifference>& ordered = out.records;
  auto table_key = [&](int t) { return keys.table[static_cast<size_t>(t)]; };
  int f = 0, t = 0;
  auto one_sided = [&](int to_f, int to_t) {
    for (; f < to_f; ++f)
      ordered.push_back(whole(file, f, file_key(f), RecordDifference::Side::kOnlyInFile));
    for (; t < to_t; ++t)
      ordered.push_back(whole(table, t, table_key(t), RecordDifference::Side::kOnlyInTable));
  };
  for (const auto& [pf, pt] : pairs) {
    one_sided(pf, pt);
    RecordDifference d;
    d.key = key_text(table_key(pt));
    for (int c = 0; c < columns; ++c) {
      if (!compared[static_cast<size_t>(c)]) continue;
      const Value in_table = table.At(pt, c), in_file = file.At(pf, c);
      if (!SameValue(in_table, in_file))
        d.changes.push_back({name(c), FormatValue(in_file), FormatValue(in_table)});
    }
    if (!d.changes.empty()) ordered.push_back(std::move(d));
    f = pf + 1;
    t = pt + 1;
  }
  one_sided(file.RecordCount(), table.RecordCount());
}

std::vector<std::string> FormatDiff(const FileDiff& diff) {
  std::vector<std::string> out;
  auto lines = [&](bool trailer) {
    for (const LineDifference& d : diff.lines) {
      if (d.trailer != trailer) continue;
      if (d.comment) {
        out.push_back("comment " + std::to_string(d.line) + ": " + Quoted(*d.file_line) +
                      " -> (none)");
        continue;
      }
      auto side = [](const std::optional<std::string>& l) { return l ? Quoted(*l) : "(none)"; };
      out.push_back(std::string(trailer ? "trailer " : "header ") + std::to_string(d.line) + ": " +
                    side(d.file_line) + " -> " + side(d.table_line));
    }
  };
  lines(false);
  for (const RecordDifference& r : diff.records) {
    std::string line;
    if (r.side == RecordDifference::Side::kChanged) {
      line = "~ " + r.key;
      for (size_t i = 0; i < r.changes.size(); ++i) {
        const Change& c = r.changes[i];
        line += (i == 0 ? " " : "; ") + c.column + ": " + c.file_value + " -> " + c.table_value;
      }
    } else {
      const bool table = r.side == RecordDifference::Side::kOnlyInTable;
      line = (table ? "+ " : "- ") + r.key;
      for (const Change& c : r.changes)
        line += " " + c.column + "=" + (table ? c.table_value : c.file_value);
    }
    out.push_back(std::move(line));
  }
  lines(true);
  return out;
}

}  // namespace vorn::host
