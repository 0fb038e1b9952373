// Statement: a prepared SQLite statement that finalizes itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace vorn {

// A value's storage class, numbered as SQLite numbers them.
enum class TColumnType : int { kInteger = 1, kReal = 2, kText = 3, kBlob = 4, kNull = 5 };

// Owns one prepared statement (TDatabase::Prepare makes them) and finalizes it when destroyed;
// movable, not copyable. Parameters are bound by their 1-based index, result columns read by their
// 0-based index. A failing step raises EDatabaseError with the connection's reason. Texts and
// views read from a column stay valid until the next Step, Reset or column read of another type.
// Used by the thread that owns its connection only.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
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
  sqlite3_stmt* get() const { return stmt_; }

  void Check(int rc, const char* what) const;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace vorn
