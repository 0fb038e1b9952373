#include "host/database_file.h"

#include <memory>

#include "host/phase_timings.h"
#include "host/sync_record.h"
#include "platform/db/transaction.h"
#include "platform/exceptions.h"
#include "platform/interrupt_cleanup.h"
#include "platform/os/error.h"
#include "platform/os/file.h"

namespace vorn::host {

namespace {

// A first import builds the database under a name of its own beside the target and gives it the
// target's name only once it is complete, and only while no other run has created the target: a
// failure removes only what this run made, and two first imports never remove each other's work.
class NewDatabaseFile {
 public:
  explicit NewDatabaseFile(const std::string& target) : target_(target) {
    try {
      os::File file = os::File::CreateBeside(target, "new");
      path_ = file.Path();
      file.Close();
      // An interrupted import leaves no half-built database beside the target.
      for (const char* suffix : kSuffixes) RemoveOnInterrupt(path_ + suffix);
    } catch (const os::EOsError& e) {
      throw EInOutError("cannot create database '" + target + "': " + e.Reason());
    }
  }
  ~NewDatabaseFile() { Remove(); }
  NewDatabaseFile(const NewDatabaseFile&) = delete;
  NewDatabaseFile& operator=(const NewDatabaseFile&) = delete;

  const std::string& Path() const { return path_; }
  // Gives the complete, closed file the target's name; false when the target exists by now.
  bool Publish() {
    bool published = false;
    try {
      published = os::RenameNoReplace(path_, target_);
      if (published) os::SyncFolderOf(target_);
    } catch (const os::EOsError& e) {
      throw EInOutError("cannot create database '" + target_ + "': " + e.Reason());
    }
    Remove();
    return published;
  }

 private:
  void Remove() {
    if (path_.empty()) return;
    for (const char* suffix : kSuffixes) {
      os::RemoveFile(path_ + suffix);
      ForgetOnInterrupt(path_ + suffix);
    }
    path_.clear();
  }
  // The database file and those SQLite keeps beside it.
  static constexpr const char* kSuffixes[] = {"", "-wal", "-shm", "-journal"};
  std::string target_, path_;
};

// One run of `body` in an exclusive transaction on the database file `file`, named `shown` in
// messages; `fresh` for a file this run has just made.
bool WriteInto(const std::string& file, const std::string& shown, bool fresh,
               const std::function<bool(TDatabase&)>& body) {
  // A second import does not wait: it is told at once that the database is in use.
  std::unique_ptr<TDatabase> db = OpenDatabase(file, TOpenMode::kCreate, {shown, 0});
  bool done = false;
  try {
    // Nobody reads a file this run has just made before it has its name: its content goes to the
    // disk once, when it is complete, instead of at every step. A failure removes the whole file,
    // so what rolls back a step is kept in memory rather than in a journal file made and removed.
    if (fresh) db->Execute("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY");
    {
      Transaction write(*db, TTransactionKind::kExclusive);
      const std::int64_t schema = SchemaVersion(*db);
      done = body(*db);
      if (done) {
        SealSyncRecords(*db, schema);
        const PhaseTimer timer("commit");
        write.Commit();
      }
    }
    // The log is switched on once the content is in the file itself, so that the file is whole
    // when it gets its name.
    if (done && fresh) db->Execute("PRAGMA journal_mode=WAL");
    db.reset();
    if (done && fresh) {
      try {
        os::File::Open(file, os::File::Access::kWriteInPlace).Sync();
      } catch (const os::EOsError& e) {
        throw EInOutError("cannot write database '" + shown + "': " + e.Reason());
      }
    }
  } catch (...) {
    db.reset();  // rolls back what is still open, before a new file goes
    throw;
  }
  return done;
}

}  // namespace

bool WriteDatabase(const std::string& path, const std::function<bool(TDatabase&)>& body) {
  if (!os::FactsOf(path)) {
    NewDatabaseFile fresh(path);
    const bool done = WriteInto(fresh.Path(), path, true, body);
    if (!done || fresh.Publish()) return done;
    // Another run created the database meanwhile: the import goes into it as into any other.
  }
  return WriteInto(path, path, false, body);
}

}  // namespace vorn::host
