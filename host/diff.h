// What an export would change in a DAT file, record by record: the table's rows against the rows
// the kind's own import reads from the file, and the kept header and trailer against the file's.
// Formatted one record per line, in a fixed layout that scripts can rely on:
//
//   header N: FILE -> TABLE          header line N (from 1) differs; a missing line is (none)
//   comment N: FILE -> (none)        line N of the file, a comment inside the body, is dropped
//   + KEY COLUMN=VALUE ...           a record only in the table (the export adds it)
//   - KEY COLUMN=VALUE ...           a record only in the file (the export drops it)
//   ~ KEY COLUMN: FILE -> TABLE; ... a record in both whose columns differ
//   trailer N: FILE -> TABLE         trailer line N differs
//
// KEY is COLUMN=VALUE of the record's key (the table's for + and ~, the one the import gives the
// file's record for -). Integers are written bare, text in double quotes with \" \\ \r \n \t and
// \xNN escapes, NULL as NULL. The file's and the table's records are aligned as sequences by their
// content, as a text diff aligns lines, and come in that order: one record deleted is one - line,
// whatever its neighbours' keys.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/proof.h"
#include "host/records.h"
#include "platform/db/database.h"
#include "platform/db/memory_data_set.h"
#include "platform/db/table.h"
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
  bool comment = false;  // a comment line inside the body; `line` is the file's line
  int line = 0;          // from 1
  std::optional<std::string> file_line, table_line;
};

struct FileDiff {
  std::vector<LineDifference> lines;
  std::vector<RecordDifference> records;
  // Where set, each record goes out as its line of the layout above the moment it is found,
  // instead of being kept in `records`, so that a diff of many records holds none of them;
  // `sent` counts the lines that went out this way.
  std::function<void(const std::string& line)> send;
  size_t sent = 0;
  void Add(RecordDifference d);
  void Send(const std::string& line);
  bool Empty() const { return lines.empty() && records.empty() && sent == 0; }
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

// The kept header and trailer against the file's (as ReadDat reads them), and the comment lines
// inside the file's body, which an export drops. A file that does not exist has none.
void DiffSections(const KindProof& kind, const std::string& dat, const TStringList& file_header,
                  const TStringList& file_trailer, const TStringList& header,
                  const TStringList& trailer, FileDiff& out);

// The table's records against the file's, aligned as sequences by the values the comparison looks
// at; where they part, records of the same identity (a name) pair up, and so do as many records on
// both sides of a gap. Paired records are compared by CompareRecords under the kind's rules. A
// record on one side only shows the columns of the kind's layout and those the format reaches by
// position. `read_file` runs the kind's import of the file `dat` into the data set it is given (of
// the table's columns); it is called twice, and both sides are walked twice a record at a time, so
// that neither is held in memory. `table` is read in one snapshot (the caller's transaction);
// its records are matched by KeysOf.
using ReadRecords = std::function<void(TDataSet& into)>;
void DiffRecords(const KindProof& kind, TTable& table, const ReadRecords& read_file,
                 const std::string& dat, FileDiff& out);

// The layout above, one string per line, without line ends: of the whole diff, or of one line or
// record difference.
std::vector<std::string> FormatDiff(const FileDiff& diff);
std::string FormatLine(const LineDifference& d);
std::string FormatRecord(const RecordDifference& r);
std::string FormatValue(const TMemDataSet::Value& v);

}  // namespace vorn::host
