#include "host/proof.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <string_view>
#include <utility>

#include "core/sections.h"
#include "host/dat_scan.h"
#include "host/encoded_data_set.h"
#include "host/errors.h"
#include "host/line_proof.h"
#include "host/phase_timings.h"
#include "host/quiet_messages.h"
#include "host/wording.h"
#include "platform/classes.h"
#include "platform/db/affinity.h"
#include "platform/db/memory_data_set.h"
#include "platform/long_text.h"
#include "platform/memory_file.h"
#include "platform/os/path.h"
#include "platform/text_file.h"

namespace vorn::host {

namespace {

using Value = TMemDataSet::Value;
using VKind = TMemDataSet::TValueKind;

int ColumnIndex(const TMemDataSet& ds, std::string_view name) {
  const auto& cols = ds.Columns();
  for (size_t i = 0; i < cols.size(); ++i)
    if (SameText(cols[i].Name, name)) return static_cast<int>(i);
  return -1;
}

bool Listed(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return SameText(n, name); });
}

// Whether a body line (as the section splitter keeps it) begins a record of the kind.
bool StartsRecord(const KindFacts& facts, std::string_view line) {
  if (line.empty()) return false;
  if (facts.shape == BodyShape::kBlocks) return line[0] == '{';
  if (line[0] == '{' || line[0] == '}') return false;
  // A line of delimiters alone gives no token and no record.
  return HasPieces(facts, line);
}

// The 1-based line on which each record of the text begins, as its import reads it.
std::vector<int> RecordLines(const KindFacts& facts, const std::string& path) {
  TStringList header, body, trailer;
  core::SectionSplitter splitter(facts.end, {header, body, trailer});
  TTextReader file;
  file.Reset(path);
  std::string line;
  int n = 0;
  while (!file.Eof()) {
    file.ReadLn(line);
    splitter.Line(line, ++n);
  }
  std::vector<int> out;
  for (int i = 0; i < body.Count(); ++i)
    if (StartsRecord(facts, body[i])) out.push_back(static_cast<int>(body.Objects(i)));
  return out;
}

// The record a line of the text belongs to: the last record that begins on or before it.
int RecordOfLine(const std::vector<int>& starts, int line) {
  const auto it = std::upper_bound(starts.begin(), starts.end(), line);
  return static_cast<int>(it - starts.begin()) - 1;
}

bool HasBlankInside(std::string_view s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return false;
  const size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1).find(' ') != std::string_view::npos;
}

bool IsBlank(const Value& v) {
  return v.kind == VKind::kNull ||
         (v.kind == VKind::kText && v.text.find_first_not_of(' ') == std::string_view::npos);
}

std::int64_t IntegerOf(const Value& v) {
  if (v.kind == VKind::kInteger) return v.integer;
  if (v.kind == VKind::kReal) return static_cast<std::int64_t>(v.real);
  std::int64_t n = 0;
  if (v.kind == VKind::kText) {
    bool neg = false;
    size_t i = 0;
    if (i < v.text.size() && (v.text[i] == '-' || v.text[i] == '+')) neg = v.text[i++] == '-';
    for (; i < v.text.size() && v.text[i] >= '0' && v.text[i] <= '9' && n < 1000000000000; ++i)
      n = n * 10 + (v.text[i] - '0');
    if (neg) n = -n;
  }
  return n;
}

// A text with its blanks as underscores ("Fast Foot" as "Fast_Foot"): a one-word value to suggest.
std::string Underscored(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != ' ' || (!out.empty() && out.back() != '_')) out += c == ' ' ? '_' : c;
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// Why a record of `ds` does not come back, from what its values hold; empty when no rule of the
// format explains it. `column` is the differing column, looked at first.
std::string RecordReason(const KindProof& kind, const TMemDataSet& ds, int record,
                         const std::string& column) {
  if (record < 0 || record >= ds.RecordCount()) return "";
  const int columns = ds.ColumnCount();
  std::vector<int> order;
  const int first = column.empty() ? -1 : ColumnIndex(ds, column);
  if (first >= 0) order.push_back(first);
  for (int c = 0; c < columns; ++c)
    if (c != first) order.push_back(c);

  auto name = [&](int c) { return ds.Columns()[static_cast<size_t>(c)].Name; };
  for (int c : order) {
    const Value v = ds.At(record, c);
    if (v.kind != VKind::kText) continue;
    if (v.text.find_first_of("\r\n") != std::string_view::npos)
      return name(c) +
             " holds a line break, and a DAT line cannot hold one: the rest of the "
             "value would be read as a line of its own";
    if (v.text.find('"') != std::string_view::npos)
      return name(c) + " holds a double quote, which ends a value in a DAT line";
    if (kind.facts.delimiter != 0 && v.text.find(kind.facts.delimiter) != std::string_view::npos)
      return name(c) + " holds " + std::string(kind.facts.delimiter_name) +
             ", which ends a value in a " + kind.kind + " line";
  }
  for (int c : order) {
    if (!Listed(kind.required, name(c)) || !IsBlank(ds.At(record, c))) continue;
    return "an empty " + name(c) + ": the line cannot be read back without it";
  }
  if (!kind.group_column.empty()) {
    const int g = ColumnIndex(ds, kind.group_column);
    const KindFacts& f = kind.facts;
    if (g >= 0 && f.shape == BodyShape::kNumberedGroups) {
      const std::int64_t group = IntegerOf(ds.At(record, g));
      const std::int64_t groups = std::int64_t{1} << f.group_bits;
      if (group < 0 || group >= groups)
        return "group numbers are kept in " + NumberWord(f.group_bits) +
               " bits: " + kind.group_column + " " + std::to_string(group) +
               " would be written as group " + std::to_string(group & (groups - 1));
      std::int64_t read = group, digits = 1;
      for (std::int64_t n = group; n >= 10; n /= 10) ++digits;
      for (std::int64_t d = digits; d > f.group_digits; --d) read /= 10;
      if (digits > f.group_digits)
        return "a group number of " + NumberWord(static_cast<int>(digits)) +
               " digits: the next import reads only its first " + NumberWord(f.group_digits) +
               " (" + std::to_string(group) + " as " + std::to_string(read) + ")";
    }
    const int size = f.group_size;
    if (g >= 0 && f.shape == BodyShape::kGroups && record % size != 0 &&
        (column.empty() || SameText(column, kind.group_column))) {
      const std::string group(ds.At(record - record % size, g).text);
      return "groups are " + NumberWord(size) +
             " records each: this record would be written under " + std::string(f.group_name) +
             " '" + group + "', the " + kind.group_column + " of record " +
             std::to_string(record - record % size + 1);
    }
  }
  for (int c : order) {
    const Value v = ds.At(record, c);
    if (v.kind != VKind::kText || Listed(kind.words, name(c)) || !HasBlankInside(v.text)) continue;
    if (ds.Columns()[static_cast<size_t>(c)].Name == kind.group_column) continue;
    return name(c) + " holds a blank, which splits it into two values of the line: the format " +
           "writes " + name(c) + " as one word, so write it without blanks ('" +
           Underscored(v.text) + "', say)";
  }
  if (kind.facts.first_pair >= 0) {
    // A pair whose text is blank is left out with its number.
    const int last_pair = kind.facts.first_pair + 2 * (kind.facts.pairs - 1);
    for (int c = kind.facts.first_pair; c + 1 < columns && c <= last_pair; c += 2)
      if (IsBlank(ds.At(record, c)) && IntegerOf(ds.At(record, c + 1)) != 0)
        return "a pair whose text " + name(c) + " is empty is left out with its number " +
               name(c + 1);
  }
  return "";
}

// Why a record that the table has is missing from the text read back.
std::string MissingReason(const KindProof& kind, const TMemDataSet& ds, int record, int read,
                          const RecordKeyFn& key) {
  const KindFacts& f = kind.facts;
  switch (f.shape) {
    case BodyShape::kBlocks:
      if (record >= f.body_records)
        return "the body ends after the " + Ordinal(f.body_records) +
               " record: the rest would be read as trailer";
      break;
    case BodyShape::kGroups:
      if (record >= f.body_groups * f.group_size)
        return "the body ends after the " + Ordinal(f.body_groups) + " group of " +
               NumberWord(f.group_size) + " (the " + Ordinal(f.body_groups * f.group_size) +
               " record): the rest would be read as trailer";
      break;
    case BodyShape::kNumberedGroups: {
      const int g = ColumnIndex(ds, kind.group_column);
      const std::int64_t mask = (std::int64_t{1} << f.group_bits) - 1;
      if (g < 0 || (IntegerOf(ds.At(record, g)) & mask) == f.last_group) break;
      // Records missing after the last group go together; look back only as far as the last one
      // read.
      for (int r = std::min(record, read) - 1; r >= 0 && r >= read - 1; --r) {
        if ((IntegerOf(ds.At(r, g)) & mask) != f.last_group) continue;
        // What to do: the records are written in the table's order, so the record needs a key
        // that places it among its group's, the last of which is named when there is one.
        const std::int64_t group = IntegerOf(ds.At(record, g)) & mask;
        int last = -1;
        for (int q = 0; q < record; ++q)
          if ((IntegerOf(ds.At(q, g)) & mask) == group) last = q;
        const std::string place =
            last >= 0
                ? "right after record " + key(last) + ", the last of group " + std::to_string(group)
                : "before the first record of the groups above " + std::to_string(group);
        return "the body ends with group " + std::to_string(f.last_group) +
               ", and this record's group would be written after it (groups follow the table's "
               "order): it would be read as trailer. Records are written in the order of the "
               "table's key: give this one a key that puts it " +
               place + ", moving the keys after it up (the import numbers the records anew)";
      }
      break;
    }
    case BodyShape::kLines:
      break;
  }
  std::string why = RecordReason(kind, ds, record, "");
  if (!why.empty()) return why;
  for (int r = record - 1; r >= 0 && r >= record - 8; --r) {
    why = RecordReason(kind, ds, r, "");
    if (!why.empty()) return "it follows record " + key(r) + ", where " + why;
  }
  return "the file gives back " + std::to_string(read) + " of the table's " +
         std::to_string(ds.RecordCount()) + " records";
}

void GiveReasons(const KindProof& kind, const TMemDataSet& table, int read, const RecordKeyFn& key,
                 std::vector<Difference>& differences) {
  for (Difference& d : differences) {
    if (!d.reason.empty() || d.record < 0) continue;
    if (d.column.empty()) {
      if (d.record < table.RecordCount())
        d.reason = MissingReason(kind, table, d.record, read, key);
      continue;
    }
    d.reason = RecordReason(kind, table, d.record, d.column);
  }
}

// A record in a few words, for one that the text does not give back.
std::string Summary(const KindProof& kind, const TMemDataSet& ds, int record) {
  std::string out;
  for (int c = 0; c < ds.ColumnCount() && out.size() < 60; ++c) {
    const Value v = ds.At(record, c);
    const std::string& name = ds.Columns()[static_cast<size_t>(c)].Name;
    if (v.kind == VKind::kNull || c == kind.rules.numbered_position ||
        Listed(kind.rules.numbered, name))
      continue;
    out += (out.empty() ? "" : ", ") + ds.Columns()[static_cast<size_t>(c)].Name + " " +
           DescribeValue(v);
  }
  return out;
}

// Why the trailer does not come back: the body does not end where the format ends it.
std::string TrailerReason(const KindProof& kind, int records) {
  const KindFacts& f = kind.facts;
  switch (f.shape) {
    case BodyShape::kBlocks:
      if (records < f.body_records)
        return "the body ends only with the " + Ordinal(f.body_records) +
               " record, and the table has " + std::to_string(records) +
               ": the lines after it would be read as body and lost";
      break;
    case BodyShape::kGroups:
      if (records < (f.body_groups - 1) * f.group_size + 1)
        return "the body ends only with the " + Ordinal(f.body_groups) + " group of " +
               NumberWord(f.group_size) + ", and the table's " + std::to_string(records) +
               " records make " + std::to_string((records + f.group_size - 1) / f.group_size) +
               ": the lines after them would be read as body and lost";
      break;
    case BodyShape::kNumberedGroups:
      return "the body ends only after group " + std::to_string(f.last_group) +
             ", which the table's last group must be: the lines after it would be read as body "
             "and lost";
    case BodyShape::kLines:
      break;
  }
  return "the body would end elsewhere, so the trailer would begin with other lines";
}

// The lines written as header or trailer against those the text gives back.
void CompareLines(const KindProof& kind, int records, const char* section,
                  const TStringList& written, const TStringList& read,
                  std::vector<Difference>& out) {
  const int n = std::max(written.Count(), read.Count());
  for (int i = 0; i < n; ++i) {
    const std::optional<std::string_view> w =
        i < written.Count() ? std::optional(written[i]) : std::nullopt;
    const std::optional<std::string_view> r =
        i < read.Count() ? std::optional(read[i]) : std::nullopt;
    if (w && r && *w == *r) continue;
    Difference d;
    d.key = std::string(section) + " line " + std::to_string(i + 1);
    d.table_value = w ? "'" + std::string(*w) + "'" : "(no line)";
    d.file_value = r ? "'" + std::string(*r) + "'" : "(no line)";
    if (std::string_view(section) == "header" && w && !w->empty() && (*w)[0] == '{')
      d.reason = "a header line that begins with \"{\" would open the body on the next import";
    else if (std::string_view(section) == "trailer")
      d.reason = TrailerReason(kind, records);
    out.push_back(std::move(d));
    return;  // the rest follows from the first
  }
}

// How many records a piece of the table may hold so that its text is read back as a whole: a body
// of blocks ends after a number of records, a body of groups after a number of groups.
int PieceSize(const KindFacts& facts) {
  switch (facts.shape) {
    case BodyShape::kBlocks:
      return facts.body_records;
    case BodyShape::kGroups:
      return facts.body_groups * facts.group_size;
    case BodyShape::kLines:
    case BodyShape::kNumberedGroups:
      break;
  }
  return 256;
}

// The differences of records `from` to `to` of `records`, exported and read back on their own; an
// error of the read-back propagates.
std::vector<Difference> ProveSlice(const KindProof& kind, const TMemDataSet& records, int from,
                                   int to, const std::vector<TColumnDef>& columns,
                                   const RecordKeyFn& key, const Encoding* encoding) {
  TMemDataSet slice;
  slice.TableName = records.TableName;
  slice.SetColumns(records.Columns());
  std::vector<Value> values;
  for (int r = from; r < to; ++r) {
    values.clear();
    for (int c = 0; c < records.ColumnCount(); ++c) values.push_back(records.At(r, c));
    slice.AppendRecord(values);
  }
  TMemoryFile text;
  {
    QuietMessages quiet;
    TEncodedDataSet encoded(slice, encoding, records.TableName);
    HostedProcessor writer(kind.processor, text.Path(),
                           encoding != nullptr ? static_cast<TDataSet*>(&encoded) : &slice);
    writer.ProcessDataBase();
  }
  TMemDataSet back;
  back.TableName = records.TableName;
  back.SetColumns(columns);
  ReadDat(kind.processor, text.Path(), back, nullptr, nullptr, encoding);
  std::vector<Difference> out =
      CompareRecords(slice, back, kind.rules, [&](int r) { return key(from + r); });
  for (Difference& d : out) d.record += from;
  return out;
}

// When the whole text does not read back, every record that would not come back: the table's
// records a piece at a time, and one by one in a piece that does not read back either.
std::vector<Difference> ProvePiecewise(const KindProof& kind, const TMemDataSet& records,
                                       const std::vector<TColumnDef>& columns,
                                       const RecordKeyFn& key, const Encoding* encoding) {
  std::vector<Difference> out;
  const int n = records.RecordCount(), size = PieceSize(kind.facts);
  for (int from = 0; from < n; from += size) {
    const int to = std::min(n, from + size);
    try {
      for (Difference& d : ProveSlice(kind, records, from, to, columns, key, encoding))
        out.push_back(std::move(d));
      continue;
    } catch (const Exception&) {
    }
    for (int r = from; r < to; ++r) {
      try {
        for (Difference& d : ProveSlice(kind, records, r, r + 1, columns, key, encoding))
          out.push_back(std::move(d));
      } catch (const Exception& e) {
        Difference d;
        d.record = r;
        d.key = key(r);
        d.reason = RecordReason(kind, records, r, "");
        // Where the cause is known, the reading's own complaint (a word where a number goes) would
        // only mislead about what to change.
        d.file_value = d.reason.empty() ? std::string("(its line cannot be read: ") + e.what() + ")"
                                        : std::string("(its line cannot be read)");
        if (d.reason.empty()) d.reason = std::string("the next import fails: ") + e.what();
        out.push_back(std::move(d));
      }
    }
  }
  for (Difference& d : out) {
    if (!d.reason.empty() || d.record < 0 || d.record >= n) continue;
    if (d.column.empty() && d.table_value.empty()) d.table_value = Summary(kind, records, d.record);
    d.reason = RecordReason(kind, records, d.record, d.column);
  }
  return out;
}

// The columns a text is read back into: the table's, and the numbers an import assigns in columns
// of their own when the table lacks them (a table may well do without them); the comparison
// looks at the table's columns only.
std::vector<TColumnDef> ReadBackColumns(const KindProof& kind, TTable& table) {
  std::vector<TColumnDef> columns = table.Columns();
  for (const TColumnDef& c : kind.layout) {
    const bool numbered = Listed(kind.rules.numbered, c.Name);
    const bool has = std::any_of(columns.begin(), columns.end(),
                                 [&](const TColumnDef& t) { return SameText(t.Name, c.Name); });
    if (numbered && !has) columns.push_back(c);
  }
  return columns;
}

// Whether each run of records (places in rowid order) exported on its own reads back to exactly
// its records; false at the first that does not, or whose records are not all there.
bool ChangedRecordsComeBack(const KindProof& kind, TDatabase& db, const std::string& table_name,
                            const std::vector<RecordRun>& runs,
                            const std::vector<TColumnDef>& columns, const Encoding* encoding) {
  const RecordKeyFn key = RecordKeys(db, table_name);
  for (const RecordRun& run : runs) {
    TTable slice_table;
    slice_table.Database = &db;
    slice_table.TableName = table_name;
    slice_table.SetRowidRange(std::make_pair(run.first_rowid, run.last_rowid));
    TMemDataSet slice;
    slice.TableName = table_name;
    slice.SetColumns(slice_table.Columns());
    slice.CopyFrom(slice_table);
    if (static_cast<size_t>(slice.RecordCount()) != run.records) return false;
    try {
      if (!ProveSlice(kind, slice, 0, slice.RecordCount(), columns, key, encoding).empty())
        return false;
    } catch (const Exception&) {
      return false;
    }
  }
  return true;
}

}  // namespace

KindProof::KindProof(std::string kind_name, ProcessorClass cls, std::vector<TColumnDef> columns,
                     const KindFacts& facts)
    : kind(std::move(kind_name)),
      processor(std::move(cls)),
      layout(std::move(columns)),
      shape(facts.shape),
      required(facts.required.begin(), facts.required.end()),
      words(facts.words.begin(), facts.words.end()),
      group_column(facts.group_column),
      facts(facts) {
  rules.numbered.assign(facts.numbered.begin(), facts.numbered.end());
  rules.numbered_position = facts.numbered_position;
  for (const TColumnDef& c : layout) rules.carried.push_back(c.Name);
}

Proof ProveExport(const KindProof& kind, TDatabase& db, TTable& table, const TStringList& header,
                  const TStringList& trailer, const Encoding* encoding, THeldText* held,
                  bool read_back, const ChangedRecordsFn& changed) {
  Proof proof;
  const RecordKeyFn key = RecordKeys(db, table.TableName);
  // The table's records as they are, for the reasons; taken only when something differs.
  auto snapshot = [&] {
    auto s = std::make_unique<TMemDataSet>();
    s->SetColumns(table.Columns());
    s->Reserve(RecordCount(db, table.TableName));
    s->CopyFrom(table);
    return s;
  };
  TMemoryFile text;
  {
    // With an encoding the text is written in it, and read back from it below, so that both
    // sides compare as UTF-8; a value the encoding cannot hold fails naming record and column.
    TEncodedDataSet encoded(table, encoding, table.TableName);
    // Naming a record reads the database, which a walk reading ahead holds: it stops first (the
    // export fails then anyway).
    encoded.SetRecordNamer([&](int record) {
      table.StopReadAhead();
      return key(record);
    });
    HostedProcessor writer(kind.processor, held != nullptr ? held->Path() : text.Path(),
                           encoding != nullptr ? static_cast<TDataSet*>(&encoded) : &table);
    writer.FirstText() = header;
    writer.SecondText() = trailer;
    // The export's walk is stepped on a thread of its own while the text is built: nothing else
    // reads the database meanwhile. The read-back below walks the table itself.
    struct ReadingAhead {
      TTable& table;
      explicit ReadingAhead(TTable& t) : table(t) { table.ReadAhead = true; }
      ~ReadingAhead() { table.ReadAhead = false; }
    } reading_ahead(table);
    // A value the format cannot write (a text where a number belongs) raises an error that
    // names its table, record and column.
    const PhaseTimer timer("export text");
    writer.ProcessDataBase();
  }
  if (held != nullptr && !held->Written())
    throw EInOutError("cannot write " + held->Path() + ": the export wrote no text");
  // The text read back: the file it waits in beside its target, or the memory file.
  const std::string& written = held != nullptr ? held->TempPath() : text.Path();
  proof.text =
      held != nullptr ? std::make_shared<const std::string>() : memory_file::Find(text.Path());
  if (!read_back) return proof;

  const std::vector<TColumnDef> columns = ReadBackColumns(kind, table);
  if (changed && table.RowidsRose()) {
    const PhaseTimer timer("read-back of changed records");
    if (const auto records = changed();
        records && ChangedRecordsComeBack(kind, db, table.TableName, *records, columns, encoding)) {
      proof.read_back = Proof::ReadBack::kChanged;
      return proof;
    }
  }
  proof.read_back = Proof::ReadBack::kWhole;
  TStringList header_back, trailer_back;
  int records = 0;
  try {
    const PhaseTimer timer("read-back");
    TComparingDataSet back(table, columns, kind.rules, key);
    ReadDat(kind.processor, written, back, &header_back, &trailer_back, encoding);
    proof.differences = back.Finish();
    records = back.TableRecords();
  } catch (Exception& e) {
    // The text does not even read back. Every record whose own lines do not come back is a
    // difference; when each does, the record whose line fails is.
    table.Close();
    const auto table_records = snapshot();
    proof.differences = ProvePiecewise(kind, *table_records, columns, key, encoding);
    if (!proof.differences.empty()) return proof;
    const int record = e.Line() > 0 ? RecordOfLine(RecordLines(kind.facts, written), e.Line()) : -1;
    Difference d;
    d.record = record;
    d.key = record >= 0 ? key(record) : "the body";
    d.reason = RecordReason(kind, *table_records, record, "");
    // Where the cause is known, the reading's own complaint (a word where a number goes) would
    // only mislead about what to change.
    d.file_value = d.reason.empty() ? std::string("(its line cannot be read: ") + e.what() + ")"
                                    : std::string("(its line cannot be read)");
    if (d.reason.empty()) d.reason = std::string("the next import fails: ") + e.what();
    proof.differences.push_back(std::move(d));
    return proof;
  }
  if (!proof.differences.empty()) {
    const auto table_records = snapshot();
    int read = records;
    for (const Difference& d : proof.differences)
      if (d.missing == Difference::Missing::kFromFile) read = std::min(read, d.record);
    for (Difference& d : proof.differences)
      if (d.column.empty() && d.record < table_records->RecordCount() && d.table_value.empty())
        d.table_value = Summary(kind, *table_records, d.record);
    GiveReasons(kind, *table_records, read, key, proof.differences);
  }
  if (records == 0 && ScanDat(kind.facts, written).opening_line == 0) {
    // Without a record the kind writes no line that opens a body, and vorn's import refuses a
    // file without one (the lines after the header would be read as header, too).
    Difference d;
    d.key = "the body";
    d.table_value = "(no records)";
    d.file_value = "a file in which no line begins with \"{\", which vorn does not import";
    d.reason = "a " + kind.kind +
               " table without records exports no body; put a record into the table, or keep "
               "the file as it is";
    proof.differences.assign(1, std::move(d));
    return proof;
  }
  CompareLines(kind, records, "header", header, header_back, proof.differences);
  CompareLines(kind, records, "trailer", trailer, trailer_back, proof.differences);
  return proof;
}

namespace {

// Compares a text given in pieces with a file's bytes, read in pieces alongside: whether the file
// holds exactly that text, with neither held whole. From the first piece that differs on, the
// rest goes to a LineProof of the file, which looks at the lines by their content.
class TextAgainstFile {
 public:
  TextAgainstFile(const KindProof& kind, const std::string& path)
      : kind_(kind), path_(path), in_(os::FsPath(path), std::ios::binary), same_(!!in_) {}
  void Piece(std::string_view piece) {
    if (lines_) return lines_->Text(piece);
    nul_ = nul_ || piece.find('\0') != std::string_view::npos;
    if (same_ && FileHolds(piece)) {
      // The file's lines so far are the text's, and the text after the last line end is the
      // start of the next one.
      same_lines_ += static_cast<int>(std::count(piece.begin(), piece.end(), '\n'));
      Open(piece);
      return;
    }
    Part();
    lines_->Text(piece);
  }
  // After the last piece: the file has no more bytes either.
  bool Same() {
    if (!lines_ && in_.peek() != std::ifstream::traits_type::eof()) Part();
    return !lines_;
  }
  // Same() and some piece held a NUL byte.
  bool Nul() const { return nul_; }
  // !Same(): the file's side of the proof.
  LineProofResult Finish() { return lines_->Finish(); }

 private:
  // The line proof from the first line that is not the file's, with what the text holds of it.
  void Part() {
    lines_ = std::make_unique<LineProof>(kind_, path_, same_lines_);
    if (open_) lines_->Text(open_.text);
    if (!open_copy_.empty()) lines_->Text(open_copy_);
    open_ = {};
    open_copy_.clear();
  }
  // Keeps the start of a line the piece leaves open: a very long line comes alone, its line end in
  // the next piece, and is kept as a share of where it lies rather than copied.
  void Open(std::string_view piece) {
    const size_t nl = piece.rfind('\n');
    if (nl != std::string_view::npos) {
      open_ = {};
      open_copy_.assign(piece.substr(nl + 1));
      return;
    }
    if (!open_ && open_copy_.empty() && (open_ = LongTextOf(piece))) return;
    if (open_) open_copy_.assign(open_.text);
    open_ = {};
    open_copy_.append(piece);
  }
  // Whether the file's next bytes are the piece's, read a part at a time: a piece of one long
  // line is not held twice.
  bool FileHolds(std::string_view piece) {
    constexpr size_t kPart = 1 << 20;
    for (size_t at = 0; at < piece.size(); at += kPart) {
      const std::string_view part = piece.substr(at, kPart);
      piece_.resize(part.size());
      in_.read(piece_.data(), static_cast<std::streamsize>(part.size()));
      if (static_cast<size_t>(in_.gcount()) != part.size() || part != piece_) return false;
    }
    return true;
  }

  const KindProof& kind_;
  std::string path_;
  std::ifstream in_;
  bool same_;
  bool nul_ = false;
  int same_lines_ = 0;
  std::string piece_;
  LongText open_;          // the open line, where it is shared
  std::string open_copy_;  // or a copy of it
  std::unique_ptr<LineProof> lines_;
};

Difference FileDifference(std::string reason) {
  Difference d;
  d.key = "the file";
  d.reason = std::move(reason);
  return d;
}

// The file's side of the proof, as differences for the import's messages.
void TakeFileSide(const KindProof& kind, const LineProofResult& r, Proof& proof) {
  const DatFacts& f = r.facts;
  if (f.nul_line > 0) {
    proof.differences.push_back(FileDifference(
        "the line holds a NUL byte, which no DAT file holds (a crash or a damaged copy may have "
        "zeroed the file from there on): restore the file from a copy"));
    proof.lines.push_back(f.nul_line);
  }
  if (!f.closed) {
    proof.differences.push_back(FileDifference(
        "the file ends inside the body, without " + ClosingLineText(kind.facts.shape) +
        " (was it cut short?): restore the file, or add the closing line"));
    proof.lines.push_back(f.last_line);
  }
  for (const LineLoss& l : r.losses) {
    size_t focus = 0;
    while (focus < l.file_text.size() && focus < l.written_text.size() &&
           l.file_text[focus] == l.written_text[focus])
      ++focus;
    std::string text;
    if (l.in_file && l.in_text)
      text = "the file holds " + ShownLine(l.file_text, focus) + ", the import would store " +
             ShownLine(l.written_text, focus);
    else if (l.in_file)
      text = "the file holds " + ShownLine(l.file_text) + ", which the import would not store";
    else
      text = "the import would store " + ShownLine(l.written_text) +
             ", which the file does not hold here";
    proof.differences.push_back(FileDifference(text + "; " + l.reason));
    proof.lines.push_back(l.line);
  }
  proof.unlisted = r.loss_count - static_cast<std::int64_t>(r.losses.size());
  proof.body_comments = f.comments;
  for (const BodyComment& c : f.first_comments) proof.comment_lines.push_back(c.line);

  std::vector<std::string> parts;
  if (f.nul_line > 0) parts.push_back("a NUL byte on line " + std::to_string(f.nul_line));
  if (!f.closed) parts.push_back("no closing line of the body");
  if (r.loss_count > 0)
    parts.push_back(std::to_string(r.loss_count) + (r.loss_count == 1 ? " line" : " lines") +
                    " whose content would not come back as the file holds it");
  for (const std::string& p : parts) proof.summary += (proof.summary.empty() ? "" : ", ") + p;
}

}  // namespace

bool FileGivesTable(const KindProof& kind, TDatabase& db, const std::string& table_name,
                    const std::string& dat, const TStringList& header, const TStringList& trailer,
                    const Encoding* encoding) {
  TTable table;
  table.Database = &db;
  table.TableName = table_name;
  TStringList header_back, trailer_back;
  try {
    if (ScanDat(kind.facts, dat).comments > 0) return false;
    TComparingDataSet back(table, ReadBackColumns(kind, table), kind.rules,
                           RecordKeys(db, table_name));
    ReadDat(kind.processor, dat, back, &header_back, &trailer_back, encoding);
    if (!back.Finish().empty()) return false;
  } catch (const Exception&) {
    return false;
  }
  std::vector<Difference> lines;
  CompareLines(kind, 0, "header", header, header_back, lines);
  CompareLines(kind, 0, "trailer", trailer, trailer_back, lines);
  return lines.empty();
}

Proof ProveImport(const KindProof& kind, TDataSet& rows, const std::string& table_name,
                  const std::string& dat, const TStringList& header, const TStringList& trailer,
                  const Encoding* encoding) {
  Proof proof;
  proof.text = std::make_shared<const std::string>();
  // The table's export into `path`; false when the table cannot even be written back (a column
  // of another type where the format reads a number): that is the difference.
  auto export_into = [&](const std::string& path) {
    QuietMessages quiet;
    TEncodedDataSet encoded(rows, encoding, table_name);
    HostedProcessor writer(kind.processor, path,
                           encoding != nullptr ? static_cast<TDataSet*>(&encoded) : &rows);
    writer.FirstText() = header;
    writer.SecondText() = trailer;
    try {
      writer.ProcessDataBase();
    } catch (const Exception& e) {
      rows.Close();
      proof.export_failed = true;
      Difference d;
      d.key = "the table's export";
      d.file_value = "(no text)";
      d.reason = std::string("the table would not export: ") + e.what();
      proof.differences.push_back(std::move(d));
      proof.lines.push_back(0);
      proof.summary = "the table would not export";
      return false;
    }
    return true;
  };
  // Compared with the file as it is written: a table that gives its file back, byte for byte,
  // costs no copy of the text, and nothing more is looked at but NUL bytes, which the export
  // writes back where the table holds them. Where the bytes part, the file's lines are compared
  // with the export's as it writes them, by the content each line holds.
  TextAgainstFile compared(kind, dat);
  {
    const TMemorySink sink([&](std::string_view piece) { compared.Piece(piece); });
    if (!export_into(sink.Path())) return proof;
  }
  if (compared.Same()) {
    proof.byte_for_byte = true;
    if (compared.Nul()) {
      LineProofResult r;
      r.facts = ScanDat(kind.facts, dat);
      TakeFileSide(kind, r, proof);
    }
    return proof;
  }
  TakeFileSide(kind, compared.Finish(), proof);
  return proof;
}

Hash128 ProofKey(const KindProof& kind, const std::string& table_sql, const TStringList& header,
                 const TStringList& trailer, const std::string& encoding) {
  ContentHasher h;
  // Each piece goes in with its length, so that no two lists of pieces run together alike.
  auto put = [&](std::string_view piece) {
    const std::string size = std::to_string(piece.size()) + ":";
    h.Update(size);
    h.Update(piece);
  };
  put("export proof 1");
  put(CodeIdentity(kind.processor));
  put(kind.kind);
  put(kind.processor.package);
  put(kind.processor.class_name);
  put(table_sql);
  put(encoding);
  for (const TStringList* lines : {&header, &trailer}) {
    put(std::to_string(lines->Count()));
    for (const std::string_view line : *lines) put(line);
  }
  return h.Digest();
}

std::string DescribeBodyComments(const std::string& dat, const Proof& proof) {
  if (proof.body_comments == 0) return "";
  std::string lines;
  for (const int n : proof.comment_lines) lines += (lines.empty() ? "" : ", ") + std::to_string(n);
  if (proof.body_comments > static_cast<std::int64_t>(proof.comment_lines.size())) lines += ", ...";
  const bool one = proof.body_comments == 1;
  return dat + ": " + std::to_string(proof.body_comments) +
         (one ? " comment line inside the body (line " : " comment lines inside the body (lines ") +
         lines + ") " + (one ? "is" : "are") +
         " not kept: the export does not write comments between the records; move " +
         (one ? "it" : "them") + " into the header or after the body to keep " +
         (one ? "it" : "them");
}

std::string DescribeExportDifference(const std::string& table, const Difference& d) {
  std::string out = "table " + QuoteIdentifier(table) + ", ";
  if (d.record < 0) {
    out += d.key + ": " + d.table_value + " would be read back as " + d.file_value;
  } else if (d.column.empty()) {
    out += "record " + d.key + (d.table_value.empty() ? "" : " (" + d.table_value + ")") +
           " would not be read back";
    if (d.missing != Difference::Missing::kFromFile) out += " " + d.file_value;
  } else {
    out += "record " + d.key + ", column " + d.column + ": the table holds " + d.table_value +
           ", the file would give back " + d.file_value;
  }
  if (!d.reason.empty()) out += "; " + d.reason;
  return out;
}

std::string DescribeImportDifference(const std::string& dat, int line, const Difference& d) {
  return dat + (line > 0 ? ":" + std::to_string(line) : "") + ": " + ImportDifferenceText(d);
}

std::string ImportDifferenceText(const Difference& d) {
  std::string out;
  if (d.record < 0 && d.column.empty()) return d.reason;
  if (d.column.empty()) {
    out += d.missing == Difference::Missing::kFromTable
               ? "the table would give back a record the file does not hold"
               : "the record (" + d.table_value + ") would not come back from the table";
  } else {
    out += "column " + d.column + ": the line holds " + d.table_value +
           ", the table would give back " + d.file_value;
  }
  if (!d.reason.empty()) out += "; " + d.reason;
  return out;
}

}  // namespace vorn::host
