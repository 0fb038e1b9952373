// What an export would change in a DAT file, record by record: the table's rows against the rows
// the kind's own import reads from the file, and the kept header and trailer against the file's.
// Formatted one record per line, in a fixed layout that scripts can rely on:
//
//   header N: FILE -> TABLE          header line N (from 1) differs; a missing line is (none)
//   + KEY COLUMN=VALUE ...           a record only in the table (the export adds it)
//   - KEY COLUMN=VALUE ...           a record only in the file (the export drops it)
//   ~ KEY COLUMN: FILE -> TABLE; ... a record in both whose columns differ
//   trailer N: FILE -> TABLE         trailer line N differs
//
// KEY is COLUMN=VALUE of the record's key. Integers are written bare, text in double quotes with
// \" \\ \r \n \t and \xNN escapes, NULL as NULL. Records come in key order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/records.h"
#include "platform/db/database.h"
#include "platform/db/memory_data_set.h"
#include "platform/string_list.h"

namespace vorn::host {

struct Change {
  std::string column;
  std::string file_value;  // formatted as above
  std::string table_value;
};

struct RecordDifference {
  enum class Side { kOnlyInTable, kOnlyInFile, kChanged };
  Side side = Side::kChanged;
  std::string key;              // "ID=5"
  std::vector<Change> changes;  // kChanged: the differing columns; else every column, one side
};

struct LineDifference {
  bool trailer = false;
  int line = 0;  // from 1
  std::optional<std::string> file_line, table_line;
};

struct FileDiff {
  std::vector<LineDifference> lines;
  std::vector<RecordDifference> records;
  bool Empty() const { return lines.empty() && records.empty(); }
};

// The kept lines against the file's, line by line.
void CompareLines(const TStringList& file, const TStringList& table, bool trailer, FileDiff& out);

// How records are matched: by the table's integer primary key (the column at `column`), or,
// without one, by rowid (a fresh import numbers the file's records from 1, as it numbers the
// rows); a view's records by their place. `table` holds each record's key in the table's order.
struct MatchKeys {
  std::string name;  // "ID", "rowid", "record"
  int column = -1;   // in the data sets; -1: rowid or place
  std::vector<std::int64_t> table;
};
MatchKeys KeysOf(TDatabase& db, const std::string& table);

// The table's records against the file's (read by the kind's import into a data set of the same
// columns), matched by key; the records in both are compared by CompareRecords under `rules`. A
// record on one side only shows the columns at `shown`.
void CompareRecordsByKey(const TMemDataSet& table, const TMemDataSet& file, const MatchKeys& keys,
                         const CompareRules& rules, const std::vector<int>& shown, FileDiff& out);

// The layout above, one string per line, without line ends.
std::vector<std::string> FormatDiff(const FileDiff& diff);
std::string FormatValue(const TMemDataSet::Value& v);

}  // namespace vorn::host
