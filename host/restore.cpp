/*
 * Lists the earlier contents of files that a database keeps and writes a chosen one back. History
 * and Restore both open the database through OpenToRead and do their reading inside a read
 * transaction. Restore then closes that connection and hands the staged text to CommitExports,
 * whose results it copies into the outcome.
 */
#include "host/restore.h"

#include "host/errors.h"
#include "host/export_commit.h"
#include "host/export_target.h"
#include "host/sync_record.h"
#include "platform/db/database.h"
#include "platform/os/file.h"
#include "platform/os/path.h"
#include "platform/text_file.h"

namespace vorn::host {

namespace {

// A read-only look at the database, which must exist.
void OpenToRead(TDatabase& db, const std::string& db_path) {
  if (!os::FactsOf(db_path))
    throw HostError("database '" + db_path +
                    "' does not exist; it keeps the earlier versions "
                    "of the files that exports replaced");
  db.DatabaseName = db_path;
  db.CreateIfMissing = false;
  db.ReadOnly = true;
  db.BusyTimeout = 5000;
  db.Open();
}

std::optional<std::string> BoundTable(TDatabase& db, const std::string& kept_path) {
  // Preparing a SELECT on a table that is not there fails, so a database without one counts as
  // having no binding.
  if (!db.TableExists(kSyncTable)) return std::nullopt;
  Statement stmt = db.Prepare("SELECT table_name FROM " + QuoteIdentifier(kSyncTable) +
                              " WHERE dat_path = ?1 LIMIT 1");
  stmt.BindText(1, kept_path);
  if (!stmt.Step()) return std::nullopt;
  return stmt.ColumnText(0);
}

}  // namespace

std::vector<HistoryVersion> History(const std::string& db_path,
                                    const std::optional<std::string>& dat) {
  TDatabase db;
  OpenToRead(db, db_path);
  const Transaction read(db, TTransactionKind::kRead);
  // KeptPath turns the given path into the form used in the database before it is compared.
  return ListVersions(db, dat ? std::optional<std::string>(KeptPath(db_path, *dat)) : std::nullopt);
}

RestoreOutcome Restore(const RestoreRequest& r,
                       const std::function<void(const std::string&)>& note) {
  RestoreOutcome outcome;
  const std::string kept_path = KeptPath(r.db_path, r.dat);
  CheckExportTarget(r.dat, r.db_path);
  // A path with nothing at it passes this check, so a deleted file can be brought back; a folder
  // is refused.
  if (const std::optional<os::FileFacts> facts = os::FactsOf(r.dat);
      facts && facts->kind != os::FileKind::kRegular)
    throw HostError("cannot restore " + r.dat + ": it is no regular file");
  // Held until the function returns, so that it spans both the look at the target and its
  // replacement.
  const ExportLock lock(os::FolderOf(r.dat));
  TDatabase db;
  OpenToRead(db, r.db_path);
  // These two outlive the read transaction below, because the commit needs them after the
  // connection is closed.
  std::optional<THeldText> held;
  TargetState before;
  {
    const Transaction read(db, TTransactionKind::kRead);
    const std::vector<HistoryVersion> versions = ListVersions(db, kept_path);
    if (versions.empty())
      throw HostError("database '" + r.db_path + "' keeps no earlier version of " + r.dat +
                      "; an export keeps what a file held each time it replaces it (`vorn "
                      "history` lists the files it keeps)");
    // Versions count from 1 while the vector counts from 0: with three kept, 1 to 3 pass, and
    // version 3 is versions[2].
    if (r.version < 1 || r.version > static_cast<int>(versions.size()))
      throw HostError("there is no version " + std::to_string(r.version) + " of " + r.dat +
                      "; database '" + r.db_path + "' keeps " +
                      (versions.size() == 1 ? "version 1"
                                            : "versions 1 to " + std::to_string(versions.size())) +
                      " (`vorn history " + r.dat + "` lists them)");
    outcome.restored = versions[static_cast<size_t>(r.version - 1)];
    outcome.table = BoundTable(db, kept_path);
    // What the file must still be when it is replaced, seen before it is written beside.
    before = ObserveTarget(r.dat);
    held.emplace(r.dat);
    TTextWriter out;
    out.Rewrite(r.dat);
    // The pieces go straight to the writer, so the text is not gathered in a string here. The
    // writer must be closed before Release hands the written file on.
    ReadVersion(db, outcome.restored, [&out](std::string_view piece) { out.Write(piece); });
    out.Close();
  }
  db.Close();
  std::vector<StagedExport> files;
  // The state seen earlier travels with the staged file, so that the commit can tell whether the
  // target has changed since.
  files.push_back(StagedExport{StagedFile(held->Release()), held->Target(), r.dat, before, "",
                               std::nullopt, "restore", r.keep_history, true});
  CommitExports(r.db_path, files, note);
  outcome.unchanged = files.front().unchanged;
  outcome.kept = files.front().kept;
  return outcome;
}

}  // namespace vorn::host
