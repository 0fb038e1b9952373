// Shared scaffolding for the suites: scratch directories, tables with a kind's default layout,
// byte-exact file helpers and a way to run the vorn executable.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/kinds.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/dialogs.h"
#include "platform/os/process.h"

namespace vorn::test {

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // A name in the directory, in UTF-8.
  std::string Path(const std::string& name) const;
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Joins lines, each followed by CR LF.
std::string CrLf(const std::vector<std::string>& lines);
// Runs SQL text on the database file as another tool would (the sqlite3 shell, a database
// browser); fails the test with the statement and SQLite's reason when it does not succeed.
void Sql(const std::string& db_path, const std::string& sql);
// The first column of the first row a query gives, as text; `none` when it gives no row or NULL.
std::string QueryText(const std::string& db_path, const std::string& sql,
                      const std::string& none = "");
// The bytes of a file of examples/.
std::string ExampleText(const std::string& name);
// The names beside the file at `path` that vorn stages its new content in (NAME.vorn-...).
std::vector<std::string> StagedBeside(const std::string& path);

// Sets an environment variable of this process while it lives, then puts back what it was.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value)
      : name_(std::move(name)), was_(os::GetEnv(name_)) {
    os::SetEnv(name_, value);
  }
  ~ScopedEnv() {
    if (was_)
      os::SetEnv(name_, *was_);
    else
      os::UnsetEnv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> was_;
};

// A column of a table layout: its name and its type with constraints ("INTEGER PRIMARY KEY").
using Column = host::Column;
// A kind's default layout (formats/kinds.def), as columns a test may change.
std::vector<Column> DefaultColumns(const std::string& package, const std::string& kind);
// The table `vorn import` creates for a kind: its name, with "_dat" after it in the second
// package.
std::string DefaultTable(const std::string& package, const std::string& kind);
std::string CreateStatement(const std::string& table, const std::vector<Column>& columns);
// `text` with the first `from` in it replaced by `to`; a failure of the test when there is none.
std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to);

// A database with one table of a kind's default layout (as `vorn import` creates it), and a
// TTable bound to it.
struct KindTable {
  KindTable(const std::string& package, const std::string& kind, const std::string& db_path);
  explicit KindTable(const std::string& kind) : KindTable("VornComponents", kind, ":memory:") {}
  // Runs SQL text (fixtures only).
  void Exec(const std::string& sql);
  // All rows in table order, each as its column values joined with '|' (NULL as "NULL").
  std::vector<std::string> Rows();

  std::unique_ptr<TDatabase> db;
  std::unique_ptr<TTable> table;
};

// Captures what the processors show while it lives.
class MessageLog {
 public:
  MessageLog();
  ~MessageLog();
  struct Entry {
    std::string text;
    TMsgDlgType kind;
  };
  std::vector<Entry> entries;

 private:
  TMessageHandler previous_;
};

// Gives this process (and the processes it starts) mounts of its own, so that a small or
// read-only file system can stand in for a full disk or read-only media without touching the
// machine's. False where the system allows it neither to root nor through a user namespace.
bool PrivateMounts();
// With mounts of its own: makes the folder a read-only mount of itself, and undoes that. False
// where it cannot (on Windows, where PrivateMounts is false already).
bool MountReadOnly(const std::string& dir);
void Unmount(const std::string& dir);
// Makes a FIFO at `path`; false where the system has none (Windows).
bool MakeFifo(const std::string& path);

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};
// Runs the vorn executable with the arguments in directory `cwd`; `in_child` runs in the new
// process before it starts vorn (to give up rights, say).
RunResult RunVorn(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                  const std::function<void()>& in_child = {});
// The same for another program (POSIX only: it forks).
RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, const std::function<void()>& in_child = {});
// The same with an environment variable set for vorn alone.
RunResult RunVornWithEnv(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                         const std::string& name, const std::string& value);
// The same with standard input read from the file `input`.
RunResult RunVornWithInput(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                           const std::string& input);
// Whether the tests run on Windows, for the few checks that differ there (permission bits).
bool OnWindows();
// The device that takes any bytes and keeps none: /dev/null, or NUL on Windows.
std::string NullDevice();
// The variable that names the folder for temporary files: TMPDIR, or TMP on Windows.
std::string TemporaryFolderVariable();
// A relative path as vorn shows it on this system: with backslashes on Windows.
std::string Native(std::string path);

}  // namespace vorn::test

// For a test (or the rest of one) that needs what POSIX alone has (FIFOs, device nodes, file
// size limits, root and permission bits, mount namespaces, fork, symbolic links for anyone):
// skips it on Windows, saying what it needs.
#define VORN_POSIX_ONLY(what)    \
  if (::vorn::test::OnWindows()) \
  GTEST_SKIP() << "needs " << what << ", which POSIX has and Windows does not"
