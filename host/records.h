// Records of a table against the records a DAT text gives back: the pieces that the export and
// import proofs, `vorn check` and `vorn diff` share. Values compare as the export reads them and
// the format writes them, so that only what a round trip really loses counts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/encoding.h"
#include "host/processor.h"
#include "platform/db/database.h"
#include "platform/db/memory_data_set.h"
#include "platform/string_list.h"

namespace vorn::host {

// One value that does not come back. A record missing on one side has no column.
struct Difference {
  int record = -1;          // place in the table's order (from 0); -1: header or trailer
  std::string key;          // "ID 12", "rowid 5", or for a header or trailer line "header line 2"
  std::string column;       // empty: the whole record (or line)
  std::string table_value;  // as DescribeValue shows it
  std::string file_value;
  std::string reason;  // why, where it is known
  // A whole record that one side lacks (its value there reads "(no record)").
  enum class Missing : std::uint8_t { kNone, kFromFile, kFromTable } missing = Missing::kNone;
};

// What the comparison leaves out.
struct CompareRules {
  // Columns an import fills with numbers of its own instead of reading them from the file (a
  // record number, a record's place in its group): no data of the file.
  std::vector<std::string> numbered;
  // The same for a column addressed by position (a kind may number its first column, whatever
  // the table calls it).
  int numbered_position = -1;
  // The columns of the kind's own layout. A column of another name that the read-back text never
  // fills is no column of the format (a note the user added) and is left out.
  std::vector<std::string> carried;
};

// Appends a value as the comparison takes it, for keys: values that compare equal append the
// same text (NULL, 0 and the empty text nothing, numbers in decimal, texts by their words).
void AppendComparedText(const TMemDataSet::Value& v, std::string& out);

// A value as messages show it: 'text' in single quotes, a number as it is, (empty) for NULL.
std::string DescribeValue(const TMemDataSet::Value& v);

// Names a record by its place in the table's order.
using RecordKeyFn = std::function<std::string(int record)>;

// The key of the record at `record` (from 0) in the order TTable walks `table`: its primary-key
// value(s) by column name ("ID 12"), or its rowid ("rowid 7") when the table declares no primary
// key. Asked only for records that differ, so it costs nothing when a table comes back.
std::string RecordKey(TDatabase& db, const std::string& table, int record);
// The same as a function for many records: the first few are asked one by one, and past them
// every key is read at once, so a table that differs everywhere costs one walk, not one per record.
RecordKeyFn RecordKeys(TDatabase& db, const std::string& table);

// The columns of `table` with their declared types, in stored order.
std::vector<TColumnDef> TableColumns(TDatabase& db, const std::string& table);

// The number of records of `table`.
int RecordCount(TDatabase& db, const std::string& table);

// The whole content of a file (or memory file) as bytes.
std::string ReadBytes(const std::string& path);

// Reads a DAT file, or a memory file, through a fresh processor of the kind into `into`, whose
// columns the caller has set; the processor's completion message is not shown. Header and trailer
// go into the lists when given; the header as KeptHeader reads it. With an encoding, `into` gets
// the file's text as UTF-8. Errors of the import propagate; a warning (the file is missing) raises
// HostError with its text.
void ReadDat(const ProcessorClass& processor, const std::string& path, TDataSet& into,
             TStringList* header = nullptr, TStringList* trailer = nullptr,
             const Encoding* encoding = nullptr);

// Whether two stored values are the same under the comparison's rules (see CompareRecords).
bool SameValue(const TMemDataSet::Value& a, const TMemDataSet::Value& b);

// Compares `table` with `file`, whose first `columns` columns (all of table's when -1) are the
// same, record by record in order and column by column: NULL equals 0 and the empty text, numbers
// compare by value (leading zeros, blanks), texts by their words (the format writes a name of
// several words with one blank after each). Records that only one side has are one difference each;
// `key` names the table's records.
std::vector<Difference> CompareRecords(const TMemDataSet& table, const TMemDataSet& file,
                                       const CompareRules& rules, const RecordKeyFn& key,
                                       int columns = -1);

// A data set that a kind's import runs into and that keeps no records: each record, once stored,
// is compared with `table`'s record at the same place (CompareRecords' rules) and dropped, so that
// a text as large as the table is proven without holding its records a second time. `columns`
// are the table's columns, followed by any the import fills that the table lacks. The table is
// walked from its first record; it must stay open (inside the caller's transaction) until Finish.
// Errors read as those of a TMemDataSet of these columns.
class TComparingDataSet : public TDataSet {
 public:
  TComparingDataSet(TTable& table, std::vector<TColumnDef> columns, const CompareRules& rules,
                    RecordKeyFn key);
  ~TComparingDataSet() override;

  // After the import: the differences, the table's records that the text did not give back
  // included. Leaves the table closed.
  std::vector<Difference> Finish();
  int Records() const { return records_; }
  // After Finish: the number of the table's records.
  int TableRecords() const { return walked_; }

  void SetExclusive(bool on) override { exclusive_ = on; }
  bool Exclusive() const override { return exclusive_; }
  void Open() override { one_.Open(); }
  void Close() override { one_.Close(); }
  void Rollback() override { one_.Rollback(); }
  void Refresh() override { one_.Refresh(); }
  void First() override { one_.First(); }
  void Next() override;
  bool Eof() const override { return one_.Eof(); }
  void Edit() override { one_.Edit(); }
  void Insert() override;
  void Append() override;
  void Post() override;
  void Cancel() override { one_.Cancel(); }
  void EmptyTable() override { one_.EmptyTable(); }
  TField& FieldByName(std::string_view name) override { return one_.FieldByName(name); }
  const TFieldDefs& FieldDefs() override { return one_.FieldDefs(); }
  TDataSetState State() const override { return one_.State(); }

 protected:
  // The fields handed out are those of the one record held; these are never reached.
  const std::string& FieldNameAt(int index) const override;
  TFieldType FieldTypeAt(int index) const override;
  bool ReadNull(int index) const override;
  void ReadString(int index, std::string& out) const override;
  std::int32_t ReadInteger(int index) const override;
  void WriteString(int index, std::string_view text) override;
  void WriteInteger(int index, std::int32_t number) override;

 private:
  void Take();  // compares a record just stored, then drops it

  TTable& table_;
  TMemDataSet one_;  // holds the record being stored, converted as the table would store it
  CompareRules rules_;
  RecordKeyFn key_;
  int table_columns_;
  std::vector<char> numbered_;
  std::vector<char> filled_;  // a column the text filled in some record
  std::vector<TField*> table_fields_;
  std::vector<char> integer_;  // the table's column is declared an integer
  std::vector<char> direct_;   // read off the table's cursor (TTable::Stored) where it can be
  std::vector<Difference> differences_;
  std::vector<std::string> values_;
  int records_ = 0;
  int walked_ = 0;  // table records passed
  bool exclusive_ = false;
};

}  // namespace vorn::host
