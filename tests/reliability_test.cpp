// Faults and concurrent use of the vorn command: a process killed at any moment, a write that
// fails, two imports at once and a reader beside an import. Nothing is ever half done: files and
// tables hold either the old or the complete new content.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/db_snapshot.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using vorn::test::IntegrityCheck;
using vorn::test::ReadFile;
using vorn::test::RunResult;
using vorn::test::RunVorn;
using vorn::test::ScratchDir;
using vorn::test::Snapshot;
using vorn::test::WriteFile;

// A structure-build file of `records` lines; `tag` makes the records of one file distinct from
// those of another.
std::string BigStrBuild(int records, int tag) {
  std::string out = "/ generated, tag " + std::to_string(tag) + "\r\n{\r\n";
  char line[160];
  for (int i = 0; i < records; ++i) {
    std::snprintf(line, sizeof line,
                  "   \"name\" \"S%07d\"     \"stats\" \"%6d%6d     3     4     5     6     7     8"
                  "     9    10    11    12\"\r\n",
                  i, tag, i % 100000);
    out += line;
  }
  return out + "}\r\n/ end\r\n";
}

// A vorn process running in the background.
class Vorn {
 public:
  // `file_size_limit` > 0 sets RLIMIT_FSIZE in the child before it becomes vorn; `env` holds
  // NAME=VALUE settings for it.
  Vorn(const std::vector<std::string>& args, const std::string& cwd, rlim_t file_size_limit = 0,
       const std::vector<std::string>& env = {})
      : err_path_(cwd + "/.vorn-stderr-" + std::to_string(++count_)) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      if (::chdir(cwd.c_str()) != 0) _exit(127);
      const int null = ::open("/dev/null", O_WRONLY);
      const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (null < 0 || err < 0) _exit(127);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      if (file_size_limit > 0) {
        const rlimit limit{file_size_limit, file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      }
      std::vector<std::string> copy = args;
      std::string bin = VORN_BIN;
      std::vector<char*> argv{bin.data()};
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(bin.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Vorn() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    ::unlink(err_path_.c_str());
  }
  Vorn(const Vorn&) = delete;
  Vorn& operator=(const Vorn&) = delete;

  bool Running() {
    if (done_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    Finish(status);
    return false;
  }
  void Kill() { ::kill(pid_, SIGKILL); }
  void Send(int sig) { ::kill(pid_, sig); }
  // The exit status (128 + signal for a killed process).
  int Wait() {
    if (!done_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      Finish(status);
    }
    return code_;
  }
  std::string Err() { return ReadFile(err_path_); }

 private:
  void Finish(int status) {
    done_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  static inline int count_ = 0;
  std::string err_path_;
  pid_t pid_ = -1;
  bool done_ = false;
  int code_ = -1;
};

// How long a complete run of the command takes here, to spread the kills over it.
std::chrono::microseconds TimeOf(const std::vector<std::string>& args, const std::string& cwd) {
  const auto start = std::chrono::steady_clock::now();
  Vorn run(args, cwd);
  EXPECT_EQ(run.Wait(), 0) << run.Err();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// Kill moments spread evenly over a little more than one complete run, in shuffled order, from a
// fixed seed so that a failure can be repeated.
std::vector<std::chrono::microseconds> KillMoments(std::chrono::microseconds run, int n) {
  std::vector<std::chrono::microseconds> out;
  for (int i = 0; i < n; ++i) out.push_back(run * 11 / 10 * i / n);
  std::shuffle(out.begin(), out.end(), std::mt19937(20261222));
  return out;
}

constexpr int kRecords = 6000;
// More than a small file-size limit lets through, and an import long enough for a second process
// to start while it runs.
constexpr int kManyRecords = 30000;
constexpr int kKills = 12;

TEST(Kill, AKilledExportLeavesTheFileAsItWasOrComplete) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  WriteFile(dir.Path("BIG.DAT"), BigStrBuild(kRecords, 1));
  ASSERT_EQ(RunVorn({"import", "strbuild", "BIG.DAT"}, cwd).exit_code, 0);
  const auto full = TimeOf({"export", "strbuild", "OUT.DAT"}, cwd);
  const std::string complete = ReadFile(dir.Path("OUT.DAT"));
  ASSERT_EQ(complete, ReadFile(dir.Path("BIG.DAT")));
  const std::string old = BigStrBuild(kRecords / 2, 2);

  int completed = 0;
  for (const auto moment : KillMoments(full, kKills)) {
    SCOPED_TRACE("killed after " + std::to_string(moment.count()) + " us");
    WriteFile(dir.Path("OUT.DAT"), old);
    {
      // The file was changed behind vorn's back on purpose: the export must go ahead over it.
      Vorn run({"export", "strbuild", "OUT.DAT", "--force"}, cwd);
      std::this_thread::sleep_for(moment);
      run.Kill();
      if (run.Wait() == 0) ++completed;
    }
    const std::string now = ReadFile(dir.Path("OUT.DAT"));
    EXPECT_TRUE(now == old || now == complete) << "a partial file of " << now.size() << " bytes";
  }
  // The kills are meant to land during the export; most of them must have.
  EXPECT_LT(completed, kKills);
}

// The id of a process that has ended.
pid_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) _exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// What a killed export leaves, or someone put there under its name: the next export writes its
// own file, never through the leftover, and leaves nothing beside the DAT file.
TEST(Kill, TheNextExportRemovesALeftoverStagedFile) {
  struct Leftover {
    const char* what;
    std::function<void(const std::string& tmp, const std::string& victim)> make;
  };
  const Leftover leftovers[] = {
      {"a larger read-only file",
       [](const std::string& tmp, const std::string&) {
         WriteFile(tmp, std::string(100000, 'x'));
         ::chmod(tmp.c_str(), 0444);
       }},
      {"a symbolic link to another file",
       [](const std::string& tmp, const std::string& victim) { fs::create_symlink(victim, tmp); }},
      {"a hard link to another file",
       [](const std::string& tmp, const std::string& victim) {
         fs::create_hard_link(victim, tmp);
       }},
  };
  for (const Leftover& l : leftovers) {
    SCOPED_TRACE(l.what);
    ScratchDir dir;
    const std::string cwd = dir.Dir().string();
    WriteFile(dir.Path("SB.DAT"), BigStrBuild(20, 1));
    ASSERT_EQ(RunVorn({"import", "strbuild", "SB.DAT"}, cwd).exit_code, 0);
    WriteFile(dir.Path("VICTIM"), "not to be touched\n");
    l.make(dir.Path("SB.DAT.vorn-new-" + std::to_string(EndedProcess()) + "-0"),
           dir.Path("VICTIM"));
    WriteFile(dir.Path("SB.DAT"), "old content\r\n");
    for (int run = 0; run < 2; ++run) {
      const RunResult r = RunVorn({"export", "strbuild", "SB.DAT", "--force"}, cwd);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(ReadFile(dir.Path("SB.DAT")), BigStrBuild(20, 1));
      EXPECT_FALSE(fs::is_symlink(dir.Path("SB.DAT")));
    }
    EXPECT_EQ(ReadFile(dir.Path("VICTIM")), "not to be touched\n");
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(dir.Dir())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("SB.DAT", 0) == 0) beside.push_back(name);
    }
    EXPECT_EQ(beside, std::vector<std::string>{"SB.DAT"});
  }
}

// The snapshot without vorn's sync records and record digests: an import kept its record at once
// and adds the table's fingerprint and the records' digests just after, so a kill between the two
// leaves the record without them.
std::string Content(const std::string& db_path) {
  std::string s = Snapshot(db_path);
  for (const char* table : {"[vorn_sync]\n", "[vorn_record_digests]\n"}) {
    const size_t at = s.find(table);
    if (at == std::string::npos) continue;
    // The digests are bytes: the next section is the next of vorn's tables.
    const size_t next = s.find("\n[vorn_", at + 1);
    s.erase(at, next == std::string::npos ? std::string::npos : next + 1 - at);
  }
  return s;
}

TEST(Kill, AKilledImportLeavesTheDatabaseSoundWithOldOrNewContent) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  WriteFile(dir.Path("OLD.DAT"), BigStrBuild(50, 1));
  WriteFile(dir.Path("NEW.DAT"), BigStrBuild(kRecords, 2));
  ASSERT_EQ(RunVorn({"import", "strbuild", "NEW.DAT"}, cwd).exit_code, 0);
  const std::string fresh = Content(dir.Path("vorn.sqlite"));
  // The table goes from one file to the other: each import binds it anew (--force).
  ASSERT_EQ(RunVorn({"import", "strbuild", "OLD.DAT", "--force"}, cwd).exit_code, 0);
  const std::string old = Content(dir.Path("vorn.sqlite"));
  const auto full = TimeOf({"import", "strbuild", "NEW.DAT", "--force"}, cwd);

  for (const auto moment : KillMoments(full, kKills)) {
    SCOPED_TRACE("killed after " + std::to_string(moment.count()) + " us");
    ASSERT_EQ(RunVorn({"import", "strbuild", "OLD.DAT", "--force"}, cwd).exit_code, 0);
    {
      Vorn run({"import", "strbuild", "NEW.DAT", "--force"}, cwd);
      std::this_thread::sleep_for(moment);
      run.Kill();
      run.Wait();
    }
    EXPECT_EQ(IntegrityCheck(dir.Path("vorn.sqlite")), "ok");
    const std::string now = Content(dir.Path("vorn.sqlite"));
    EXPECT_TRUE(now == old || now == fresh) << now.substr(0, 300);
    // Whichever it is, its sync record says so.
    const RunResult status =
        RunVorn({"status", "strbuild", now == fresh ? "NEW.DAT" : "OLD.DAT"}, cwd);
    EXPECT_EQ(status.out.rfind("in sync ", 0), 0u) << status.out << status.err;
  }
}

// A file-size limit stops the write part-way, as a full disk would.
TEST(WriteFailure, AnExportThatCannotWriteLeavesTheOldFile) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  WriteFile(dir.Path("BIG.DAT"), BigStrBuild(2000, 1));
  ASSERT_EQ(RunVorn({"import", "strbuild", "BIG.DAT"}, cwd).exit_code, 0);
  const std::string old = "/ the file as it was\r\n{\r\n}\r\n";
  WriteFile(dir.Path("OUT.DAT"), old);
  Vorn run({"export", "strbuild", "OUT.DAT"}, cwd, 64 * 1024);
  EXPECT_EQ(run.Wait(), 2);
  EXPECT_EQ(run.Err(), "vorn: error: cannot write 'OUT.DAT': File too large\n");
  EXPECT_EQ(ReadFile(dir.Path("OUT.DAT")), old);
  EXPECT_EQ(vorn::test::StagedBeside(dir.Path("OUT.DAT")), std::vector<std::string>{});
}

// An import that runs out of room, either at a file-size limit (which stops the write part-way,
// as a full disk would) or on a full file system: the error names the condition and the database
// file, and nothing changes; a first import leaves no database behind.
TEST(WriteFailure, AnImportThatCannotWriteLeavesTheTable) {
  struct Case {
    const char* what;
    bool full_disk;
    bool existing;
    const char* reason;
  };
  const char* too_large =
      "cannot write database 'disk/vorn.sqlite': the file has reached the largest size this "
      "process may write (File too large)";
  const char* full =
      "cannot write database 'disk/vorn.sqlite': the disk is full (No space left on device)";
  const Case cases[] = {
      {"file size limit, existing database", false, true, too_large},
      {"file size limit, new database", false, false, too_large},
      {"full disk, existing database", true, true, full},
      {"full disk, new database", true, false, full},
  };
  const bool private_mounts = vorn::test::PrivateMounts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.full_disk && !private_mounts) {
      std::printf("not run (no private mounts here): %s\n", c.what);
      continue;
    }
    ScratchDir dir;
    const std::string cwd = dir.Dir().string();
    const std::string disk = dir.Path("disk");
    fs::create_directory(disk);
    if (c.full_disk) {
      ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m"), 0);
    }
    WriteFile(dir.Path("OLD.DAT"), BigStrBuild(50, 1));
    WriteFile(dir.Path("NEW.DAT"), BigStrBuild(kManyRecords, 2));
    const std::string db = "disk/vorn.sqlite";
    std::string old;
    rlim_t limit = 0;
    if (c.existing) {
      ASSERT_EQ(RunVorn({"import", "strbuild", "OLD.DAT", "--db", db}, cwd).exit_code, 0);
      old = Snapshot(dir.Path(db));
    }
    // Room for the database as it is, not for the new records.
    if (!c.full_disk)
      limit = static_cast<rlim_t>((c.existing ? fs::file_size(dir.Path(db)) : 0) + 256 * 1024);
    Vorn run({"import", "strbuild", "NEW.DAT", "--db", db, "--force"}, cwd, limit);
    EXPECT_EQ(run.Wait(), 2);
    const std::string err = run.Err();
    EXPECT_EQ(err.rfind("vorn: error: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    if (c.existing) {
      EXPECT_EQ(IntegrityCheck(dir.Path(db)), "ok");
      EXPECT_TRUE(Snapshot(dir.Path(db)) == old) << "the table changed";
    } else {
      EXPECT_TRUE(fs::is_empty(disk)) << "a first import left files behind";
    }
    if (c.full_disk) ::umount2(disk.c_str(), MNT_DETACH);
  }
}

TEST(WriteFailure, AnExportIntoAReadOnlyDirectoryLeavesTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "directory permissions do not stop root";
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  fs::create_directory(dir.Path("ro"));
  WriteFile(dir.Path("SB.DAT"), BigStrBuild(20, 1));
  ASSERT_EQ(RunVorn({"import", "strbuild", "SB.DAT"}, cwd).exit_code, 0);
  WriteFile(dir.Path("ro/OUT.DAT"), "old\r\n");
  ::chmod(dir.Path("ro").c_str(), 0555);
  const RunResult r = RunVorn({"export", "strbuild", "ro/OUT.DAT"}, cwd);
  ::chmod(dir.Path("ro").c_str(), 0755);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "vorn: error: cannot write 'ro/OUT.DAT': its folder 'ro' is not writable (Permission "
            "denied); vorn writes the new content into a new file beside it, then replaces the "
            "file with that\n");
  EXPECT_EQ(ReadFile(dir.Path("ro/OUT.DAT")), "old\r\n");
}

TEST(WriteFailure, InitInAReadOnlyFolderSaysSoBeforeItLooks) {
  if (::geteuid() == 0) GTEST_SKIP() << "directory permissions do not stop root";
  ScratchDir dir;
  WriteFile(dir.Path("SB.DAT"), BigStrBuild(2, 1));
  ::chmod(dir.Dir().c_str(), 0555);
  const RunResult r = RunVorn({"init"}, dir.Dir().string());
  ::chmod(dir.Dir().c_str(), 0755);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "vorn: error: cannot write vorn.toml: its folder '.' is not writable (Permission "
            "denied); vorn init writes vorn.toml into the folder it looks at\n");
}

// True while some connection holds the write lock of a WAL database. F_GETLK only asks; it takes
// nothing, so the probe cannot disturb the writer (SQLite locks byte 120 of the -shm file).
bool WriterActive(const std::string& db) {
  // The file stays open: closing any descriptor of it would drop every lock this process holds on
  // it, those of a reader connection of its own among them, and the next connection to open the
  // database would then rebuild the shared index under that reader.
  static std::map<std::string, int> files;
  const std::string shm = db + "-shm";
  auto it = files.find(shm);
  if (it == files.end()) {
    const int fd = ::open(shm.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    it = files.emplace(shm, fd).first;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 120;
  lock.l_len = 1;
  return ::fcntl(it->second, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Waits until the import holds the table; false if it ended first.
bool WaitForWriter(Vorn& run, const std::string& db) {
  while (run.Running()) {
    if (WriterActive(db)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

TEST(Concurrency, ASecondImportOfTheTableFailsAtOnceAndTheFirstCompletes) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  const std::string db = dir.Path("vorn.sqlite");
  WriteFile(dir.Path("A.DAT"), BigStrBuild(kManyRecords, 1));
  WriteFile(dir.Path("B.DAT"), BigStrBuild(kManyRecords, 2));
  WriteFile(dir.Path("SMALL.DAT"), BigStrBuild(5, 3));
  ASSERT_EQ(RunVorn({"import", "strbuild", "A.DAT"}, cwd).exit_code, 0);
  // The sync record counts the schema's changes, which every import makes.
  const std::string a = Content(db);
  // Each import binds the table to its own file (--force).
  ASSERT_EQ(RunVorn({"import", "strbuild", "SMALL.DAT", "--force"}, cwd).exit_code, 0);

  Vorn first({"import", "strbuild", "A.DAT", "--force"}, cwd);
  ASSERT_TRUE(WaitForWriter(first, db)) << "the first import ended before it was seen working";
  const RunResult second = RunVorn({"import", "strbuild", "B.DAT", "--force"}, cwd);
  EXPECT_EQ(second.exit_code, 2);
  EXPECT_EQ(second.err,
            "vorn: error: database 'vorn.sqlite' is in use: another connection is writing to it; "
            "try again when it is done\n");
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(first.Wait(), 0) << first.Err();
  EXPECT_EQ(IntegrityCheck(db), "ok");
  EXPECT_TRUE(Content(db) == a) << "the table is not the completed import's";
}

// Count of rows of `table`, or -1 when the database or the table cannot be read.
int Rows(const std::string& db_path, const std::string& table) {
  sqlite3* db = nullptr;
  int n = -1;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_busy_timeout(db, 5000) == SQLITE_OK)
    sqlite3_exec(
        db, ("SELECT count(*) FROM \"" + table + "\"").c_str(),
        [](void* o, int, char** v, char**) {
          *static_cast<int*>(o) = std::atoi(v[0]);
          return 0;
        },
        &n, nullptr);
  sqlite3_close(db);
  return n;
}

// A script that imports a folder in parallel: first imports of different kinds into one database
// that does not exist yet. None removes what another created; each either completes, and its
// table and rows are there afterwards, or fails because the database is in use.
TEST(Concurrency, FirstImportsIntoANewDatabaseAtOnceNeverUndoEachOther) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  struct Import {
    const char* kind;
    const char* file;
  };
  const Import imports[] = {{"strbuild", "SB.DAT"}, {"tech", "TECH.DAT"}, {"unit", "UNIT.DAT"}};
  WriteFile(dir.Path("SB.DAT"), BigStrBuild(3000, 1));
  for (const char* example : {"TECH.DAT", "UNIT.DAT"})
    WriteFile(dir.Path(example), ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/" + example));
  std::vector<int> rows;
  for (const Import& i : imports) {
    ASSERT_EQ(RunVorn({"import", i.kind, i.file, "--db", "alone.sqlite"}, cwd).exit_code, 0);
    rows.push_back(Rows(dir.Path("alone.sqlite"), i.kind));
    ASSERT_GT(rows.back(), 0) << i.kind;
  }

  int completed = 0, in_use = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string db = "round" + std::to_string(round) + ".sqlite";
    std::vector<std::unique_ptr<Vorn>> runs;
    for (const Import& i : imports)
      runs.push_back(std::make_unique<Vorn>(
          std::vector<std::string>{"import", i.kind, i.file, "--db", db}, cwd));
    std::vector<int> codes;
    for (auto& run : runs) codes.push_back(run->Wait());
    for (size_t i = 0; i < runs.size(); ++i) {
      const int code = codes[i];
      if (code == 0) {
        ++completed;
        EXPECT_EQ(Rows(dir.Path(db), imports[i].kind), rows[i]) << imports[i].kind;
      } else {
        ++in_use;
        EXPECT_EQ(code, 2);
        EXPECT_NE(runs[i]->Err().find("is in use"), std::string::npos) << runs[i]->Err();
      }
    }
    EXPECT_EQ(IntegrityCheck(dir.Path(db)), "ok");
    // Nothing is left beside the database but what SQLite keeps there.
    for (const auto& e : fs::directory_iterator(dir.Dir()))
      EXPECT_EQ(e.path().filename().string().find(".vorn-new"), std::string::npos)
          << e.path().filename();
  }
  EXPECT_GT(completed, 0);
  std::printf("%d imports completed, %d found the database in use\n", completed, in_use);
}

// Exports of two tables into one DAT file at the same time: each completes, or finds the file
// replaced by another while it ran and keeps that; the file is whole, and from one that completed.
TEST(Concurrency, ExportsIntoOneFileAtOnceEachLeaveItComplete) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  const std::string a = BigStrBuild(kRecords, 1), b = BigStrBuild(kRecords / 3, 2);
  WriteFile(dir.Path("A.DAT"), a);
  WriteFile(dir.Path("B.DAT"), b);
  ASSERT_EQ(RunVorn({"import", "strbuild", "A.DAT", "--table", "a"}, cwd).exit_code, 0);
  ASSERT_EQ(RunVorn({"import", "strbuild", "B.DAT", "--table", "b"}, cwd).exit_code, 0);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<Vorn>> runs;
    for (int i = 0; i < 4; ++i)
      runs.push_back(std::make_unique<Vorn>(
          // Each overwrites what the other table wrote: forced, or all but the first are refused.
          std::vector<std::string>{"export", "strbuild", "OUT.DAT", "--table", i % 2 ? "b" : "a",
                                   "--force"},
          cwd));
    bool wrote[2] = {false, false};
    for (int i = 0; i < 4; ++i) {
      const int code = runs[static_cast<size_t>(i)]->Wait();
      const std::string err = runs[static_cast<size_t>(i)]->Err();
      if (code == 0) {
        wrote[i % 2] = true;
      } else {
        EXPECT_EQ(code, 2);
        EXPECT_EQ(
            err.rfind("vorn: error: cannot replace OUT.DAT: it changed while vorn exported it", 0),
            0u)
            << err;
      }
    }
    const std::string out = ReadFile(dir.Path("OUT.DAT"));
    EXPECT_TRUE((out == a && wrote[0]) || (out == b && wrote[1]))
        << "a file of " << out.size() << " bytes that no completed export wrote";
    EXPECT_EQ(vorn::test::StagedBeside(dir.Path("OUT.DAT")), std::vector<std::string>{});
  }
}

// Two exports of one project at once: the second waits for the first to put its files in place,
// then finds them in sync and writes them again; neither takes the other's staged files.
TEST(Concurrency, TwoExportsOfOneProjectTakeTurns) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  std::string project;
  for (const char* f : {"A.DAT", "B.DAT", "C.DAT"}) {
    WriteFile(dir.Path(f), BigStrBuild(300, f[0]));
    project += "[[file]]\npath = \"" + std::string(f) + "\"\nkind = \"strbuild\"\ntable = \"" +
               std::string(1, f[0]) + "\"\n\n";
  }
  WriteFile(dir.Path("vorn.toml"), project);
  ASSERT_EQ(RunVorn({"import"}, cwd).exit_code, 0);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    vorn::test::Sql(dir.Path("vorn.sqlite"),
                    "UPDATE c SET Stat4 = " + std::to_string(500 + round) + " WHERE ID = 2");
    // The first one pauses before each replacement, while it holds the folder.
    Vorn first({"export", "-q"}, cwd, 0, {"VORN_TEST_REPLACE_HOOK=pause:100"});
    while (!fs::exists(dir.Path(".vorn-lock")) && first.Running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const RunResult second = RunVorn({"export", "-q"}, cwd);
    EXPECT_EQ(first.Wait(), 0) << first.Err();
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_NE(ReadFile(dir.Path("C.DAT")).find(std::to_string(500 + round)), std::string::npos);
    EXPECT_EQ(RunVorn({"status"}, cwd).exit_code, 0);
  }
}

// Every run closes its connection, and a closing connection holds the database for a moment while
// it tidies the write-ahead log; exports beside it wait that moment out instead of failing.
TEST(Concurrency, ExportsBesideShortRunsNeverFindTheDatabaseLocked) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  WriteFile(dir.Path("SB.DAT"), BigStrBuild(20, 1));
  ASSERT_EQ(RunVorn({"import", "strbuild", "SB.DAT"}, cwd).exit_code, 0);
  for (int round = 0; round < 15; ++round) {
    std::vector<std::unique_ptr<Vorn>> quick, exports;
    for (int i = 0; i < 5; ++i)
      quick.push_back(std::make_unique<Vorn>(
          std::vector<std::string>{"export", "strbuild", "X.DAT", "--table", "nosuch"}, cwd));
    for (const char* out : {"A.DAT", "B.DAT"})
      exports.push_back(
          std::make_unique<Vorn>(std::vector<std::string>{"export", "strbuild", out}, cwd));
    for (auto& run : quick) {
      EXPECT_EQ(run->Wait(), 2);
      EXPECT_NE(run->Err().find("has no table \"nosuch\""), std::string::npos) << run->Err();
    }
    for (auto& run : exports) EXPECT_EQ(run->Wait(), 0) << run->Err();
  }
}

// Rows and a sum over one column, read in one statement: a consistent view of the table.
std::string Look(sqlite3* db) {
  std::string out;
  sqlite3_exec(
      db, "SELECT count(*) || '/' || total(Stat1) FROM strbuild",
      [](void* o, int, char** v, char**) {
        *static_cast<std::string*>(o) = v[0] != nullptr ? v[0] : "NULL";
        return 0;
      },
      &out, nullptr);
  return out;
}

TEST(Concurrency, AReaderDuringAnImportSeesTheOldOrTheNewTable) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  const std::string db_path = dir.Path("vorn.sqlite");
  WriteFile(dir.Path("OLD.DAT"), BigStrBuild(50, 1));
  WriteFile(dir.Path("NEW.DAT"), BigStrBuild(kManyRecords, 2));
  ASSERT_EQ(RunVorn({"import", "strbuild", "OLD.DAT"}, cwd).exit_code, 0);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // As any reader beside a writer would: the moment the writer tidies its log, a read waits.
  sqlite3_busy_timeout(db, 5000);
  const std::string old = Look(db);
  ASSERT_EQ(old, "50/50.0");
  const std::string fresh =
      std::to_string(kManyRecords) + "/" + std::to_string(2 * kManyRecords) + ".0";

  Vorn run({"import", "strbuild", "NEW.DAT", "--force"}, cwd);
  int looks = 0, during = 0;
  bool writing = false;
  while (run.Running()) {
    writing = writing || WriterActive(db_path);
    const std::string seen = Look(db);
    EXPECT_TRUE(seen == old || seen == fresh) << seen;
    ++looks;
    if (writing && WriterActive(db_path)) ++during;
  }
  EXPECT_EQ(run.Wait(), 0) << run.Err();
  EXPECT_EQ(Look(db), fresh);
  sqlite3_close(db);
  // Some of the reads happened while the import held the table.
  EXPECT_GT(during, 0) << looks << " reads in all";
}

// An editor saving the file as editors do: the new content into a file of its own, renamed over
// the old one.
void EditorSave(const std::string& path, const std::string& content) {
  WriteFile(path + ".editor~", content);
  fs::rename(path + ".editor~", path);
}

// The state `vorn status` gives, or its error.
std::string StateOf(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> a = {"status"};
  a.insert(a.end(), args.begin(), args.end());
  const RunResult r = RunVorn(a, cwd);
  return r.out.empty() ? r.err : r.out.substr(0, r.out.find_last_not_of(' ', 14) + 1);
}

// An editor saves the bound file at a random moment of an export, of one file or of a project:
// whatever the moment, the file ends up with the editor's content, and it is never "in sync"
// with a table that does not hold it.
TEST(Stress, AnEditorsSaveDuringAnExportIsNeverLost) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  const std::string a = BigStrBuild(1500, 1), b = BigStrBuild(1500, 2);
  WriteFile(dir.Path("A.DAT"), a);
  WriteFile(dir.Path("B.DAT"), b);
  WriteFile(dir.Path("vorn.toml"),
            "[[file]]\npath = \"A.DAT\"\nkind = \"strbuild\"\ntable = \"a\"\n\n"
            "[[file]]\npath = \"B.DAT\"\nkind = \"strbuild\"\ntable = \"b\"\n");
  ASSERT_EQ(RunVorn({"import"}, cwd).exit_code, 0);
  std::mt19937 random(20261224);
  for (const bool project : {false, true}) {
    const std::vector<std::string> export_args =
        project ? std::vector<std::string>{"export", "-q"}
                : std::vector<std::string>{"export", "strbuild", "B.DAT", "--table", "b"};
    const auto full = TimeOf(export_args, cwd);
    int kept_by_refusal = 0, kept_at_replace = 0;
    for (int round = project ? 100 : 0; round < (project ? 106 : 10); ++round) {
      SCOPED_TRACE(std::string(project ? "project" : "one file") + ", round " +
                   std::to_string(round));
      // The table changes each round, so that each export writes new content.
      vorn::test::Sql(dir.Path("vorn.sqlite"),
                      "UPDATE b SET Stat1 = " + std::to_string(100 + round) + " WHERE ID = 1");
      const auto moment = std::chrono::microseconds(
          std::uniform_int_distribution<std::int64_t>(0, full.count() * 11 / 10)(random));
      Vorn run(export_args, cwd);
      std::this_thread::sleep_for(moment);
      // An edit of its own each round, so that it differs from every file before it.
      std::string edited = b;
      edited.replace(edited.find("S0000007"), 8, "Edit" + std::to_string(1000 + round));
      EditorSave(dir.Path("B.DAT"), edited);
      const int code = run.Wait();
      EXPECT_TRUE(code == 0 || code == 2) << run.Err();
      if (code == 2) {
        ++kept_by_refusal;
        if (run.Err().find("changed while vorn exported it") != std::string::npos)
          ++kept_at_replace;
        EXPECT_NE(run.Err().find("B.DAT"), std::string::npos) << run.Err();
      }
      EXPECT_TRUE(ReadFile(dir.Path("B.DAT")) == edited) << "the editor's save was lost";
      EXPECT_NE(StateOf({"strbuild", "B.DAT", "--table", "b"}, cwd), "in sync");
      EXPECT_EQ(vorn::test::StagedBeside(dir.Path("B.DAT")), std::vector<std::string>{});
      // The table takes the editor's file, in sync for the next round.
      ASSERT_EQ(RunVorn({"import", "strbuild", "B.DAT", "--table", "b", "--force"}, cwd).exit_code,
                0);
    }
    // Most saves land while the export runs, where only its refusal keeps them; those after its
    // first look at the file, only the compare-and-swap.
    std::printf("%s: %d of the saves were kept by the export's refusal, %d at the replace\n",
                project ? "project" : "one file", kept_by_refusal, kept_at_replace);
  }
}

// Two projects over one folder whose vorn.toml name two databases, exported at once: each file
// holds one database's data, and no database takes a file that holds the other's data as in sync
// with it.
TEST(Stress, TwoDatabasesExportingOneFolderAtOnceNeverTakeTheOthersFiles) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  const std::string a = BigStrBuild(500, 1), b = BigStrBuild(500, 2);
  for (const char* db : {"one", "two"})
    WriteFile(dir.Path(std::string(db) + ".toml"),
              "database = \"" + std::string(db) +
                  ".sqlite\"\n\n[[file]]\npath = \"A.DAT\"\nkind = \"strbuild\"\ntable = "
                  "\"a\"\n\n[[file]]\npath = \"B.DAT\"\nkind = \"strbuild\"\ntable = \"b\"\n");
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriteFile(dir.Path("A.DAT"), a);
    WriteFile(dir.Path("B.DAT"), b);
    for (const char* db : {"one", "two"}) {
      const std::string project = std::string(db) + ".toml";
      ASSERT_EQ(RunVorn({"import", "--project", project, "--force"}, cwd).exit_code, 0);
      // Each database's own mark in both tables.
      const std::string mark = db == std::string("one") ? "'MarkOne1'" : "'MarkTwo2'";
      vorn::test::Sql(dir.Path(std::string(db) + ".sqlite"),
                      "UPDATE a SET Name = " + mark + " WHERE ID = 0; UPDATE b SET Name = " + mark +
                          " WHERE ID = 0");
    }
    Vorn one({"export", "-q", "--project", "one.toml"}, cwd);
    Vorn two({"export", "-q", "--project", "two.toml"}, cwd);
    const int codes[] = {one.Wait(), two.Wait()};
    EXPECT_TRUE(codes[0] == 0 || codes[1] == 0) << one.Err() << two.Err();
    for (const char* file : {"A.DAT", "B.DAT"}) {
      const std::string bytes = ReadFile(dir.Path(file));
      const bool has_one = bytes.find("MarkOne1") != std::string::npos;
      const bool has_two = bytes.find("MarkTwo2") != std::string::npos;
      EXPECT_FALSE(has_one && has_two) << file << " mixes both databases";
      for (const char* db : {"one", "two"}) {
        const bool own = db == std::string("one") ? has_one : has_two;
        const std::string state = StateOf({file, "--project", std::string(db) + ".toml"}, cwd);
        if (own) {
          EXPECT_EQ(state, "in sync") << file;
        } else {
          EXPECT_NE(state, "in sync") << file << " holds the other database's data";
        }
      }
    }
  }
}

// A kill in the rename phase of a project export, after any number of its files are in place:
// every file holds its old or its new content, whole; none of vorn's own files is refused
// afterwards, and those in place are in sync.
TEST(Stress, AKillInTheRenamePhaseLeavesNoRefusalBehind) {
  ScratchDir dir;
  const std::string cwd = dir.Dir().string();
  const char* files[] = {"A.DAT", "B.DAT", "C.DAT"};
  std::string project;
  for (const char* f : files) {
    WriteFile(dir.Path(f), BigStrBuild(200, f[0]));
    project += "[[file]]\npath = \"" + std::string(f) + "\"\nkind = \"strbuild\"\ntable = \"" +
               std::string(1, f[0]) + "\"\n\n";
  }
  WriteFile(dir.Path("vorn.toml"), project);
  for (int round = 0; round < 4; ++round) {
    const int placed = round;  // files in place when the run is killed: 0 to all 3
    SCOPED_TRACE("killed with " + std::to_string(placed) + " files in place");
    for (const char* f : files) WriteFile(dir.Path(f), BigStrBuild(200, f[0]));
    ASSERT_EQ(RunVorn({"import", "--force"}, cwd).exit_code, 0);
    std::map<std::string, std::string> old, fresh;
    for (const char* f : files) {
      old[f] = ReadFile(dir.Path(f));
      vorn::test::Sql(dir.Path("vorn.sqlite"),
                      "UPDATE \"" + std::string(1, f[0]) +
                          "\" SET Stat3 = " + std::to_string(1000 + round) + " WHERE ID = 5");
    }
    {
      Vorn run({"export", "-q"}, cwd, 0, {"VORN_TEST_REPLACE_HOOK=kill:" + std::to_string(placed)});
      EXPECT_EQ(run.Wait(), 128 + SIGKILL) << run.Err();
    }
    for (int i = 0; i < 3; ++i) {
      const std::string f = files[i];
      const std::string now = ReadFile(dir.Path(f));
      if (i < placed) {
        EXPECT_NE(now, old[f]) << f << " should be in place";
        EXPECT_EQ(StateOf({f}, cwd), "in sync") << f;
        EXPECT_EQ(RunVorn({"diff", f}, cwd).out, "") << f;
      } else {
        EXPECT_EQ(now, old[f]) << f;
        EXPECT_EQ(StateOf({f}, cwd), "table changed") << f;
      }
    }
    const RunResult again = RunVorn({"export", "-q"}, cwd);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(RunVorn({"status"}, cwd).exit_code, 0);
  }
}

// Ctrl+C or a termination request while an export has its files staged: the staged files and
// the folder's lock go before the process ends, by that signal, and every file keeps its content.
TEST(Interrupted, AnExportRemovesWhatItStagedBeforeItEnds) {
  struct Case {
    const char* name;
    int signal;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"SIGINT, project", SIGINT, {"export"}},
      {"SIGTERM, one file", SIGTERM, {"export", "strbuild", "A.DAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string cwd = dir.Dir().string();
    WriteFile(dir.Path("A.DAT"), BigStrBuild(20000, 1));
    WriteFile(dir.Path("B.DAT"), BigStrBuild(20000, 2));
    WriteFile(dir.Path("vorn.toml"),
              "[[file]]\npath = \"A.DAT\"\nkind = \"strbuild\"\n"
              "[[file]]\npath = \"B.DAT\"\nkind = \"strbuild\"\ntable = \"b\"\n");
    ASSERT_EQ(RunVorn({"import"}, cwd).exit_code, 0);
    vorn::test::Sql(dir.Path("vorn.sqlite"),
                    "UPDATE strbuild SET Stat3 = 9; UPDATE b SET Stat3 = 9");
    const std::string a = ReadFile(dir.Path("A.DAT")), b = ReadFile(dir.Path("B.DAT"));
    Vorn run(c.args, cwd, 0, {"VORN_TEST_REPLACE_HOOK=staged:20000"});
    const size_t staged = c.args.size() == 1 ? 2 : 1;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (vorn::test::StagedBeside(dir.Path("A.DAT")).size() +
                   vorn::test::StagedBeside(dir.Path("B.DAT")).size() <
               staged &&
           run.Running() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(run.Running()) << run.Err();
    run.Send(c.signal);
    EXPECT_EQ(run.Wait(), 128 + c.signal) << run.Err();
    EXPECT_TRUE(vorn::test::StagedBeside(dir.Path("A.DAT")).empty());
    EXPECT_TRUE(vorn::test::StagedBeside(dir.Path("B.DAT")).empty());
    EXPECT_FALSE(fs::exists(dir.Path(".vorn-lock")));
    EXPECT_TRUE(ReadFile(dir.Path("A.DAT")) == a);
    EXPECT_TRUE(ReadFile(dir.Path("B.DAT")) == b);
  }
}

}  // namespace
