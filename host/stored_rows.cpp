/*
 * Builds a table's fingerprint from the records as they are stored, provided the table is sure to
 * keep the bound values unchanged. The constructor inspects the schema, Stored feeds each record
 * to the builder and optionally to a capture, and Result compares the count of rows before giving
 * the digest. They share fallback_: once it holds a reason, Stored ignores further records and
 * neither Result nor Digests gives anything.
 */
#include "host/stored_rows.h"

#include "platform/classes.h"
#include "platform/db/affinity.h"
#include "platform/exceptions.h"

namespace vorn::host {

namespace {

// Finds the group column's position among the taken columns, not in the table; -1 when there is
// none.
int GroupPlace(const std::vector<std::string>& taken, const std::string& group_column) {
  for (size_t i = 0; i < taken.size(); ++i)
    if (!group_column.empty() && SameText(taken[i], group_column)) return static_cast<int>(i);
  return -1;
}

}  // namespace

TStoredRowsFingerprint::TStoredRowsFingerprint(TDatabase& db, const std::string& table,
                                               const std::vector<std::string>& taken,
                                               const std::string& group_column, bool with_digests)
    : builder_(taken.size(), &digests_, GroupPlace(taken, group_column)),
      with_digests_(with_digests) {
  // Keeps the first reason found; later ones do not overwrite it.
  auto refuse = [&](std::string why) {
    if (fallback_.empty()) fallback_ = std::move(why);
  };
  {
    Statement encoding = db.Prepare("PRAGMA encoding");
    if (!encoding.Step() || encoding.ColumnText(0) != "UTF-8") refuse("a database not in UTF-8");
  }
  try {
    // Preparing is enough: a WITHOUT ROWID table has no such column, so the statement fails to
    // compile and no row is read.
    db.Prepare("SELECT rowid FROM " + QuoteIdentifier(table) + " LIMIT 0");
  } catch (const EDatabaseError&) {
    refuse("a table without rowid");
  }
  {
    Statement triggers = db.Prepare(
        "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE "
        "NOCASE");
    triggers.BindText(1, table);
    if (triggers.Step() && triggers.ColumnInt64(0) > 0) refuse("a trigger on the table");
  }
  std::vector<std::string> names, types;
  std::vector<bool> defaults, keys;
  // table_xinfo also lists generated columns, which table_info leaves out, and marks them with a
  // nonzero hidden value.
  Statement info = db.Prepare(
      "SELECT name, type, dflt_value IS NOT NULL, hidden, pk FROM "
      "pragma_table_xinfo(?1)");
  info.BindText(1, table);
  while (info.Step()) {
    if (info.ColumnInt64(3) != 0) refuse("a generated column");
    names.push_back(info.ColumnText(0));
    types.push_back(info.ColumnText(1));
    defaults.push_back(info.ColumnInt64(2) != 0);
    keys.push_back(info.ColumnInt64(4) != 0);
    if (keys.back()) {
      ++key_columns_;
      // With several key columns this ends up at the last of them, which is why Capture drops the
      // rows of such a table.
      key_index_ = static_cast<int>(names.size()) - 1;
    }
  }
  // A key that is the rowid under another name (one INTEGER column, without an index of its own).
  if (key_columns_ == 1 && SameText(types[static_cast<size_t>(key_index_)], "INTEGER")) {
    Statement index = db.Prepare("SELECT count(*) FROM pragma_index_list(?1) WHERE origin = 'pk'");
    index.BindText(1, table);
    // For "id INTEGER PRIMARY KEY" SQLite lists no index of origin pk. The count is 0, and the
    // column is treated as the rowid from here on.
    if (index.Step() && index.ColumnInt64(0) == 0) {
      key_index_ = -1;
      key_is_rowid_ = true;
    }
  }
  // Columns are kept in the order of `taken`, which is the order Stored feeds them to the builder;
  // each index points into the table's own columns.
  for (const std::string& name : taken) {
    Column c;
    for (size_t i = 0; i < names.size(); ++i)
      if (SameText(names[i], name)) c.index = static_cast<int>(i);
    if (c.index < 0) {
      refuse("a column taken that the table lacks");
      break;
    }
    c.affinity = AffinityOf(types[static_cast<size_t>(c.index)]);
    c.has_default = defaults[static_cast<size_t>(c.index)];
    c.key = keys[static_cast<size_t>(c.index)];
    // SQLite turns a whole number bound to a REAL column into a floating-point one, so the stored
    // value would differ from the one seen.
    if (c.affinity == TAffinity::kReal) refuse("a REAL column, which keeps numbers as reals");
    columns_.push_back(c);
  }
}

void TStoredRowsFingerprint::Capture(TCapturedRows* rows) {
  capture_ = rows;
  if (capture_ != nullptr && key_columns_ > 1) capture_->Drop();
}

void TStoredRowsFingerprint::Stored(std::int64_t rowid, const std::vector<char>& assigned,
                                    const Value* values) {
  if (!fallback_.empty()) return;
  ++rows_;
  // Each assigned value's place among those assigned.
  places_.resize(assigned.size());
  // `values` holds only the assigned columns, packed together. With assigned 1, 0, 1 the places
  // are 0, 1, 1, so the third column reads values[1].
  for (size_t i = 0, n = 0; i < assigned.size(); ++i) {
    places_[i] = n;
    n += assigned[i] != 0 ? 1 : 0;
  }
  builder_.BeginRow(rowid);
  for (const Column& c : columns_) {
    const size_t at = static_cast<size_t>(c.index);
    if (at >= assigned.size() || !assigned[at]) {
      // An unassigned column holds its default, or an INTEGER PRIMARY KEY the rowid.
      if (c.key && key_is_rowid_) {
        builder_.Integer(rowid);
        continue;
      }
      // The value the table fills in is not known here. The row is still completed with a null to
      // keep the builder's columns in step, but no result will come of it.
      if (c.has_default || c.key) fallback_ = "a column left to the table to fill";
      builder_.Null();
      continue;
    }
    const Value& v = values[places_[at]];
    switch (v.kind) {
      case TRecordBuffer::Value::kNull:
        builder_.Null();
        break;
      case TRecordBuffer::Value::kInt:
        // TEXT affinity would store the number 12 as the text "12".
        if (c.affinity == TAffinity::kText) fallback_ = "a number in a TEXT column";
        builder_.Integer(v.integer);
        break;
      case TRecordBuffer::Value::kText:
        // Numeric affinity would turn a text such as "12" into a number.
        if (c.affinity == TAffinity::kInteger || c.affinity == TAffinity::kNumeric)
          fallback_ = "a text in a numeric column";
        builder_.Text(v.text);
        break;
    }
  }
  builder_.EndRow();
  if (capture_ == nullptr) return;
  const std::optional<std::string_view> row = builder_.Row();
  // The table gives its rows back in the order of its key, else of the rowid.
  const size_t key = static_cast<size_t>(key_index_);
  // The index is tested first because -1 cast to size_t is no usable position. A row without an
  // integer key has no known place in the order, so the whole capture is dropped.
  if (row && key_index_ < 0)
    capture_->Add(rowid, *row);
  else if (row && key < assigned.size() && assigned[key] &&
           values[places_[key]].kind == TRecordBuffer::Value::kInt)
    capture_->Add(values[places_[key]].integer, *row);
  else
    capture_->Drop();
}

std::optional<Hash128> TStoredRowsFingerprint::Result(TDatabase& db, const std::string& table) {
  if (!fallback_.empty()) return std::nullopt;
  // Every row the table holds was seen as it was stored: none was replaced on a conflict, none
  // stored without the writer. Counted once: nothing stores rows after the import's own.
  if (!counted_) {
    // A replaced row is seen twice but held once: three records stored with one replacing another
    // leave two rows against a rows_ of 3, and the result is refused.
    Statement count = db.Prepare("SELECT count(*) FROM " + QuoteIdentifier(table));
    if (!count.Step() || count.ColumnInt64(0) != rows_) {
      fallback_ = "rows stored that were not seen";
      return std::nullopt;
    }
    counted_ = true;
  }
  return builder_.Digest();
}

const RowDigests* TStoredRowsFingerprint::Digests() const {
  // Rowids that did not rise would leave the digests out of rowid order, so they are withheld even
  // when the fingerprint stands.
  return fallback_.empty() && with_digests_ && builder_.RowidsRose() ? &digests_ : nullptr;
}

}  // namespace vorn::host
