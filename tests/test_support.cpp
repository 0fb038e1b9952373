/*
 * Gives the suites their scratch files, test databases, message capture and the names that differ
 * by platform. Sql and QueryText call SQLite directly, each on a connection of its own that it
 * closes before it returns, while KindTable works through TDatabase and TTable. ScratchDir and
 * MessageLog undo in their destructors what their constructors set up, so their effect lasts as
 * long as the object. Table layouts come from host::FindKind and are turned into SQL by
 * host::Kind.
 */
#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/os/path.h"
#include "platform/os/process.h"

namespace vorn::test {

// The process id keeps test programs running side by side apart, and the random number keeps apart
// several directories of one process.
ScratchDir::ScratchDir() {
  std::random_device rd;
  dir_ = std::filesystem::temp_directory_path() /
         ("vorn-test-" + std::to_string(os::ProcessId()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir_);
}

ScratchDir::~ScratchDir() {
  // Errors go to `ec` and are dropped, since an exception must not leave a destructor.
  std::error_code ec;
  // A test may have taken the write permission from the directory, and without it the entries
  // could not be removed. Only the directory itself gets its rights back, not the folders in it.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir_, ec);
}

std::string ScratchDir::Path(const std::string& name) const {
  return os::Utf8Path((dir_ / os::FsPath(name)).make_preferred());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(os::FsPath(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(os::FsPath(path), std::ios::binary | std::ios::trunc);
  // A stream that failed to open ignores this write and stays failed, so the one check below also
  // catches a path that cannot be opened.
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

void Sql(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  // ASSERT_EQ returns from this function only: the test is marked as failed, but its body goes on
  // after the call.
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // Copied before sqlite3_free releases the message. The result is asserted last, because a
  // failing assertion returns at once and would leave the connection open.
  const std::string reason = err != nullptr ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << reason;
}

// A query that cannot be prepared or run gives `none` as well, so a caller cannot tell a missing
// table from an empty one by the result. Opening read-only also means that a missing file is not
// created.
std::string QueryText(const std::string& db_path, const std::string& sql, const std::string& none) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string out = none;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr)
    out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  // The statement goes first: sqlite3_close refuses to close a connection that still has one.
  // Finalizing a null statement does nothing.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// For "a/x.txt" this lists the names in "a" that begin with "x.txt.vorn-". A bare file name has no
// parent path, so the current directory is searched; a directory that cannot be opened gives an
// empty list.
std::vector<std::string> StagedBeside(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string prefix = p.filename().string() + ".vorn-";
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(
           p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0) out.push_back(name);
  }
  return out;
}

std::string ExampleText(const std::string& name) {
  return ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/" + name);
}

std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. The
  // text then comes back unchanged.
  EXPECT_NE(at, std::string::npos) << "no '" << from << "' to replace";
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

namespace {
const host::Kind& KindOf(const std::string& package, const std::string& kind) {
  const host::Kind* k = host::FindKind(package, kind);
  if (k == nullptr) throw std::runtime_error("no kind " + kind + " in " + package);
  return *k;
}
}  // namespace

std::vector<Column> DefaultColumns(const std::string& package, const std::string& kind) {
  return KindOf(package, kind).columns;
}

std::string DefaultTable(const std::string& package, const std::string& kind) {
  return KindOf(package, kind).DefaultTable();
}

// A kind with nothing but its columns set is enough here, so columns changed by a test get their
// SQL from the same method as a kind's own.
std::string CreateStatement(const std::string& table, const std::vector<Column>& columns) {
  host::Kind layout;
  layout.columns = columns;
  return layout.CreateStatement(table);
}

KindTable::KindTable(const std::string& package, const std::string& kind,
                     const std::string& db_path) {
  const std::string name = DefaultTable(package, kind);
  db = std::make_unique<TDatabase>();
  db->DatabaseName = db_path;
  db->Execute(CreateStatement(name, DefaultColumns(package, kind)));
  table = std::make_unique<TTable>();
  // A plain pointer to the database: `db` is declared before `table` and is therefore destroyed
  // after it.
  table->Database = db.get();
  table->TableName = name;
}

void KindTable::Exec(const std::string& sql) {
  db->Execute(sql);
}

std::vector<std::string> KindTable::Rows() {
  std::vector<std::string> rows;
  Statement stmt =
      db->Prepare("SELECT * FROM " + QuoteIdentifier(table->TableName) + " ORDER BY rowid");
  while (stmt.Step()) {
    std::string row;
    for (int c = 0; c < stmt.ColumnCount(); ++c) {
      if (c > 0) row += '|';
      row += stmt.IsNull(c) ? "NULL" : stmt.ColumnText(c);
    }
    rows.push_back(row);
  }
  return rows;
}

MessageLog::MessageLog() {
  // The handler holds `this` and answers mrOk to each message. Logs that overlap must end in the
  // reverse order of their making, since each puts back the handler it found.
  previous_ =
      SetMessageHandler([this](const std::string& text, TMsgDlgType kind, TMsgDlgButtons, int) {
        entries.push_back({text, kind});
        return mrOk;
      });
}

MessageLog::~MessageLog() {
  SetMessageHandler(std::move(previous_));
}

bool OnWindows() {
#if defined(_WIN32)
  return true;
#else
  return false;
#endif
}

std::string Native(std::string path) {
  if (OnWindows()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string NullDevice() {
  return OnWindows() ? "NUL" : "/dev/null";
}

std::string TemporaryFolderVariable() {
  return OnWindows() ? "TMP" : "TMPDIR";
}

}  // namespace vorn::test
