#include "host/export_commit.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "host/content_hash.h"
#include "host/errors.h"
#include "host/sync_record.h"
#include "platform/db/transaction.h"
#include "platform/exceptions.h"
#include "platform/interrupt_cleanup.h"
#include "platform/os/file.h"
#include "platform/os/path.h"
#include "platform/os/process.h"

namespace vorn::host {

namespace {

// For tests: VORN_TEST_REPLACE_HOOK "staged:MS" pauses once the finished files are staged, before
// any is put in place, so that a test can interrupt the run at that moment.
void PauseForTest() {
  const std::optional<std::string> hook = os::GetEnv("VORN_TEST_REPLACE_HOOK");
  if (hook && hook->starts_with("staged:"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hook->c_str() + 7)));
}

// Whether vorn may write the database: neither the file, its folder (where the journal or log
// goes) nor the medium is read-only.
bool MayWrite(const std::string& db_path) {
  if (os::OnReadOnlyMedia(db_path)) return false;
  return os::IsWritableFile(db_path) && os::IsWritableFolder(os::FolderOf(db_path));
}

// Runs `body` in a write transaction of `db` (the export's own connection, or one opened on first
// use) that waits out other writers for its busy timeout, and seals the records it kept. False,
// with the reason, when it could not.
bool InWriteTransaction(std::unique_ptr<TDatabase>& db, const std::string& db_path,
                        const std::function<void(TDatabase&)>& body, std::string& why) {
  try {
    if (!db) db = OpenDatabase(db_path, TOpenMode::kReadWrite);
    Transaction write(*db, TTransactionKind::kWaitingWriter);
    const std::int64_t start = SchemaVersion(*db);
    body(*db);
    SealSyncRecords(*db, start);
    write.Commit();
    return true;
  } catch (const Exception& e) {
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

// The stamp of the file at `target` when it holds the very bytes of `staged` and is still the
// file `expected` describes; nullopt otherwise (then it is replaced as any other).
std::optional<FileStamp> HoldsAlready(const std::string& staged, const std::string& target,
                                      const FileStamp& expected) {
  const std::optional<FileStamp> before = SettledStat(target);
  if (!before || before->inode != expected.inode || before->size != expected.size ||
      before->mtime_ns != expected.mtime_ns)
    return std::nullopt;
  const std::optional<FileStamp> mine = StatFile(staged);
  if (!mine || mine->size != before->size) return std::nullopt;
  try {
    os::File a = os::File::Open(staged, os::File::Access::kRead);
    os::File b = os::File::Open(target, os::File::Access::kRead);
    // Pieces that stay in the cache while they are compared, left uninitialised: they are read
    // into.
    const size_t piece = os::PieceSize(b, 256 << 10);
    const auto x = std::make_unique_for_overwrite<char[]>(piece);
    const auto y = std::make_unique_for_overwrite<char[]>(piece);
    for (;;) {
      const size_t n = os::ReadFull(a, x.get(), piece), m = os::ReadFull(b, y.get(), piece);
      if (n != m || std::memcmp(x.get(), y.get(), n) != 0) return std::nullopt;
      if (n < piece) break;
    }
  } catch (const os::EOsError&) {
    return std::nullopt;
  }
  const std::optional<FileStamp> after = SettledStat(target);
  if (!after || !(*after == *before)) return std::nullopt;
  return after;
}

// Keeps the target's content as a version, in a savepoint of the caller's transaction, so that a
// file the history cannot take (a read error, a database full) costs only its version.
std::optional<std::int64_t> KeepInHistory(TDatabase& db, const StagedExport& f,
                                          const std::string& kept_path, std::int64_t now,
                                          std::string& failure) {
  try {
    Transaction version(db, TTransactionKind::kImmediate);  // a savepoint inside the caller's
    const std::optional<std::int64_t> id =
        KeepVersion(db, kept_path, f.target, f.expected.stamp, f.cause, now, f.packed.get());
    version.Commit();
    return id;
  } catch (const Exception& e) {
    failure = e.what();
    return std::nullopt;
  }
}

}  // namespace

std::unique_ptr<TDatabase> OpenForExport(const std::string& db_path) {
  if (MayWrite(db_path)) {
    try {
      // Opened without waiting for another connection that holds the database (the export's
      // read transaction waits for it), so that a failure here is one of the open itself.
      std::unique_ptr<TDatabase> db =
          OpenDatabase(db_path, TOpenMode::kReadWrite, {.shown = "", .busy_timeout_ms = 0});
      db->SetBusyTimeout(kWaitForOthersMs);
      return db;
    } catch (const EDatabaseError&) {
      // The read-only connection says why it cannot open the database, or reads it after all.
    }
  }
  return OpenDatabase(db_path, TOpenMode::kReadOnly);
}

void CommitExports(const std::string& db_path, std::vector<StagedExport>& files,
                   const std::function<void(const std::string&)>& note,
                   std::unique_ptr<TDatabase> open) {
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
  // A target that holds the new bytes already keeps its times: the game, a patcher or make see
  // no change where there is none.
  for (size_t i = 0; i < files.size(); ++i) {
    StagedExport& f = files[i];
    if (!f.expected.exists) continue;
    const std::optional<FileStamp> now = HoldsAlready(f.staged.Path(), f.target, f.expected.stamp);
    if (!now) continue;
    f.unchanged = true;
    states[i].stamp = *now;
    const StagedFile gone = std::move(f.staged);
  }
  // The old content of each existing target that is replaced goes into the history.
  std::vector<size_t> replacing;
  std::vector<std::string> kept_paths(files.size());
  std::vector<std::optional<std::int64_t>> versions(files.size());
  std::string history_names;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].unchanged || !files[i].expected.exists) continue;
    kept_paths[i] = KeptPath(db_path, files[i].target);
    replacing.push_back(i);
    if (files[i].keep_history > 0)
      history_names += (history_names.empty() ? "" : ", ") + files[i].dat;
  }
  const std::string records =
      kept.size() == 1 ? "the sync record of " + names : "the sync records of " + names;
  const std::string left =
      kept.size() == 1 ? "it was left as it was" : "they were left as they were";
  bool keeping = !kept.empty();
  bool writing = keeping || !replacing.empty();
  // One note for what a database that cannot be written leaves unkept; `why` is empty when it
  // may not be written at all.
  auto unkept = [&](const std::string& why) {
    const bool one = kept.size() == 1;
    std::string text = "database '" + db_path + "' ";
    if (keeping && why.empty())
      text += "may not be written, so " + records +
              (one ? " was left as it was" : " were left as they were");
    else if (keeping)
      text += "could not keep " + records + " (" + why + "); " + left;
    else
      text += why.empty() ? "may not be written" : "could not be written (" + why + ")";
    if (!history_names.empty())
      text += std::string(keeping ? ", and " : ", so ") + "what " + history_names +
              " held before is not kept for vorn restore";
    if (keeping || !history_names.empty()) note(text);
  };
  // A file that must not be replaced without its old content kept (a restore's target, whose
  // content may be work no table holds) is refused instead.
  const bool must_keep = std::any_of(replacing.begin(), replacing.end(), [&](size_t i) {
    return files[i].must_keep && files[i].keep_history > 0;
  });
  auto refuse = [&](const std::string& why) {
    std::string names;
    for (size_t i : replacing)
      if (files[i].must_keep) names += (names.empty() ? "" : ", ") + files[i].dat;
    return HostError(ErrorClass::kRefused,
                     "database '" + db_path + "' cannot keep what " + names + " holds now (" + why +
                         "), and writing over it would lose that; nothing was changed",
                     {.reason = why});
  };
  if (writing && !MayWrite(db_path)) {
    if (must_keep) throw refuse("it may not be written");
    unkept("");
    keeping = writing = false;
  }
  std::string why;
  std::vector<std::string> history_failures(files.size());
  const std::int64_t now = NowNs();
  // One connection for the note and the record, opened once. Files that all hold their text
  // already need no note, nor a transaction for it.
  const bool noting =
      std::any_of(kept.begin(), kept.end(), [&](size_t i) { return !files[i].unchanged; }) ||
      std::any_of(replacing.begin(), replacing.end(),
                  [&](size_t i) { return files[i].keep_history > 0; });
  std::unique_ptr<TDatabase> writer;
  if (open && !open->ReadOnly && !open->InTransaction()) writer = std::move(open);
  if (writing && noting &&
      !InWriteTransaction(
          writer, db_path,
          [&](TDatabase& db) {
            for (size_t i : kept)
              if (!files[i].unchanged)
                NoteExport(db, files[i].table, *files[i].snapshot, states[i]);
            for (size_t i : replacing) {
              if (files[i].keep_history <= 0) continue;
              versions[i] = KeepInHistory(db, files[i], kept_paths[i], now, history_failures[i]);
              if (files[i].must_keep && !history_failures[i].empty())
                throw HostError(history_failures[i]);
            }
          },
          why)) {
    if (must_keep) throw refuse(why);
    unkept(why);
    keeping = writing = false;
  }
  for (size_t i = 0; i < files.size(); ++i)
    if (!history_failures[i].empty())
      note("what " + files[i].dat + " held before is not kept for vorn restore (" +
           history_failures[i] + ")");

  PauseForTest();
  // From here the files are put in place and recorded: an interruption waits for the end.
  const TInterruptHold hold;
  std::vector<Replacement> replacements;
  std::vector<size_t> index_of;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].unchanged) continue;
    replacements.push_back(
        {files[i].staged.Take(), files[i].target, files[i].dat, files[i].expected});
    index_of.push_back(i);
  }
  std::vector<bool> replaced(files.size(), false);
  auto finish = [&] {
    for (size_t i : replacing) files[i].kept = replaced[i] && versions[i].has_value();
    if (!writing) return;
    const bool done = InWriteTransaction(
        writer, db_path,
        [&](TDatabase& db) {
          for (size_t i : kept) {
            if (!replaced[i] && !files[i].unchanged) {
              DropExportNote(db, files[i].table);
              continue;
            }
            if (!files[i].unchanged)
              states[i].stamp = StampOfOurs(files[i].target, states[i].stamp.inode);
            RecordExport(db, db_path, files[i].table, files[i].dat, *files[i].snapshot, states[i]);
          }
          for (size_t i : replacing) {
            if (replaced[i])
              PruneVersions(db, kept_paths[i], files[i].keep_history);
            else if (versions[i])
              DropVersion(db, *versions[i]);
          }
        },
        why);
    // The note taken before the replacement still names what the files hold; without one, the
    // records were left as they were.
    if (!done && keeping && noting)
      note("database '" + db_path + "' could not keep " + records + " (" + why + ")");
    else if (!done && keeping)
      unkept(why);
  };
  try {
    ReplaceAll(replacements, [&](size_t i) { replaced[index_of[i]] = true; });
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace vorn::host
