/*
 * Wraps prepared SQLite statements and keeps a connection's idle ones for reuse. Take hands out an
 * idle statement with the current schema generation; the Statement that holds it binds, steps and
 * reads, and its Finalize passes it to Give, which keeps it only if that generation still stands.
 * The effect of the SQL on the schema is worked out once, when a Statement is built for a cache,
 * and Step reports it to the cache, so that a schema change drops the idle statements and outdates
 * those handed out. The cache's mutex guards its lists and counters; a Statement has no lock of
 * its own.
 */
#include "platform/db/statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <initializer_list>
#include <new>

#include "platform/exceptions.h"

namespace vorn {

// ColumnType casts SQLite's type code straight to the enum, so the numbers must agree.
static_assert(static_cast<int>(TColumnType::kInteger) == SQLITE_INTEGER);
static_assert(static_cast<int>(TColumnType::kReal) == SQLITE_FLOAT);
static_assert(static_cast<int>(TColumnType::kText) == SQLITE_TEXT);
static_assert(static_cast<int>(TColumnType::kBlob) == SQLITE_BLOB);
static_assert(static_cast<int>(TColumnType::kNull) == SQLITE_NULL);

sqlite3_stmt* TStatementCache::Take(std::string_view sql, std::uint64_t& generation) {
  const std::size_t hash = std::hash<std::string_view>()(sql);
  const std::lock_guard lock(mutex_);
  generation = generation_;
  for (auto it = idle_.begin(); it != idle_.end(); ++it) {
    // The hash only spares text comparisons; the full text decides, so two queries with equal
    // hashes are not mixed up.
    if (it->hash != hash || sqlite3_sql(it->stmt) != sql) continue;
    sqlite3_stmt* stmt = it->stmt;
    *it = idle_.back();
    // The last entry has filled the gap. The order of idle_ carries no meaning, as Give finds the
    // oldest entry by its used count.
    idle_.pop_back();
    return stmt;
  }
  return nullptr;
}

void TStatementCache::Give(sqlite3_stmt* stmt, std::uint64_t generation) noexcept {
  // Its code repeats the last step's, which Step has reported already.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  const char* sql = sqlite3_sql(stmt);
  const std::size_t hash = std::hash<std::string_view>()(sql != nullptr ? sql : "");
  // Finalized at the end unless it is kept. This also holds when push_back runs out of memory,
  // because dropped is cleared only after it.
  sqlite3_stmt* dropped = stmt;
  {
    const std::lock_guard lock(mutex_);
    if (!closed_ && generation == generation_ && sql != nullptr) {
      try {
        idle_.push_back({hash, ++clock_, stmt});
        dropped = nullptr;
        // The 49th entry pushes out the one with the lowest used count; the one just added has the
        // highest and stays.
        if (idle_.size() > kCapacity) {
          const auto oldest =
              std::min_element(idle_.begin(), idle_.end(),
                               [](const Idle& a, const Idle& b) { return a.used < b.used; });
          dropped = oldest->stmt;
          *oldest = idle_.back();
          idle_.pop_back();
        }
      } catch (const std::bad_alloc&) {
        // Not kept, then.
      }
    }
  }
  if (dropped != nullptr) sqlite3_finalize(dropped);
}

void TStatementCache::DropIdle(bool close) noexcept {
  std::vector<Idle> idle;
  {
    const std::lock_guard lock(mutex_);
    if (close) closed_ = true;
    // This also outdates the statements now handed out: one taken at generation 3 and given back
    // at generation 4 is finalized by Give.
    ++generation_;
    ++touches_;
    idle.swap(idle_);
  }
  // Done outside the lock, on the swapped-out list, so that other threads need not wait for the
  // finalizing.
  for (const Idle& i : idle) sqlite3_finalize(i.stmt);
}

void TStatementCache::SchemaTouched(TSchemaEffect effect) noexcept {
  if (effect == TSchemaEffect::kChanges) {
    DropIdle(false);
  } else if (effect == TSchemaEffect::kAdds) {
    const std::lock_guard lock(mutex_);
    // The generation stays as it is, so idle statements remain usable; only the count that Touches
    // returns moves.
    ++touches_;
  }
}

void TStatementCache::Close() noexcept {
  DropIdle(true);
}

namespace {

// The first word of `sql`, in capitals.
std::string Keyword(std::string_view sql) {
  // Only white space is skipped. A leading SQL comment gives an empty keyword, for which EffectOf
  // answers kChanges.
  while (!sql.empty() && std::isspace(static_cast<unsigned char>(sql.front())))
    sql.remove_prefix(1);
  std::string keyword;
  for (char c : sql) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    keyword += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return keyword;
}

bool OneOf(const std::string& keyword, std::initializer_list<const char*> keywords) {
  for (const char* k : keywords)
    if (keyword == k) return true;
  return false;
}

}  // namespace

TStatementCache::TSchemaEffect TStatementCache::EffectOf(std::string_view sql) {
  // A second statement after the first: whatever it is.
  const size_t end = sql.find(';');
  // A closing semicolon alone does not count. One inside a literal does, as in VALUES ('a;b'),
  // which only costs the idle statements, not correctness.
  if (end != std::string_view::npos &&
      sql.find_first_not_of(" \t\r\n;", end) != std::string_view::npos)
    return TSchemaEffect::kChanges;
  const std::string keyword = Keyword(sql);
  if (OneOf(keyword, {"SELECT", "VALUES", "WITH", "INSERT", "UPDATE", "DELETE", "REPLACE", "BEGIN",
                      "COMMIT", "END", "SAVEPOINT", "RELEASE"}))
    return TSchemaEffect::kNone;
  if (keyword == "PRAGMA")
    return sql.find_first_of("=(") != std::string_view::npos ? TSchemaEffect::kChanges
                                                             : TSchemaEffect::kNone;
  // A temporary object may hide a table of the same name.
  if (keyword == "CREATE") {
    // The whole text is searched, so creating a table named template gives kChanges as well: more
    // than needed, but the idle statements are merely prepared again.
    std::string upper(sql);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("TEMP") != std::string::npos ? TSchemaEffect::kChanges : TSchemaEffect::kAdds;
  }
  // A drop, an alteration, a rollback, an attached database, ...
  return TSchemaEffect::kChanges;
}

std::uint64_t TStatementCache::Touches() {
  const std::lock_guard lock(mutex_);
  return touches_;
}

Statement::Statement(sqlite3_stmt* stmt, std::shared_ptr<TStatementCache> cache,
                     std::uint64_t generation)
    : stmt_(stmt),
      cache_(std::move(cache)),
      generation_(generation),
      effect_(sqlite3_sql(stmt) != nullptr ? TStatementCache::EffectOf(sqlite3_sql(stmt))
                                           : TStatementCache::TSchemaEffect::kChanges) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far goes first. Without the test above, a self-assignment would give
    // away the very statement it should keep.
    Finalize();
    stmt_ = other.stmt_;
    cache_ = std::move(other.cache_);
    generation_ = other.generation_;
    effect_ = other.effect_;
    other.stmt_ = nullptr;
  }
  return *this;
}

// Leaves the object empty, so that a second call, or the destructor after it, does nothing.
void Statement::Finalize() {
  if (stmt_ != nullptr) {
    if (cache_ != nullptr)
      cache_->Give(stmt_, generation_);
    else
      sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  cache_.reset();
}

void Statement::Check(int rc, const char* what) const {
  if (rc == SQLITE_OK) return;
  throw EDatabaseError(std::string("cannot ") + what + ": " +
                       sqlite3_errmsg(sqlite3_db_handle(stmt_)));
}

void Statement::BindText(int index, std::string_view text) {
  Check(
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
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
  Check(
      sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC),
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
// Reset keeps the bindings, so this is what makes SQLite let go of pointers bound without a copy.
void Statement::ClearBindings() {
  sqlite3_clear_bindings(stmt_);
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  // Reported before the result is looked at, so that a failing step counts too. A Statement built
  // without a cache keeps the effect kNone and does not reach cache_ here.
  if (effect_ != TStatementCache::TSchemaEffect::kNone) cache_->SchemaTouched(effect_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is taken before the cache is told, since finalizing idle statements calls into the
  // same connection and may replace its error text.
  EDatabaseError error(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
  // A failure may have rolled back the transaction, and a change of the schema with it.
  if (cache_ != nullptr) cache_->SchemaTouched(TStatementCache::TSchemaEffect::kChanges);
  throw error;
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
  // The text is fetched before its length: the call may convert the value, such as the integer 42
  // to two characters, and the byte count must be that of the converted form.
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}
std::string_view Statement::ColumnBlob(int column) const {
  // SQLite gives a null pointer for a blob of no bytes as well as for NULL, so both read as an
  // empty view; IsNull tells them apart.
  const void* bytes = sqlite3_column_blob(stmt_, column);
  if (bytes == nullptr) return {};
  return {static_cast<const char*>(bytes),
          static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

}  // namespace vorn
