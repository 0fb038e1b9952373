#include "host/export_commit.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "host/content_hash.h"
#include "platform/exceptions.h"

namespace vorn::host {

namespace {

// Whether vorn may write the database: neither the file, its folder (where the journal or log
// goes) nor the medium is read-only.
bool MayWrite(const std::string& db_path) {
  struct statvfs fs;
  if (::statvfs(db_path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) return false;
  const std::string folder = std::filesystem::path(db_path).parent_path().string();
  return ::access(db_path.c_str(), W_OK) == 0 &&
         ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
}

// Runs `body` in a write transaction of `db`, a connection of the commit's own (opened on first
// use) that waits out other writers for its busy timeout, and seals the records it kept. False,
// with the reason, when it could not.
bool InWriteTransaction(TDatabase& db, const std::string& db_path,
                        const std::function<void(TDatabase&)>& body, std::string& why) {
  db.DatabaseName = db_path;
  db.CreateIfMissing = false;
  db.BusyTimeout = 5000;
  try {
    db.Open();
    // BEGIN IMMEDIATE as SQL waits for the busy timeout, where Transaction would not.
    db.Execute("BEGIN IMMEDIATE");
    const std::int64_t start = SchemaVersion(db);
    body(db);
    SealSyncRecords(db, start);
    db.Commit();
    return true;
  } catch (const Exception& e) {
    db.Rollback();
    why = e.what();
    return false;
  }
}

// The stamp of the file now at `target`, when it is the one this run put there (inode `mine`);
// otherwise one that is never trusted, so that its content decides.
FileStamp StampOfOurs(const std::string& target, std::int64_t mine) {
  const std::optional<FileStamp> now = StampOrContent(target);
  if (now && now->inode == mine) return *now;
  FileStamp untrusted;
  untrusted.mtime_ns = -1;
  return untrusted;
}

}  // namespace

void CommitExports(const std::string& db_path, std::vector<StagedExport>& files,
                   const std::function<void(const std::string&)>& note) {
  std::vector<size_t> kept;
  std::vector<FileState> states(files.size());
  std::string names;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].snapshot) continue;
    const FileHashes hashes = HashFileAndLines(files[i].staged.Path());
    states[i].hash = hashes.bytes;
    states[i].lines = hashes.lines;
    const std::optional<FileStamp> staged = StatFile(files[i].staged.Path());
    states[i].stamp.inode = staged ? staged->inode : -1;
    names += (names.empty() ? "" : ", ") + files[i].dat;
    kept.push_back(i);
  }
  const std::string records =
      kept.size() == 1 ? "the sync record of " + names : "the sync records of " + names;
  const std::string left =
      kept.size() == 1 ? "it was left as it was" : "they were left as they were";
  bool keeping = !kept.empty();
  if (keeping && !MayWrite(db_path)) {
    note("database '" + db_path + "' may not be written, so " + records + " " +
         (kept.size() == 1 ? "was" : "were") + " left as " +
         (kept.size() == 1 ? "it was" : "they were"));
    keeping = false;
  }
  std::string why;
  // One connection for the note and the record, opened once.
  TDatabase writer;
  if (keeping && !InWriteTransaction(
                     writer, db_path,
                     [&](TDatabase& db) {
                       for (size_t i : kept)
                         NoteExport(db, files[i].table, *files[i].snapshot, states[i]);
                     },
                     why)) {
    note("database '" + db_path + "' could not keep " + records + " (" + why + "); " + left);
    keeping = false;
  }

  std::vector<Replacement> replacements;
  for (StagedExport& f : files)
    replacements.push_back({f.staged.Take(), f.target, f.dat, f.expected});
  std::vector<bool> replaced(files.size(), false);
  auto finish = [&] {
    if (!keeping) return;
    const bool done = InWriteTransaction(
        writer, db_path,
        [&](TDatabase& db) {
          for (size_t i : kept) {
            if (!replaced[i]) {
              DropExportNote(db, files[i].table);
              continue;
            }
            states[i].stamp = StampOfOurs(files[i].target, states[i].stamp.inode);
            RecordExport(db, db_path, files[i].table, files[i].dat, *files[i].snapshot, states[i]);
          }
        },
        why);
    // The note taken before the replacement still names what the files hold.
    if (!done) note("database '" + db_path + "' could not keep " + records + " (" + why + ")");
  };
  try {
    ReplaceAll(replacements, [&](size_t i) { replaced[i] = true; });
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace vorn::host
