// Statement: a prepared SQLite statement that finalizes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace vorn {

// A value's storage class, numbered as SQLite numbers them.
enum class TColumnType : int { kInteger = 1, kReal = 2, kText = 3, kBlob = 4, kNull = 5 };

// The idle statements of one connection, kept for the next Prepare of the same SQL text: a small
// command prepares the same few queries again and again. The statements handed out share it, so
// that one outliving its connection's Close finalizes itself. Safe from any thread: an import's
// writer prepares on its own.
//
// A statement prepared before the connection changed its schema is not handed out again: its
// result columns, and whether it compiles at all, are those of the schema it was prepared for
// until it is stepped. Each change counts as a new schema generation. (What another connection
// changes, a new statement does not see before its step either.)
class TStatementCache {
 public:
  // Enough for the queries of one command and the INSERTs of a project's kinds.
  static constexpr std::size_t kCapacity = 48;

  TStatementCache() = default;
  TStatementCache(const TStatementCache&) = delete;
  TStatementCache& operator=(const TStatementCache&) = delete;
  ~TStatementCache() { Close(); }

  // An idle statement prepared from exactly `sql`, or nullptr; `generation` is the schema
  // generation either way (what a statement prepared now is prepared for).
  sqlite3_stmt* Take(std::string_view sql, std::uint64_t& generation);
  // Keeps `stmt` reset and without bindings (holding no read transaction), when it was prepared
  // for the current schema generation; finalizes it otherwise, once the cache is closed, and the
  // least recently used one when the cache is full.
  void Give(sqlite3_stmt* stmt, std::uint64_t generation) noexcept;
  // What running a statement may do to the connection's schema.
  enum class TSchemaEffect {
    kNone,
    // Adds an object to the main schema: no statement prepared before named it, but a rollback
    // takes it away again.
    kAdds,
    // Changes what the schema holds or undoes a change (a rollback), or what statements compile
    // to (a pragma that sets something, an attached database).
    kChanges,
  };
  // The effect of `sql`: kChanges for all but the statements known to have less.
  static TSchemaEffect EffectOf(std::string_view sql);
  // The connection ran a statement of that effect: after kChanges the idle statements are
  // finalized.
  void SchemaTouched(TSchemaEffect effect) noexcept;
  // Counts the statements run that touched the schema: a rollback that undoes none of them
  // leaves the schema as it was.
  std::uint64_t Touches();
  // Finalizes the idle statements, and from now on each one given back: before its connection
  // closes, so that the last connection still checkpoints and removes its log.
  void Close() noexcept;

 private:
  struct Idle {
    std::size_t hash;
    std::uint64_t used;
    sqlite3_stmt* stmt;
  };
  void DropIdle(bool close) noexcept;

  std::mutex mutex_;
  std::vector<Idle> idle_;
  std::uint64_t clock_ = 0;
  std::uint64_t generation_ = 0;
  std::uint64_t touches_ = 0;
  bool closed_ = false;
};

// Owns one prepared statement (TDatabase::Prepare makes them) and lets it go when destroyed: back
// to its connection's cache, or finalized; movable, not copyable. Parameters are bound by their
// 1-based index, result columns read by their 0-based index. A failing step raises EDatabaseError
// with the connection's reason. Texts and views read from a column stay valid until the next Step,
// Reset or column read of another type. Used by the thread that owns its connection only.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept
      : stmt_(other.stmt_),
        cache_(std::move(other.cache_)),
        generation_(other.generation_),
        effect_(other.effect_) {
    other.stmt_ = nullptr;
  }
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { Finalize(); }

  explicit operator bool() const { return stmt_ != nullptr; }
  void Finalize();

  // Copies the bytes: the caller's text may go away before the statement runs.
  void BindText(int index, std::string_view text);
  void BindBlob(int index, std::string_view bytes);
  // Binds without a copy: the bytes must stay unchanged until the statement is reset or rebound.
  void BindTextNoCopy(int index, std::string_view text);
  void BindBlobNoCopy(int index, std::string_view bytes);
  void BindInt64(int index, std::int64_t number);
  void BindDouble(int index, double number);
  void BindNull(int index);
  void ClearBindings();

  // True while the statement yields a row; false once it is done.
  bool Step();
  // Rewinds the statement for another run; bindings stay.
  void Reset();

  int ColumnCount() const;
  std::string ColumnName(int column) const;
  TColumnType ColumnType(int column) const;
  bool IsNull(int column) const { return ColumnType(column) == TColumnType::kNull; }
  std::int64_t ColumnInt64(int column) const;
  double ColumnDouble(int column) const;
  std::string ColumnText(int column) const { return std::string(ColumnTextView(column)); }
  std::string_view ColumnTextView(int column) const;  // NULL reads as the empty text
  std::string_view ColumnBlob(int column) const;

 private:
  // The raw handle stays inside the database layer: its connection prepares statements, and the
  // data sets and an import's writer thread read their hot paths straight off it.
  friend class TDatabase;
  friend class TInsertWriter;
  friend class TTable;
  friend class TMemDataSet;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // One that goes back to `cache`, prepared for its schema `generation`.
  Statement(sqlite3_stmt* stmt, std::shared_ptr<TStatementCache> cache, std::uint64_t generation);
  sqlite3_stmt* get() const { return stmt_; }

  void Check(int rc, const char* what) const;
  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<TStatementCache> cache_;  // where the statement goes back to (none: finalized)
  std::uint64_t generation_ = 0;            // the schema generation it was prepared for
  TStatementCache::TSchemaEffect effect_ = TStatementCache::TSchemaEffect::kNone;
};

}  // namespace vorn
