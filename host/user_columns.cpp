/*
 * Carries the values of columns the format does not write over an import that replaces a table's
 * records. The constructor has to run while the table still holds the old records: it takes a key
 * of each record and the values of those that have some. CarryOver, called once the new records
 * are stored, builds their keys in the same way, aligns the two lists and writes the held values
 * into the matched records. Values left without a record raise a refusal, or come back as a
 * warning text under force.
 */
#include "host/user_columns.h"

#include <xxhash.h>

#include <algorithm>
#include <map>
#include <utility>

#include "host/align.h"
#include "host/errors.h"
#include "platform/classes.h"
#include "platform/db/affinity.h"
#include "platform/db/statement.h"

namespace vorn::host {

namespace {

bool Listed(std::span<const std::string_view> names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view n) { return SameText(n, name); });
}

// A value as an identity compares it: a text by its words (the format writes a name of several
// words with a blank after each), a number in decimal, NULL as the empty text.
void AppendNormal(const Statement& row, int column, std::string& out) {
  // Each column ends in the byte 0x1F, so the columns "a", "b c" and the columns "a b", "c" give
  // different texts. A blank is added only between two words of one column: "iron  sword " and
  // "iron sword" both give "iron sword". The type leaves no mark, so the integer 5 and the text
  // "5" agree.
  switch (row.ColumnType(column)) {
    case TColumnType::kNull:
      break;
    case TColumnType::kInteger:
      out += std::to_string(row.ColumnInt64(column));
      break;
    case TColumnType::kReal:
      RealToText(row.ColumnDouble(column), out);
      break;
    case TColumnType::kText:
    case TColumnType::kBlob: {
      const std::string_view text = row.ColumnTextView(column);
      bool word = false;
      for (const char c : text) {
        if (c == ' ') {
          word = false;
          continue;
        }
        if (!word && !out.empty() && out.back() != '\x1f') out += ' ';
        out += c;
        word = true;
      }
      break;
    }
  }
  out += '\x1f';
}

// The old records are read with `first` 0, the new ones with 1, since their select begins with the
// rowid.
std::uint64_t IdentityKey(const Statement& row, int first, int count, std::string& scratch) {
  scratch.clear();
  for (int c = first; c < first + count; ++c) AppendNormal(row, c, scratch);
  return XXH3_64bits(scratch.data(), scratch.size());
}

}  // namespace

UserColumns::UserColumns(TDatabase& db, const KindProof& kind, const std::string& table)
    : table_(table) {
  const KindFacts& f = kind.facts;
  Statement info = db.Prepare("SELECT name, pk FROM pragma_table_info(?1)");
  info.BindText(1, table);
  std::vector<std::string> names, keys, user;
  for (int p = 0; info.Step(); ++p) {
    std::string name = info.ColumnText(0);
    // Both ends of the range count as the format's: with 0 and 3, the columns at positions 0 to 3
    // are left out of `user`. A negative first position means no range.
    const bool by_position =
        f.first_by_position >= 0 && p >= f.first_by_position && p <= f.last_by_position;
    const bool in_layout = std::any_of(kind.layout.begin(), kind.layout.end(),
                                       [&](const TColumnDef& c) { return SameText(c.Name, name); });
    // SQLite gives pk as the column's place in the primary key, counted from 1, and 0 for a column
    // outside it. A key column orders the records and is not carried over, even when the format
    // does not know it.
    if (info.ColumnInt64(1) > 0) keys.push_back(name);
    if (!by_position && !in_layout && info.ColumnInt64(1) == 0) user.push_back(name);
    names.push_back(std::move(name));
  }
  // Here and below, an early return leaves holders_ empty, which makes CarryOver return at once.
  if (user.empty()) return;

  // Only the columns that hold a value somewhere are a concern.
  for (const std::string& c : user) {
    Statement any = db.Prepare("SELECT EXISTS (SELECT 1 FROM " + QuoteIdentifier(table) +
                               " WHERE " + QuoteIdentifier(c) + " IS NOT NULL)");
    if (any.Step() && any.ColumnInt64(0) != 0) columns_.push_back(c);
  }
  if (columns_.empty()) return;

  std::vector<std::string> identity;
  // Named identity columns come first, then a single column by its position, and failing both, the
  // whole content. The named ones are taken in the table's order, not in the order the kind lists
  // them.
  if (!f.identity.empty()) {
    for (const std::string& n : names)
      if (Listed(f.identity, n)) identity.push_back(n);
  } else if (f.identity_position >= 0 && f.identity_position < static_cast<int>(names.size())) {
    identity.push_back(names[static_cast<size_t>(f.identity_position)]);
  } else {
    by_content_ = true;
    // The numbered column stays out of the key, so a record whose number alone has changed keeps
    // its key.
    for (int p = std::max(f.first_by_position, 0);
         p <= f.last_by_position && p < static_cast<int>(names.size()); ++p)
      if (p != f.numbered_position) identity.push_back(names[static_cast<size_t>(p)]);
  }
  for (const std::string& n : identity)
    identity_ += (identity_.empty() ? "" : ", ") + QuoteIdentifier(n);
  // The selects need an expression even without identity columns. NULL gives all records the same
  // key, so only their order tells them apart; identity_count_ stays 0 while the select still has
  // one column before the values, hence the `width` of at least 1 below.
  if (identity_.empty()) identity_ = "NULL";
  for (const std::string& k : keys) order_ += (order_.empty() ? "" : ", ") + QuoteIdentifier(k);
  // Reached only without a primary key, which SQLite demands of a WITHOUT ROWID table, so the
  // rowid exists here.
  if (order_.empty()) order_ = "rowid";
  identity_count_ = static_cast<int>(identity.size());
  for (const std::string& n : identity) shown_ += (shown_.empty() ? "" : ", ") + n;

  std::string select = "SELECT " + identity_;
  for (const std::string& c : columns_) select += ", " + QuoteIdentifier(c);
  Statement rows = db.Prepare(select + " FROM " + QuoteIdentifier(table) + " ORDER BY " + order_);
  const int width = std::max(identity_count_, 1);
  std::string scratch;
  for (int r = 0; rows.Step(); ++r) {
    // Records without values get a key too, because the alignment needs the whole sequence. If
    // only record 3 of five holds a value, old_keys_ has five entries and holders_ is {3}; values_
    // and names_ run parallel to holders_.
    old_keys_.push_back(IdentityKey(rows, 0, width, scratch));
    std::vector<Held> held;
    bool any = false;
    for (size_t c = 0; c < columns_.size(); ++c) {
      const int col = width + static_cast<int>(c);
      Held h;
      // The storage class is kept with the value, so that CarryOver can bind it back as the same
      // type.
      h.type = static_cast<int>(rows.ColumnType(col));
      switch (rows.ColumnType(col)) {
        case TColumnType::kInteger:
          h.integer = rows.ColumnInt64(col);
          break;
        case TColumnType::kReal:
          h.real = rows.ColumnDouble(col);
          break;
        case TColumnType::kText:
          h.bytes = rows.ColumnText(col);
          break;
        case TColumnType::kBlob:
          h.bytes = std::string(rows.ColumnBlob(col));
          break;
        case TColumnType::kNull:
          break;
      }
      any = any || rows.ColumnType(col) != TColumnType::kNull;
      held.push_back(std::move(h));
    }
    if (!any) continue;
    holders_.push_back(r);
    values_.push_back(std::move(held));
    std::string who;
    for (int c = 0; c < identity_count_; ++c)
      who += (c == 0 ? "'" : " '") + std::string(rows.ColumnTextView(c)) + "'";
    names_.push_back(std::move(who));
  }
}

std::string UserColumns::CarryOver(TDatabase& db, bool force) {
  if (holders_.empty()) return "";
  // The new records in the table's order, with the rowid that an update names each by.
  std::vector<std::uint64_t> new_keys;
  std::vector<std::int64_t> rowids;
  bool rowid = true;
  try {
    Statement rows = db.Prepare("SELECT rowid, " + identity_ + " FROM " + QuoteIdentifier(table_) +
                                " ORDER BY " + order_);
    std::string scratch;
    const int width = std::max(identity_count_, 1);
    while (rows.Step()) {
      rowids.push_back(rows.ColumnInt64(0));
      new_keys.push_back(IdentityKey(rows, 1, width, scratch));
    }
  } catch (const EDatabaseError&) {
    rowid = false;  // a table without rowid: no record can be named to take a value
  }
  // Maps an old record's index to the new record's index, with -1 where it has no partner.
  std::vector<int> to(old_keys_.size(), -1);
  if (rowid) {
    std::vector<std::pair<int, int>> pairs = AlignByKey(old_keys_, new_keys);
    // When the key is made of the content, an edited record no longer has its old key, so
    // AlignByKey's pairs go through a second pairing that also gets both record counts.
    if (by_content_)
      pairs = PairChangedInPlace(pairs, static_cast<int>(old_keys_.size()),
                                 static_cast<int>(new_keys.size()));
    for (const auto& [i, j] : pairs) to[static_cast<size_t>(i)] = j;
  }

  // For two columns a and b this sets a to ?1 and b to ?2, and the rowid is ?3.
  std::string set;
  for (size_t c = 0; c < columns_.size(); ++c)
    set += (c == 0 ? "" : ", ") + QuoteIdentifier(columns_[c]) + " = ?" + std::to_string(c + 1);
  Statement update = db.Prepare("UPDATE " + QuoteIdentifier(table_) + " SET " + set +
                                " WHERE rowid = ?" + std::to_string(columns_.size() + 1));
  std::vector<std::int64_t> left(columns_.size(), 0);
  std::string first_left;
  for (size_t h = 0; h < holders_.size(); ++h) {
    const int j = to[static_cast<size_t>(holders_[h])];
    const std::vector<Held>& held = values_[h];
    if (j < 0) {
      // Only values that would be lost count, each under its own column; a NULL is no loss.
      for (size_t c = 0; c < columns_.size(); ++c)
        if (held[c].type != static_cast<int>(TColumnType::kNull)) ++left[c];
      if (first_left.empty()) first_left = names_[h];
      continue;
    }
    // Only what the modder set is written: the import leaves these columns as they are created.
    for (size_t c = 0; c < columns_.size(); ++c) {
      const int slot = static_cast<int>(c) + 1;
      switch (static_cast<TColumnType>(held[c].type)) {
        case TColumnType::kInteger:
          update.BindInt64(slot, held[c].integer);
          break;
        case TColumnType::kReal:
          update.BindDouble(slot, held[c].real);
          break;
        case TColumnType::kText:
          // `held` refers into values_, a member this loop does not change, so the bytes are still
          // there when the statement steps.
          update.BindTextNoCopy(slot, held[c].bytes);
          break;
        case TColumnType::kBlob:
          update.BindBlobNoCopy(slot, held[c].bytes);
          break;
        case TColumnType::kNull:
          // SQLite keeps bindings across a reset, so a NULL has to be bound as well; otherwise the
          // previous record's value could be written here.
          update.BindNull(slot);
          break;
      }
    }
    update.BindInt64(static_cast<int>(columns_.size()) + 1, rowids[static_cast<size_t>(j)]);
    update.Step();
    update.Reset();
  }

  std::string counts;
  std::int64_t total = 0;
  // With 2, 0 and 1 values left for columns a, b and c, this gives "2 values of column a, 1 value
  // of column c" and a total of 3.
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (left[c] == 0) continue;
    total += left[c];
    counts += std::string(counts.empty() ? "" : ", ") + std::to_string(left[c]) +
              (left[c] == 1 ? " value" : " values") + " of column " + columns_[c];
  }
  if (total == 0) return "";
  const std::string which =
      "the file no longer holds the records they belong to (" +
      (by_content_ ? std::string("records known by their values")
                   : "records known by " + shown_ + "; the first: " + first_left) +
      ")";
  // The updates above have already run by now, so the table is unchanged only once the caller's
  // transaction is rolled back.
  if (!force)
    throw HostError(
        ErrorClass::kRefused,
        "table " + QuoteIdentifier(table_) + ": " + counts +
            " (a column the format does not write) would have no record to go to: " + which +
            "; the table was left unchanged: keep those records in the file, or "
            "give --force to import it and drop the values",
        {.table = table_, .column = columns_.empty() ? "" : columns_[0], .value = first_left});
  return "table " + QuoteIdentifier(table_) + ": " + counts + " dropped: " + which +
         "; imported anyway (--force)";
}

}  // namespace vorn::host
