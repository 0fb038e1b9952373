#include "tests/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "cli/kinds.h"

namespace vorn::test {

ScratchDir::ScratchDir() {
  std::random_device rd;
  dir_ = std::filesystem::temp_directory_path() /
         ("vorn-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

void Sql(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  const std::string reason = err != nullptr ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << reason;
}

std::string QueryText(const std::string& db_path, const std::string& sql, const std::string& none) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string out = none;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr)
    out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

std::string ExampleText(const std::string& name) {
  return ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/" + name);
}

std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "no '" << from << "' to replace";
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

KindTable::KindTable(const std::string& package, const std::string& kind,
                     const std::string& db_path) {
  const cli::Kind* k = cli::FindKind(package, kind);
  if (k == nullptr) throw std::runtime_error("no kind " + kind);
  db = std::make_unique<TDatabase>();
  db->DatabaseName = db_path;
  db->Execute(k->CreateStatement(k->DefaultTable()));
  table = std::make_unique<TTable>();
  table->Database = db.get();
  table->TableName = k->DefaultTable();
}

void KindTable::Exec(const std::string& sql) {
  db->Execute(sql);
}

std::vector<std::string> KindTable::Rows() {
  std::vector<std::string> rows;
  Statement stmt =
      db->Prepare("SELECT * FROM " + QuoteIdentifier(table->TableName) + " ORDER BY rowid");
  while (db->Step(stmt.get())) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(stmt.get()); ++c) {
      if (c > 0) row += '|';
      if (sqlite3_column_type(stmt.get(), c) == SQLITE_NULL)
        row += "NULL";
      else
        row += reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), c));
    }
    rows.push_back(row);
  }
  return rows;
}

MessageLog::MessageLog() {
  previous_ =
      SetMessageHandler([this](const std::string& text, TMsgDlgType kind, TMsgDlgButtons, int) {
        entries.push_back({text, kind});
        return mrOk;
      });
}

MessageLog::~MessageLog() {
  SetMessageHandler(std::move(previous_));
}

RunResult RunVorn(const std::vector<std::string>& args, const std::string& cwd,
                  const std::function<void()>& in_child) {
  ScratchDir capture;
  const std::string out_path = capture.Path("out"), err_path = capture.Path("err");
  // Opened here, so that a child that gives up its rights still writes them.
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || err < 0) throw std::runtime_error("cannot capture the output of vorn");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (in_child) in_child();
    if (::chdir(cwd.c_str()) != 0) _exit(127);
    if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) _exit(127);
    std::vector<char*> argv;
    std::string bin = VORN_BIN;
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    _exit(127);
  }
  ::close(out);
  ::close(err);
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(out_path);
  r.err = ReadFile(err_path);
  return r;
}

}  // namespace vorn::test
