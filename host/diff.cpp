#include "host/diff.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <unordered_map>

#include "host/align.h"
#include "host/dat_scan.h"
#include "host/errors.h"
#include "host/phase_timings.h"
#include "host/table_walk.h"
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

// The key of a record over `columns`, as the comparison takes the values.
template <class ValueAt>
std::uint64_t KeyOver(const std::vector<int>& columns, ValueAt at, std::string& text) {
  text.clear();
  for (int c : columns) {
    AppendComparedText(at(c), text);
    text += '\x1f';
  }
  return XXH3_64bits(text.data(), text.size());
}

// A record's values as stored, for telling that the second read of a file gave what the first did.
std::uint64_t Digest(const TMemDataSet& set, int record, std::string& bytes) {
  bytes.clear();
  for (int c = 0; c < set.ColumnCount(); ++c) {
    const Value v = set.At(record, c);
    bytes += static_cast<char>(v.kind);
    if (v.kind == Kind::kInteger) bytes.append(reinterpret_cast<const char*>(&v.integer), 8);
    if (v.kind == Kind::kReal) bytes.append(reinterpret_cast<const char*>(&v.real), 8);
    if (v.kind == Kind::kText) {
      const std::uint64_t length = v.text.size();
      bytes.append(reinterpret_cast<const char*>(&length), 8).append(v.text);
    }
  }
  return XXH3_64bits(bytes.data(), bytes.size());
}

// Pairs `pairs` leaves unpaired by identity, gap by gap.
std::vector<std::pair<int, int>> PairByIdentity(const std::vector<std::pair<int, int>>& pairs,
                                                const std::vector<std::uint64_t>& a,
                                                const std::vector<std::uint64_t>& b) {
  std::vector<std::pair<int, int>> out;
  out.reserve(pairs.size());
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

void DiffRecords(const KindProof& kind, TTable& table, const ReadRecords& read_file,
                 const std::string& dat, FileDiff& out) {
  TDatabase& db = *table.Database;
  const CompareRules& rules = kind.rules;
  const KindFacts& facts = kind.facts;
  const std::vector<TColumnDef> defs = table.Columns();
  const int columns = static_cast<int>(defs.size());
  auto name = [&](int c) -> const std::string& { return defs[static_cast<size_t>(c)].Name; };
  auto by_position = [&](int c) {
    return facts.first_by_position >= 0 && c >= facts.first_by_position &&
           c <= facts.last_by_position;
  };
  auto numbered = [&](int c) {
    return c == rules.numbered_position || Listed(rules.numbered, name(c));
  };
  // What the records are aligned by: the values the comparison looks at (not the numbers the
  // import assigns, not a column of the table's own that the file does not fill); and what a
  // record is known by, for a record changed beyond its values. Which columns the file fills is
  // known only once it is read, so its keys take every column that is not numbered: one the file
  // never fills adds nothing to them, and the table's keys leave it out likewise.
  std::vector<int> candidates, identity;
  for (int c = 0; c < columns; ++c) {
    if (!numbered(c)) candidates.push_back(c);
    if (Listed(facts.identity, name(c)) || c == facts.identity_position) identity.push_back(c);
  }

  // Both sides are read twice, one record at a time: for the keys and which columns the file's
  // records fill, then for the differences, so that neither is held whole.
  TMemDataSet file;
  file.TableName = dat;
  file.SetColumns(defs);
  std::vector<std::uint64_t> file_content, file_identity;
  // The columns each record of the file fills, as one of the few patterns the records share.
  std::vector<std::uint32_t> file_fills;
  std::vector<std::string> fills;
  std::unordered_map<std::string, std::uint32_t> fill_ids;
  std::uint64_t file_digest = 0;
  std::string text, fill;
  // The file holds about as many records as the table, as a rule: room for them at once spares
  // the copies of a growing array, which at a million records cost more than the array.
  const auto records = static_cast<size_t>(std::max(RecordCount(db, table.TableName), 0));
  file_content.reserve(records);
  file_fills.reserve(records);
  if (!identity.empty()) file_identity.reserve(records);
  file.StreamTo([&](const TMemDataSet& record) {
    auto at = [&](int c) { return record.At(0, c); };
    file_content.push_back(KeyOver(candidates, at, text));
    file_digest ^= Digest(record, 0, text) + 0x9e3779b97f4a7c15 * file_content.size();
    if (!identity.empty()) file_identity.push_back(KeyOver(identity, at, text));
    fill.assign(static_cast<size_t>(columns), '\0');
    for (int c = 0; c < columns; ++c)
      if (record.At(0, c).kind != Kind::kNull) fill[static_cast<size_t>(c)] = '\1';
    const auto [it, added] = fill_ids.try_emplace(fill, static_cast<std::uint32_t>(fills.size()));
    if (added) fills.push_back(fill);
    file_fills.push_back(it->second);
  });
  // The table's keys are taken on a thread of their own while the file is read, over every
  // column that is not numbered; where the file leaves one of those empty in every record and its
  // kind does not carry it, they are taken again without it.
  struct TableKeys {
    std::vector<std::uint64_t> content, identity;
  };
  std::atomic<bool> abandoned = false;
  auto table_keys = [&](const std::vector<char>& over) {
    TableKeys side;
    side.content.reserve(records);
    if (!identity.empty()) side.identity.reserve(records);
    TableWalk walk(table);
    std::string bytes;
    auto at = [&](int c) { return walk.At(c); };
    auto compared_at = [&](int c) { return over[static_cast<size_t>(c)] ? walk.At(c) : Value{}; };
    for (int t = 0; !abandoned && walk.Reach(t); ++t) {
      side.content.push_back(KeyOver(candidates, compared_at, bytes));
      if (!identity.empty()) side.identity.push_back(KeyOver(identity, at, bytes));
    }
    return side;
  };
  std::vector<char> content(static_cast<size_t>(columns), 0);
  for (int c : candidates) content[static_cast<size_t>(c)] = 1;
  TableKeys table_side;
  {
    const PhaseTimer timer("keys of the file's and the table's records");
    std::future<TableKeys> ahead = std::async(std::launch::async, table_keys, content);
    try {
      read_file(file);
    } catch (...) {
      abandoned = true;  // the file's error is the one to show, without waiting for the table
      throw;
    }
    table_side = ahead.get();
  }
  const int file_records = static_cast<int>(file_content.size());

  bool all_compared = true;
  for (int c : candidates) {
    bool compared = Listed(rules.carried, name(c)) || by_position(c);
    for (size_t i = 0; i < fills.size() && !compared; ++i)
      compared = fills[i][static_cast<size_t>(c)];
    content[static_cast<size_t>(c)] = compared;
    all_compared = all_compared && compared;
  }
  if (!all_compared) {
    const PhaseTimer timer("table's keys again");
    table_side = table_keys(content);
  }
  std::vector<std::uint64_t>& table_content = table_side.content;
  std::vector<std::uint64_t>& table_identity = table_side.identity;
  const int table_records = static_cast<int>(table_content.size());

  PhaseTimer aligning("alignment");
  std::vector<std::pair<int, int>> pairs = AlignByKey(file_content, table_content);
  std::vector<std::uint64_t>().swap(file_content);
  std::vector<std::uint64_t>().swap(table_content);
  if (!identity.empty()) pairs = PairByIdentity(pairs, file_identity, table_identity);
  std::vector<std::uint64_t>().swap(file_identity);
  std::vector<std::uint64_t>().swap(table_identity);
  pairs = PairChangedInPlace(pairs, file_records, table_records);
  aligning.Stop();

  // Paired records are compared by CompareRecords' columns: not numbered; carried, or filled in a
  // paired record of the file.
  std::vector<char> paired_fills(fills.size(), 0);
  for (const auto& [pf, pt] : pairs) paired_fills[file_fills[static_cast<size_t>(pf)]] = 1;
  std::vector<std::uint32_t>().swap(file_fills);
  std::vector<char> compared(static_cast<size_t>(columns), 0);
  for (int c = 0; c < columns; ++c) {
    if (numbered(c)) continue;
    bool filled = Listed(rules.carried, name(c));
    for (size_t i = 0; i < fills.size() && !filled; ++i)
      filled = paired_fills[i] && fills[i][static_cast<size_t>(c)];
    compared[static_cast<size_t>(c)] = filled;
  }

  // What the records are known by, taken now that the file's lines are no longer held.
  const MatchKeys keys = KeysOf(db, table.TableName);
  std::vector<int> shown;
  for (int c = 0; c < columns; ++c)
    if (c != keys.column && (Listed(rules.carried, name(c)) || by_position(c))) shown.push_back(c);
  // A key the import leaves empty is the rowid SQLite would give it, counted from 1.
  auto file_key = [&](const TMemDataSet& record, int r) -> std::int64_t {
    if (keys.column < 0) return r + 1;
    const Value v = record.At(0, keys.column);
    return v.kind == Kind::kNull ? r + 1 : v.integer;
  };
  auto key_text = [&](std::int64_t key) { return keys.name + "=" + std::to_string(key); };
  auto whole = [&](auto at, std::int64_t key, RecordDifference::Side side) {
    RecordDifference d;
    d.side = side;
    d.key = key_text(key);
    for (int c : shown) {
      const std::string v = FormatValue(at(c));
      const bool in_file = side == RecordDifference::Side::kOnlyInFile;
      d.changes.push_back({name(c), in_file ? v : "", in_file ? "" : v});
    }
    return d;
  };
  auto table_key = [&](int t) { return keys.table[static_cast<size_t>(t)]; };
  TableWalk walk(table);
  auto table_at = [&](int c) { return walk.At(c); };
  // The table's records up to `to`, which only it has.
  int t = 0;
  auto only_in_table = [&](int to) {
    for (; t < to && walk.Reach(t); ++t)
      out.Add(whole(table_at, table_key(t), RecordDifference::Side::kOnlyInTable));
  };
  const PhaseTimer differences("differences (both read again)");
  size_t p = 0;
  int r = 0;
  std::uint64_t digest = 0;
  file.StreamTo([&](const TMemDataSet& record) {
    auto at = [&](int c) { return record.At(0, c); };
    digest ^= Digest(record, 0, text) + 0x9e3779b97f4a7c15 * static_cast<std::uint64_t>(r + 1);
    // The file's records before a pair come first, then the table's, then the pair.
    if (p == pairs.size() || pairs[p].first != r) {
      out.Add(whole(at, file_key(record, r), RecordDifference::Side::kOnlyInFile));
      ++r;
      return;
    }
    const int pt = pairs[p++].second;
    only_in_table(pt);
    if (walk.Reach(pt)) {
      RecordDifference d;
      d.key = key_text(table_key(pt));
      for (int c = 0; c < columns; ++c) {
        if (!compared[static_cast<size_t>(c)]) continue;
        const Value in_table = walk.At(c), in_file = record.At(0, c);
        if (!SameValue(in_table, in_file))
          d.changes.push_back({name(c), FormatValue(in_file), FormatValue(in_table)});
      }
      if (!d.changes.empty()) out.Add(std::move(d));
    }
    t = pt + 1;
    ++r;
  });
  read_file(file);
  file.StreamTo({});
  only_in_table(table_records);
  if (r != file_records || digest != file_digest)
    throw HostError(ErrorClass::kFailed, dat + " changed while it was compared with table " +
                                             QuoteIdentifier(table.TableName) +
                                             "; run the diff again");
}

void FileDiff::Add(RecordDifference d) {
  if (send)
    Send(FormatRecord(d));
  else
    records.push_back(std::move(d));
}

void FileDiff::Send(const std::string& line) {
  send(line);
  ++sent;
}

std::string FormatLine(const LineDifference& d) {
  if (d.comment)
    return "comment " + std::to_string(d.line) + ": " + Quoted(*d.file_line) + " -> (none)";
  auto side = [](const std::optional<std::string>& l) { return l ? Quoted(*l) : "(none)"; };
  return std::string(d.trailer ? "trailer " : "header ") + std::to_string(d.line) + ": " +
         side(d.file_line) + " -> " + side(d.table_line);
}

std::string FormatRecord(const RecordDifference& r) {
  std::string line;
  if (r.side == RecordDifference::Side::kChanged) {
    line = "~ " + r.key;
    for (size_t i = 0; i < r.changes.size(); ++i) {
      const Change& c = r.changes[i];
      line += (i == 0 ? " " : "; ") + c.column + ": " + c.file_value + " -> " + c.table_value;
    }
    return line;
  }
  const bool table = r.side == RecordDifference::Side::kOnlyInTable;
  line = (table ? "+ " : "- ") + r.key;
  for (const Change& c : r.changes)
    line += " " + c.column + "=" + (table ? c.table_value : c.file_value);
  return line;
}

std::vector<std::string> FormatDiff(const FileDiff& diff) {
  std::vector<std::string> out;
  auto lines = [&](bool trailer) {
    for (const LineDifference& d : diff.lines)
      if (d.trailer == trailer) out.push_back(FormatLine(d));
  };
  lines(false);
  for (const RecordDifference& r : diff.records) out.push_back(FormatRecord(r));
  lines(true);
  return out;
}

}  // namespace vorn::host
