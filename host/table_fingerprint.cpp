#include "host/table_fingerprint.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "platform/classes.h"
#include "platform/exceptions.h"

namespace vorn::host {

namespace {

// The rows' hashes, added up as 128-bit numbers: the order they come in does not matter.
struct RowSum {
  std::uint64_t high = 0, low = 0, rows = 0;
  void Add(const XXH128_hash_t& h) {
    const std::uint64_t low_before = low;
    low += h.low64;
    high += h.high64 + (low < low_before ? 1 : 0);
    ++rows;
  }
  void Add(const RowSum& o) {
    const std::uint64_t low_before = low;
    low += o.low;
    high += o.high + (low < low_before ? 1 : 0);
    rows += o.rows;
  }
};

void PutInt(std::string& buf, std::uint64_t v) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(v >> (8 * i));
  buf.append(bytes, 8);
}

bool HasRowid(TDatabase& db, const std::string& table) {
  try {
    db.Prepare("SELECT rowid FROM " + QuoteIdentifier(table) + " LIMIT 0");
    return true;
  } catch (const EDatabaseError&) {
    return false;  // a table without rowid
  }
}

// The rows of one statement (its first column the rowid, or NULL) into `sum`; the number of
// columns into `names` when asked for, and with `by_name` their names. Columns the caller names
// are known by their place in its list: their spelling in the table (a letter case, the name of
// a column the format reaches by position) is no data.
void HashRows(Statement& stmt, RowSum& sum, std::string* names, bool by_name) {
  const int n = stmt.ColumnCount();
  if (names != nullptr) {
    PutInt(*names, static_cast<std::uint64_t>(n - 1));
    for (int c = 1; by_name && c < n; ++c) {
      const std::string name = stmt.ColumnName(c);
      PutInt(*names, name.size());
      *names += name;
    }
  }
  std::string row;
  while (stmt.Step()) {
    row.clear();
    for (int c = 0; c < n; ++c) {
      const TColumnType type = stmt.ColumnType(c);
      row += static_cast<char>(type);
      switch (type) {
        case TColumnType::kInteger:
          PutInt(row, static_cast<std::uint64_t>(stmt.ColumnInt64(c)));
          break;
        case TColumnType::kReal: {
          const double d = stmt.ColumnDouble(c);
          std::uint64_t bits;
          std::memcpy(&bits, &d, sizeof bits);
          PutInt(row, bits);
          break;
        }
        case TColumnType::kNull:
          break;
        default: {  // text and blob: their bytes as stored
          const std::string_view bytes = stmt.ColumnBlob(c);
          PutInt(row, bytes.size());
          row += bytes;
        }
      }
    }
    sum.Add(XXH3_128bits(row.data(), row.size()));
  }
}

std::string SelectRows(const std::string& table, bool has_rowid,
                       const std::vector<std::string>& columns) {
  std::string list;
  for (const std::string& c : columns) list += ", " + QuoteIdentifier(c);
  return std::string("SELECT ") + (has_rowid ? "rowid" : "NULL") +
         (columns.empty() ? ", *" : list) + " FROM " + QuoteIdentifier(table);
}

Hash128 Finish(const std::string& names, const RowSum& sum) {
  ContentHasher h;
  h.Update(names);
  std::string tail;
  PutInt(tail, sum.high);
  PutInt(tail, sum.low);
  PutInt(tail, sum.rows);
  h.Update(tail);
  return h.Digest();
}

}  // namespace

Hash128 TableFingerprint(TDatabase& db, const std::string& table,
                         const std::vector<std::string>& columns) {
  Statement stmt = db.Prepare(SelectRows(table, HasRowid(db, table), columns));
  RowSum sum;
  std::string names;
  HashRows(stmt, sum, &names, columns.empty());
  return Finish(names, sum);
}

std::optional<Hash128> ParallelTableFingerprint(const std::string& db_path,
                                                const std::string& table,
                                                const std::vector<std::string>& columns,
                                                const std::function<bool(TDatabase&)>& same_state,
                                                bool beside) {
  // The first connection finds the rowid range and hashes the first piece. Each connection reads
  // in a snapshot of its own.
  const std::unique_ptr<TDatabase> first_db = OpenDatabase(db_path, TOpenMode::kReadOnly);
  TDatabase& first = *first_db;
  const Transaction first_read(first, TTransactionKind::kRead);
  if (!same_state(first)) return std::nullopt;
  const bool has_rowid = HasRowid(first, table);
  std::int64_t lo = 0, hi = -1;
  if (has_rowid) {
    Statement range = first.Prepare("SELECT min(rowid), max(rowid) FROM " + QuoteIdentifier(table));
    range.Step();
    if (!range.IsNull(0)) {
      lo = range.ColumnInt64(0);
      hi = range.ColumnInt64(1);
    }
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Up to eight pieces, as reading scales about that far; work beside it keeps half the cores.
  const unsigned most = std::min(8u, std::max(1u, beside ? cores / 2 : cores));
  const int pieces = !has_rowid || hi - lo < 4096 ? 1 : static_cast<int>(most);
  const std::string select = SelectRows(table, has_rowid, columns);
  // Piece i holds the rowids from bounds[i] to bounds[i + 1] - 1.
  std::vector<std::int64_t> bounds;
  for (int i = 0; i <= pieces; ++i)
    bounds.push_back(lo +
                     static_cast<std::int64_t>((static_cast<__int128>(hi - lo + 1) * i) / pieces));
  auto piece_sql = [&](int i) {
    return pieces == 1
               ? select
               : select + " WHERE rowid >= " + std::to_string(bounds[static_cast<size_t>(i)]) +
                     " AND rowid < " + std::to_string(bounds[static_cast<size_t>(i) + 1]);
  };

  std::vector<RowSum> sums(static_cast<size_t>(pieces));
  std::vector<char> same(static_cast<size_t>(pieces), 1);
  std::vector<std::exception_ptr> errors(static_cast<size_t>(pieces));
  std::vector<std::thread> threads;
  for (int i = 1; i < pieces; ++i) {
    threads.emplace_back([&, i] {
      try {
        const std::unique_ptr<TDatabase> own = OpenDatabase(db_path, TOpenMode::kReadOnly);
        TDatabase& db = *own;
        const Transaction read(db, TTransactionKind::kRead);
        same[static_cast<size_t>(i)] = same_state(db);
        if (!same[static_cast<size_t>(i)]) return;
        Statement stmt = db.Prepare(piece_sql(i));
        HashRows(stmt, sums[static_cast<size_t>(i)], nullptr, false);
      } catch (...) {
        errors[static_cast<size_t>(i)] = std::current_exception();
      }
    });
  }
  std::string names;
  try {
    Statement stmt = first.Prepare(piece_sql(0));
    HashRows(stmt, sums[0], &names, columns.empty());
  } catch (...) {
    errors[0] = std::current_exception();
  }
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  RowSum total;
  for (size_t i = 0; i < sums.size(); ++i) {
    if (!same[i]) return std::nullopt;
    total.Add(sums[i]);
  }
  return Finish(names, total);
}

std::vector<std::string> WrittenColumns(const std::vector<TColumnDef>& table,
                                        const std::vector<TColumnDef>& layout,
                                        int first_by_position, int last_by_position) {
  std::vector<std::string> out;
  for (size_t i = 0; i < table.size(); ++i) {
    const bool named = std::any_of(layout.begin(), layout.end(), [&](const TColumnDef& l) {
      return SameText(l.Name, table[i].Name);
    });
    const int place = static_cast<int>(i);
    if (named ||
        (first_by_position >= 0 && place >= first_by_position && place <= last_by_position))
      out.push_back(table[i].Name);
  }
  return out;
}

}  // namespace vorn::host
