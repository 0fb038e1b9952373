// The fingerprint of an import's table and its records' digests, taken from the records as the
// writer thread stored them rather than by reading the table again after the commit. That holds
// only where the table's definition guarantees that SQLite keeps exactly the values bound: a rowid
// table in UTF-8 without triggers or generated columns, each value of the kind its column's
// affinity keeps as it is (a whole number in an INTEGER or NUMERIC column, a text in a TEXT one,
// either in a column without a type), every column taken assigned or without a default, and as
// many rows in the table as were stored. Anywhere else, or after a record was stored without the
// writer, there is no result, and the fingerprint is read from the table as before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/captured_rows.h"
#include "host/content_hash.h"
#include "host/table_fingerprint.h"
#include "platform/db/database.h"
#include "platform/db/insert_writer.h"

namespace vorn::host {

// Watches the records stored into `table` (set as the table's StoredRows for its import) and adds
// up the fingerprint of the columns `taken` (see WrittenColumns), with the digests where
// `with_digests`. Stored runs on the writer's thread; the rest on the caller's, once the table
// is closed.
class TStoredRowsFingerprint final : public TStoredRowObserver {
 public:
  TStoredRowsFingerprint(TDatabase& db, const std::string& table,
                         const std::vector<std::string>& taken, const std::string& group_column,
                         bool with_digests);

  void Stored(std::int64_t rowid, const std::vector<char>& assigned, const Value* values) override;

  // Keeps each row in `rows` too (which must outlive the import), as long as they come in the
  // order the table gives them back: by its one key column, assigned an integer, or by rowid.
  void Capture(TCapturedRows* rows);

  // Once the records are stored (inside the import's transaction): the fingerprint of what the
  // table holds, or nullopt with the reason in Fallback(). The table is looked at once, by the
  // first call; later calls take that for granted.
  std::optional<Hash128> Result(TDatabase& db, const std::string& table);
  // The digests in rowid order, when Result gave a fingerprint and the rowids rose.
  const RowDigests* Digests() const;
  // Records are stored without the writer from now on: there will be no result.
  void Forget() { fallback_ = "records stored without the writer"; }
  // Why there is no result ("" while there is one).
  const std::string& Fallback() const { return fallback_; }

 private:
  struct Column {
    int index = -1;  // in the table
    TAffinity affinity = TAffinity::kBlob;
    bool has_default = false;
    bool key = false;  // of the primary key: unassigned, the table gives it a value
  };
  std::vector<Column> columns_;
  int key_index_ = -1;   // the table's one key column; -1: none or the rowid's, the rowid orders
  int key_columns_ = 0;  // in the table's primary key
  bool key_is_rowid_ = false;
  TCapturedRows* capture_ = nullptr;
  std::vector<size_t> places_;  // the writer thread's own
  RowDigests digests_;
  FingerprintBuilder builder_;
  std::int64_t rows_ = 0;
  bool counted_ = false;  // the table holds rows_ rows
  std::string fallback_;
  bool with_digests_;
};

}  // namespace vorn::host
