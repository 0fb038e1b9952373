#include "platform/db/statement.h"

#include <sqlite3.h>

#include "platform/exceptions.h"

namespace vorn {

static_assert(static_cast<int>(TColumnType::kInteger) == SQLITE_INTEGER);
static_assert(static_cast<int>(TColumnType::kReal) == SQLITE_FLOAT);
static_assert(static_cast<int>(TColumnType::kText) == SQLITE_TEXT);
static_assert(static_cast<int>(TColumnType::kBlob) == SQLITE_BLOB);
static_assert(static_cast<int>(TColumnType::kNull) == SQLITE_NULL);

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    Finalize();
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

void Statement::Finalize() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

void Statement::Check(int rc, const char* what) const {
  if (rc == SQLITE_OK) return;
  throw EDatabaseError(std::string("cannot ") + what + ": " +
                       sqlite3_errmsg(sqlite3_db_handle(stmt_)));
}

void Statement::BindText(int index, std::string_view text) {
  Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT),
        "bind a value");
}
void Statement::BindBlob(int index, std::string_view bytes) {
  Check(sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT),
        "bind a value");
}
void Statement::BindTextNoCopy(int index, std::string_view text) {
  Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC),
        "bind a value");
}
void Statement::BindBlobNoCopy(int index, std::string_view bytes) {
  Check(sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC),
        "bind a value");
}
void Statement::BindInt64(int index, std::int64_t number) {
  Check(sqlite3_bind_int64(stmt_, index, number), "bind a value");
}
void Statement::BindDouble(int index, double number) {
  Check(sqlite3_bind_double(stmt_, index, number), "bind a value");
}
void Statement::BindNull(int index) {
  Check(sqlite3_bind_null(stmt_, index), "bind a value");
}
void Statement::ClearBindings() {
  sqlite3_clear_bindings(stmt_);
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw EDatabaseError(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
}

void Statement::Reset() {
  // The code it returns repeats the last step's, which Step has reported already.
  sqlite3_reset(stmt_);
}

int Statement::ColumnCount() const {
  return sqlite3_column_count(stmt_);
}
std::string Statement::ColumnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? name : "";
}
TColumnType Statement::ColumnType(int column) const {
  return static_cast<TColumnType>(sqlite3_column_type(stmt_, column));
}
std::int64_t Statement::ColumnInt64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}
double Statement::ColumnDouble(int column) const {
  return sqlite3_column_double(stmt_, column);
}
std::string_view Statement::ColumnTextView(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}
std::string_view Statement::ColumnBlob(int column) const {
  const void* bytes = sqlite3_column_blob(stmt_, column);
  if (bytes == nullptr) return {};
  return {static_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

}  // namespace vorn
