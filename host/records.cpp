/*
 * Compares a table's records with those a DAT text gives back and reports what differs.
 * CompareRecords takes two data sets held in memory, while TComparingDataSet stands in as the
 * target of an import and checks one record at a time against the open table. Both judge values by
 * SameValue and name the table's records through a key function that is called only when something
 * differs. For the second path the order is construct, import, Finish: some differences can be
 * judged, and the table's leftover records found, only at the end.
 */
#include "host/records.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <fstream>
#include <memory>
#include <utility>

#include "host/dat_scan.h"
#include "host/encoded_data_set.h"
#include "host/errors.h"
#include "host/quiet_messages.h"
#include "platform/classes.h"
#include "platform/db/affinity.h"
#include "platform/db/statement.h"
#include "platform/db/table.h"
#include "platform/memory_file.h"
#include "platform/os/path.h"

namespace vorn::host {

namespace {

using Value = TMemDataSet::Value;
using Kind = TMemDataSet::TValueKind;

// Optional blanks, an optional sign, digits, optional blanks: a number as the formats read one.
bool IntegerOf(std::string_view s, std::int64_t& out) {
  size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  while (n > i && s[n - 1] == ' ') --n;
  bool negative = false;
  if (i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  // No digits left, as in '' or '-', is no number. Up to 18 digits, leading zeros included, stay
  // below 10^18 and cannot overflow an int64; longer texts are left to be compared by their words.
  if (i == n || n - i > 18) return false;
  std::int64_t v = 0;
  for (; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

bool NumberOf(const Value& v, std::int64_t& out) {
  if (v.kind == Kind::kInteger) {
    out = v.integer;
    return true;
  }
  if (v.kind == Kind::kReal) {
    if (v.real != static_cast<double>(static_cast<std::int64_t>(v.real))) return false;
    out = static_cast<std::int64_t>(v.real);
    return true;
  }
  return v.kind == Kind::kText && IntegerOf(v.text, out);
}

// What an empty column reads as: 0 through GetInt, the empty text through GetStr.
bool EmptyOrZero(const Value& v) {
  std::int64_t n;
  if (v.kind == Kind::kNull) return true;
  // Blanks have to be caught here, as IntegerOf finds no digits in them and NumberOf would fail.
  if (v.kind == Kind::kText && v.text.find_first_not_of(' ') == std::string_view::npos) return true;
  return NumberOf(v, n) && n == 0;
}

// Walks both texts word by word without copying: next cuts a word off the front of its view and
// gives an empty one at the end. 'Iron  Sword ' equals 'Iron Sword'. Only the blank separates
// words, so a tab or a line break counts as part of one.
bool SameWords(std::string_view a, std::string_view b) {
  auto next = [](std::string_view& s) {
    const size_t start = s.find_first_not_of(' ');
    if (start == std::string_view::npos) {
      s = {};
      return std::string_view{};
    }
    const size_t end = std::min(s.find(' ', start), s.size());
    const std::string_view word = s.substr(start, end - start);
    s.remove_prefix(end);
    return word;
  };
  for (;;) {
    const std::string_view x = next(a), y = next(b);
    if (x != y) return false;
    // Both words are equal here, so an empty one means that the two texts ended together.
    if (x.empty()) return true;
  }
}

std::string TextOf(const Value& v) {
  switch (v.kind) {
    case Kind::kNull:
      return "";
    case Kind::kInteger:
      return std::to_string(v.integer);
    case Kind::kReal: {
      std::string s;
      RealToText(v.real, s);
      return s;
    }
    case Kind::kText:
      return std::string(v.text);
  }
  return "";
}

}  // namespace

// Goes from the strict rule to the loose ones: same kind and content, NULL against empty or zero,
// whole numbers by value, and last the words. A mismatch within one kind is not final, since the
// texts '007' and '7' still meet as numbers.
bool SameValue(const Value& a, const Value& b) {
  if (a.kind == b.kind) {
    switch (a.kind) {
      case Kind::kNull:
        return true;
      case Kind::kInteger:
        if (a.integer == b.integer) return true;
        break;
      case Kind::kReal:
        if (a.real == b.real) return true;
        break;
      case Kind::kText:
        if (a.text == b.text) return true;
        break;
    }
  }
  if (a.kind == Kind::kNull) return EmptyOrZero(b);
  if (b.kind == Kind::kNull) return EmptyOrZero(a);
  std::int64_t x, y;
  const bool nx = NumberOf(a, x), ny = NumberOf(b, y);
  if (nx && ny) return x == y;
  // A whole number against something else is a difference, as with integer 3 and text 'abc',
  // unless both are texts. Two values that are no whole numbers, such as the real 1.5 and the text
  // '1.5', go on to the words.
  if (nx != ny && (a.kind != Kind::kText || b.kind != Kind::kText)) return false;
  return SameWords(TextOf(a), TextOf(b));
}

// Has to move in step with SameValue: a value that is equal there but appends another text here
// would split one key in two. The text '007', the integer 7 and the real 7.0 all append 7.
void AppendComparedText(const Value& v, std::string& out) {
  // NULL, 0 and a text of blanks append nothing; a text of no number its words.
  std::int64_t n;
  if (v.kind == Kind::kNull) return;
  if (NumberOf(v, n)) {
    // 24 characters hold a sign and the 19 digits of the longest int64, so to_chars cannot run out
    // of room.
    char buf[24];
    if (n != 0) out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
    return;
  }
  std::string real;
  if (v.kind == Kind::kReal) RealToText(v.real, real);
  const std::string_view text = v.kind == Kind::kReal ? std::string_view(real) : v.text;
  // Marks where this value begins, so that blanks go between its own words and not after what out
  // already held: ' Iron  Sword' adds 'Iron Sword'.
  const size_t start = out.size();
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const size_t end = std::min(text.find(' ', i), text.size());
    if (out.size() > start) out += ' ';
    out.append(text.substr(i, end - i));
    i = end;
  }
}

namespace {

bool Listed(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return SameText(n, name); });
}

// A record in a few words, for one that only one side has.
std::string RecordSummary(const TMemDataSet& ds, int record, const std::vector<char>& compared) {
  std::string out;
  // The length is tested before a column is added, so the last entry is written whole and may run
  // past 60.
  for (int c = 0; c < static_cast<int>(compared.size()) && out.size() < 60; ++c) {
    if (!compared[static_cast<size_t>(c)]) continue;
    const Value v = ds.At(record, c);
    if (v.kind == Kind::kNull) continue;
    out += (out.empty() ? "" : ", ") + ds.Columns()[static_cast<size_t>(c)].Name + " " +
           DescribeValue(v);
  }
  return out.empty() ? "(empty)" : out;
}

}  // namespace

std::string DescribeValue(const Value& v) {
  switch (v.kind) {
    case Kind::kNull:
      return "(empty)";
    case Kind::kInteger:
    case Kind::kReal:
      return TextOf(v);
    case Kind::kText: {
      std::string out = "'";
      for (const char c : v.text) {
        // Line breaks are spelled out so that a value stays on one line of a message; a quote
        // inside the text is left as it is.
        if (c == '\n')
          out += "\\n";
        else if (c == '\r')
          out += "\\r";
        else
          out += c;
      }
      return out + "'";
    }
  }
  return "";
}

// The place is turned into a row by OFFSET, so the ORDER BY here must be the order in which
// `record` was counted: the key's columns in key order, or rowid. A key of two columns reads like
// ID 12, Lang 'en'.
std::string RecordKey(TDatabase& db, const std::string& table, int record) {
  Statement info(db.Prepare("SELECT name, pk FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk"));
  info.BindText(1, table);
  std::vector<std::string> pk;
  while (info.Step()) pk.push_back(info.ColumnText(0));
  std::string columns;
  for (const std::string& c : pk) columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(c);
  if (columns.empty()) columns = "rowid";
  Statement row(db.Prepare("SELECT " + columns + " FROM " + QuoteIdentifier(table) + " ORDER BY " +
                           columns + " LIMIT 1 OFFSET ?1"));
  row.BindInt64(1, record);
  // The table has no row at this place, so the place itself serves as the name, counted from 1.
  if (!row.Step()) return "record " + std::to_string(record + 1);
  if (pk.empty()) return "rowid " + std::to_string(row.ColumnInt64(0));
  std::string key;
  for (size_t i = 0; i < pk.size(); ++i) {
    const int col = static_cast<int>(i);
    key += (i == 0 ? "" : ", ") + pk[i] + " ";
    key += row.ColumnType(col) == TColumnType::kText ? "'" + row.ColumnText(col) + "'"
                                                     : row.ColumnText(col);
  }
  return key;
}

std::vector<TColumnDef> TableColumns(TDatabase& db, const std::string& table) {
  Statement info(db.Prepare("SELECT name, type FROM pragma_table_info(?1)"));
  info.BindText(1, table);
  std::vector<TColumnDef> out;
  while (info.Step()) out.push_back({info.ColumnText(0), info.ColumnText(1)});
  return out;
}

int RecordCount(TDatabase& db, const std::string& table) {
  Statement count(db.Prepare("SELECT count(*) FROM " + QuoteIdentifier(table)));
  return count.Step() ? static_cast<int>(count.ColumnInt64(0)) : 0;
}

std::string ReadBytes(const std::string& path) {
  // A memory file that is not there reads as empty, while a file on disk that cannot be opened
  // throws.
  if (IsMemoryPath(path)) {
    const auto content = memory_file::Find(path);
    return content ? *content : std::string();
  }
  std::ifstream in(os::FsPath(path), std::ios::binary);
  if (!in) throw EInOutError("cannot open '" + path + "' for reading");
  std::string out;
  in.seekg(0, std::ios::end);
  // tellg gives -1 when the seek failed. max turns that into 0 so that resize gets no huge size,
  // and the check after the read then throws, as the stream is still in its failed state.
  out.resize(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  if (!in) throw EInOutError("cannot read '" + path + "'");
  return out;
}

RecordKeyFn RecordKeys(TDatabase& db, const std::string& table) {
  struct Cache {
    int asked = 0;
    std::vector<std::string> all;
  };
  // Shared, because a std::function can be copied and the copies should use one count and one
  // list. db is captured by reference and has to outlive the function.
  auto cache = std::make_shared<Cache>();
  return [&db, table, cache](int record) -> std::string {
    // Calls 1 to 16 run a query each; the 17th reads the keys of the whole table, and later calls
    // look them up. An empty list stands for 'not read yet'.
    if (cache->all.empty() && ++cache->asked <= 16) return RecordKey(db, table, record);
    if (cache->all.empty()) {
      Statement info(db.Prepare("SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk"));
      info.BindText(1, table);
      std::vector<std::string> pk;
      while (info.Step()) pk.push_back(info.ColumnText(0));
      std::string columns;
      for (const std::string& c : pk) columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(c);
      const bool rowid = columns.empty();
      if (rowid) columns = "rowid";
      Statement rows(db.Prepare("SELECT " + columns + " FROM " + QuoteIdentifier(table) +
                                " ORDER BY " + columns));
      while (rows.Step()) {
        std::string key;
        // Without a primary key the only column is rowid: the loop runs once and does not touch
        // the empty pk. The wording must match RecordKey's, as one report can hold keys made by
        // both.
        for (size_t i = 0; i < (rowid ? 1 : pk.size()); ++i) {
          const int col = static_cast<int>(i);
          key += (i == 0 ? "" : ", ") + (rowid ? std::string("rowid") : pk[i]) + " ";
          key += rows.ColumnType(col) == TColumnType::kText ? "'" + rows.ColumnText(col) + "'"
                                                            : rows.ColumnText(col);
        }
        cache->all.push_back(std::move(key));
      }
    }
    if (record >= 0 && record < static_cast<int>(cache->all.size()))
      return cache->all[static_cast<size_t>(record)];
    return "record " + std::to_string(record + 1);
  };
}

void ReadDat(const ProcessorClass& processor, const std::string& path, TDataSet& into,
             TStringList* header, TStringList* trailer, const Encoding* encoding) {
  QuietMessages quiet;
  // Built in either case, but it stands between processor and `into` only when there is an
  // encoding.
  TEncodedDataSet encoded(into, encoding, "");
  HostedProcessor reader(processor, path,
                         encoding != nullptr ? static_cast<TDataSet*>(&encoded) : &into);
  reader.ProcessTextFile();
  // Tested before the lists are filled, so a warning leaves header and trailer as they were.
  if (!quiet.Warning().empty()) throw HostError(DisplayPath(path) + ": " + quiet.Warning());
  // The header as the host keeps it, every line before the body, not only the processor's.
  if (header != nullptr) *header = KeptHeader(path);
  if (trailer != nullptr) *trailer = reader.SecondText();
}

std::vector<Difference> CompareRecords(const TMemDataSet& table, const TMemDataSet& file,
                                       const CompareRules& rules, const RecordKeyFn& key,
                                       int compared_columns) {
  const int columns = compared_columns >= 0 ? compared_columns : table.ColumnCount();
  if (table.ColumnCount() < columns || file.ColumnCount() < columns)
    throw HostError("cannot compare data sets of " + std::to_string(table.ColumnCount()) + " and " +
                    std::to_string(file.ColumnCount()) + " columns");
  const int common = std::min(table.RecordCount(), file.RecordCount());

  // Settles once per column whether it counts: a numbered one does not, a carried one does, and
  // another does only if some record of the file has a value in it. A Note column that is NULL
  // throughout the file is skipped; a single value there brings it in for all the common records.
  std::vector<char> compared(static_cast<size_t>(columns), 1);
  for (int c = 0; c < columns; ++c) {
    const std::string& name = table.Columns()[static_cast<size_t>(c)].Name;
    if (c == rules.numbered_position || Listed(rules.numbered, name)) {
      compared[static_cast<size_t>(c)] = 0;
      continue;
    }
    if (Listed(rules.carried, name)) continue;
    bool filled = false;
    for (int r = 0; r < file.RecordCount() && !filled; ++r)
      filled = file.At(r, c).kind != Kind::kNull;
    compared[static_cast<size_t>(c)] = filled;
  }

  std::vector<Difference> out;
  for (int r = 0; r < common; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (!compared[static_cast<size_t>(c)]) continue;
      const Value t = table.At(r, c), f = file.At(r, c);
      if (SameValue(t, f)) continue;
      out.push_back({r, key(r), table.Columns()[static_cast<size_t>(c)].Name, DescribeValue(t),
                     DescribeValue(f), ""});
    }
  }
  // common is the smaller count, so at most one of these two loops runs. With 5 records in the
  // table and 3 in the file, places 3 and 4 are reported as missing from the file.
  for (int r = common; r < table.RecordCount(); ++r)
    out.push_back({r, key(r), "", RecordSummary(table, r, compared), "(no record)", "",
                   Difference::Missing::kFromFile});
  // key names places in the table, which has no record here, so the place in the file is named
  // instead.
  for (int r = common; r < file.RecordCount(); ++r)
    out.push_back({r, "record " + std::to_string(r + 1) + " of the file", "", "(no record)",
                   RecordSummary(file, r, compared), "", Difference::Missing::kFromTable});
  return out;
}

// `columns` must begin with as many entries as the table has columns, each naming one of them.
// FieldByName finds the field by name, and direct_ notes whether it also sits at the same
// position, which Take needs before it may ask for Stored(c).
TComparingDataSet::TComparingDataSet(TTable& table, std::vector<TColumnDef> columns,
                                     const CompareRules& rules, RecordKeyFn key)
    : table_(table), rules_(rules), key_(std::move(key)) {
  table_columns_ = static_cast<int>(table.Columns().size());
  one_.TableName = table.TableName;
  one_.SetColumns(std::move(columns));
  const int n = one_.ColumnCount();
  numbered_.assign(static_cast<size_t>(n), 0);
  filled_.assign(static_cast<size_t>(n), 0);
  for (int c = 0; c < n; ++c) {
    const std::string& name = one_.Columns()[static_cast<size_t>(c)].Name;
    numbered_[static_cast<size_t>(c)] =
        c == rules_.numbered_position || Listed(rules_.numbered, name);
  }
  // Opened before its fields are taken, and left on the first record, where the first Take expects
  // it.
  table_.Open();
  table_.First();
  for (int c = 0; c < table_columns_; ++c) {
    const std::string& name = one_.Columns()[static_cast<size_t>(c)].Name;
    table_fields_.push_back(&table_.FieldByName(name));
    direct_.push_back(table_.FieldDefs()[c].Name == name);  // the field at the same position
    const TFieldType type = table_fields_.back()->DataType();
    integer_.push_back(type == ftInteger || type == ftSmallint);
  }
  // One buffer per table column, reused from record to record, for the characters of values that
  // have to be converted to text.
  values_.resize(static_cast<size_t>(table_columns_));
}

TComparingDataSet::~TComparingDataSet() = default;

// Compares the record held in one_ with the table's current record, then moves on in both. It is
// called after each step that may have stored a record and returns at once if none was, so Post,
// Next, Insert and Append can all call it without knowing which of them stored one.
void TComparingDataSet::Take() {
  if (one_.RecordCount() == 0) return;
  const int r = records_++;
  // The text gave more records than the table has. The difference gets no column, which marks a
  // whole record and keeps it from being filtered out in Finish.
  if (table_.Eof()) {
    differences_.push_back({r, "record " + std::to_string(r + 1) + " of the file", "",
                            "(no record)", "", "", Difference::Missing::kFromTable});
    one_.EmptyTable();
    return;
  }
  // Covers numbered columns and those the table lacks as well. Whether a column counts is known
  // only after the last record, so the differences are collected first and Finish sorts them out
  // by these marks.
  for (int c = 0; c < one_.ColumnCount(); ++c)
    if (one_.At(0, c).kind != Kind::kNull) filled_[static_cast<size_t>(c)] = 1;
  for (int c = 0; c < table_columns_; ++c) {
    if (numbered_[static_cast<size_t>(c)]) continue;
    TField& f = *table_fields_[static_cast<size_t>(c)];
    const bool integer_column = integer_[static_cast<size_t>(c)] != 0;
    Value t;
    // The common values straight off the cursor, as the field reads them; the rest through it.
    bool read = false;
    if (direct_[static_cast<size_t>(c)]) {
      const TTable::TStored s = table_.Stored(c);
      switch (s.kind) {
        case TTable::TStored::kNull:
          read = true;
          break;
        case TTable::TStored::kInteger:
          // A number stored in a column that is not an integer one is compared as text, in
          // decimal: 12 becomes '12'.
          if (!integer_column) {
            std::string& text = values_[static_cast<size_t>(c)];
            char buf[24];
            text.assign(buf, std::to_chars(buf, buf + sizeof buf, s.integer).ptr);
            t.kind = Kind::kText;
            t.text = text;
            read = true;
          } else if (s.integer >= INT32_MIN && s.integer <= INT32_MAX) {
            // Only a number that fits 32 bits is taken here; a larger one leaves read false and
            // goes through the field below.
            t.kind = Kind::kInteger;
            t.integer = s.integer;
            read = true;
          }
          break;
        case TTable::TStored::kText:
          if (!integer_column) {
            t.kind = Kind::kText;
            t.text = s.text;
            read = true;
          }
          break;
        case TTable::TStored::kReal:
          break;
      }
    }
    // Reals, texts in an integer column and columns at another position come here too. A NULL
    // leaves t as it began, which SameValue then takes as NULL.
    if (!read && !f.IsNull()) {
      try {
        if (integer_column) {
          // An integer column as a rule holds integers: read one as such, not as text.
          t.integer = f.AsInteger();
          // Set after AsInteger has returned: if that throws, the kind is still NULL and the step
          // below reads the value as text instead.
          t.kind = Kind::kInteger;
        }
      } catch (const EConvertError&) {
      }
      if (t.kind == Kind::kNull) {
        f.AsStringTo(values_[static_cast<size_t>(c)]);
        t.kind = Kind::kText;
        t.text = values_[static_cast<size_t>(c)];
      }
    }
    const Value b = one_.At(0, c);
    if (SameValue(t, b)) continue;
    differences_.push_back({r, key_(r), one_.Columns()[static_cast<size_t>(c)].Name,
                            DescribeValue(t), DescribeValue(b), ""});
  }
  // Emptied only after its values have been compared and described. Both sides then advance
  // together, so that r stands for the same place in each.
  one_.EmptyTable();
  table_.Next();
  ++walked_;
}

void TComparingDataSet::Post() {
  one_.Post();
  Take();
}
void TComparingDataSet::Next() {
  one_.Next();
  Take();
}
void TComparingDataSet::Insert() {
  one_.Insert();
  Take();
}
void TComparingDataSet::Append() {
  one_.Append();
  Take();
}

std::vector<Difference> TComparingDataSet::Finish() {
  // Compares a record that is still held in one_; with none there it does nothing.
  Take();
  // A column the text never filled and that the kind's layout lacks is no column of the format.
  std::vector<Difference> out;
  for (Difference& d : differences_) {
    // A Note column that the text never fills has gathered a difference for each record where the
    // table holds a note, and those are dropped here unless the column is carried. Differences of
    // whole records have no column and stay.
    if (!d.column.empty()) {
      int c = 0;
      while (c < one_.ColumnCount() && one_.Columns()[static_cast<size_t>(c)].Name != d.column) ++c;
      if (c < one_.ColumnCount() && !filled_[static_cast<size_t>(c)] &&
          !Listed(rules_.carried, d.column))
        continue;
    }
    out.push_back(std::move(d));
  }
  // The first place the text did not reach: after 3 records of a table of 5, places 3 and 4 are
  // reported. If the text had more records than the table, the cursor is already at its end and
  // the loop does not run.
  int r = records_;
  while (!table_.Eof()) {
    out.push_back({r, key_(r), "", "", "(no record)", "", Difference::Missing::kFromFile});
    ++r;
    table_.Next();
    ++walked_;
  }
  // walked_ has now counted the whole table, which is why TableRecords holds only from here on.
  table_.Close();
  return out;
}

// This and the overrides below throw instead of returning a default, so that a field bound to this
// data set rather than to one_ shows up at its first use.
const std::string& TComparingDataSet::FieldNameAt(int) const {
  throw EDatabaseError("no field of a comparing data set is read by position");
}
TFieldType TComparingDataSet::FieldTypeAt(int) const {
  throw EDatabaseError("no field of a comparing data set is read by position");
}
bool TComparingDataSet::ReadNull(int) const {
  throw EDatabaseError("no field of a comparing data set is read by position");
}
void TComparingDataSet::ReadString(int, std::string&) const {
  throw EDatabaseError("no field of a comparing data set is read by position");
}
std::int32_t TComparingDataSet::ReadInteger(int) const {
  throw EDatabaseError("no field of a comparing data set is read by position");
}
void TComparingDataSet::WriteString(int, std::string_view) {
  throw EDatabaseError("no field of a comparing data set is written by position");
}
void TComparingDataSet::WriteInteger(int, std::int32_t) {
  throw EDatabaseError("no field of a comparing data set is written by position");
}

}  // namespace vorn::host
