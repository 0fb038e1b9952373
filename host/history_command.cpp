// vorn history and vorn restore: the earlier contents of a DAT file that the database keeps (see
// host/history.h), and writing one of them back in place of the file through the same
// compare-and-swap replacement an export uses, so that a restore is undone the same way.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/errors.h"
#include "host/export_commit.h"
#include "host/export_target.h"
#include "host/file_options.h"
#include "host/sync_record.h"
#include "platform/db/database.h"
#include "platform/db/transaction.h"
#include "platform/os/file.h"
#include "platform/os/path.h"
#include "platform/text_file.h"

namespace vorn::host {

namespace fs = std::filesystem;

namespace {

// The request with the project's database, history setting and the entry's path for the file.
struct Resolved {
  std::string db = std::string(kDefaultDatabase);
  std::string dat;
  int history = kDefaultHistory;
};

// A database named in the request wins over the project's. Without a project the defaults above
// stand and the file path stays as it was given.
Resolved Resolve(const HistoryRequest& r) {
  Resolved out;
  out.dat = r.dat;
  if (r.db) out.db = *r.db;
  const std::optional<Project> project = FindProject(r.project, r.allow_outside);
  if (!project) return out;
  if (!r.db) out.db = Shown(project->DatabasePath());
  // The project's setting applies even when the request names another database.
  out.history = project->history;
  // A file the project lists takes the path of its entry. One it does not list stays as typed, and
  // an empty one stays empty, which History reads as every file.
  if (!out.dat.empty())
    if (const ProjectEntry* e = project->Find(out.dat)) out.dat = Shown(project->PathOf(*e));
  return out;
}

// A read-only look at the database, which must exist.
std::unique_ptr<TDatabase> OpenToRead(const std::string& db_path) {
  if (!os::FactsOf(db_path))
    throw HostError(ErrorClass::kUsage, "database '" + db_path +
                                            "' does not exist; it keeps the earlier versions "
                                            "of the files that exports replaced");
  return OpenDatabase(db_path, TOpenMode::kReadOnly);
}

// The table that the sync records tie to a kept path, or nullopt when the database has no sync
// table or no row for it. The query sets no order, so where several rows share the path, which one
// is taken is left open.
std::optional<std::string> BoundTable(TDatabase& db, const std::string& kept_path) {
  if (!db.TableExists(kSyncTable)) return std::nullopt;
  Statement stmt = db.Prepare("SELECT table_name FROM " + QuoteIdentifier(kSyncTable) +
                              " WHERE dat_path = ?1 LIMIT 1");
  stmt.BindText(1, kept_path);
  if (!stmt.Step()) return std::nullopt;
  return stmt.ColumnText(0);
}

// The file of a kept path, as the person would type it from here.
std::string ShownFile(const std::string& db, const std::string& kept_path) {
  // A relative kept path hangs off the database's folder, not the current one: with database
  // `data/v.db`, `npc.dat` becomes `data/npc.dat` below the current folder.
  const fs::path path(kept_path);
  if (path.is_absolute()) return Shown(path);
  return Shown(fs::absolute(db).parent_path() / path);
}

}  // namespace

HistoryResult History(const HistoryRequest& request) {
  const Resolved o = Resolve(request);
  HistoryResult out;
  out.database = o.db;
  out.dat = o.dat;
  const std::unique_ptr<TDatabase> db = OpenToRead(o.db);
  std::vector<HistoryVersion> versions;
  {
    const Transaction read(*db, TTransactionKind::kRead);
    versions = ListVersions(
        *db, o.dat.empty() ? std::nullopt : std::optional<std::string>(KeptPath(o.db, o.dat)));
  }
  for (HistoryVersion& v : versions) {
    // Grouping relies on ListVersions returning the versions of a file next to each other. A group
    // gets its first version right below, so the inner `back()` has one to look at.
    if (out.files.empty() || out.files.back().versions.back().dat_path != v.dat_path)
      out.files.push_back({ShownFile(o.db, v.dat_path), {}});
    // Moved last, since the comparison and ShownFile above still read its path.
    out.files.back().versions.push_back(std::move(v));
  }
  return out;
}

RestoreResult Restore(const RestoreRequest& request) {
  const Resolved o = Resolve(request);
  Notices notices(request.feedback.notice);
  RestoreResult out;
  out.dat = o.dat;
  const std::string kept_path = KeptPath(o.db, o.dat);
  CheckExportTarget(o.dat, o.db);
  // A file that does not exist passes this check.
  if (const std::optional<os::FileFacts> facts = os::FactsOf(o.dat);
      facts && facts->kind != os::FileKind::kRegular)
    throw HostError(ErrorClass::kRefused, "cannot restore " + o.dat + ": it is no regular file",
                    {.reason = "no regular file"}, o.dat);
  // Held until the function returns, so it spans observing the target, writing the held text and
  // the commit.
  const ExportLock lock(os::FolderOf(o.dat));
  // These two outlive the block below, whose end closes the read transaction and the read-only
  // connection before CommitExports gets the same database path.
  std::optional<THeldText> held;
  TargetState before;
  {
    const std::unique_ptr<TDatabase> db = OpenToRead(o.db);
    const Transaction read(*db, TTransactionKind::kRead);
    const std::vector<HistoryVersion> versions = ListVersions(*db, kept_path);
    if (versions.empty())
      throw HostError(ErrorClass::kUsage,
                      "database '" + o.db + "' keeps no earlier version of " + o.dat +
                          "; an export keeps what a file held each time it replaces it (`vorn "
                          "history` lists the files it keeps)",
                      {}, o.dat);
    // Versions count from 1, the newest: with three kept, 1 to 3 pass and 3 picks index 2.
    if (request.version < 1 || request.version > static_cast<int>(versions.size()))
      throw HostError(
          ErrorClass::kUsage,
          "there is no version " + std::to_string(request.version) + " of " + o.dat +
              "; database '" + o.db + "' keeps " +
              (versions.size() == 1 ? "version 1"
                                    : "versions 1 to " + std::to_string(versions.size())) +
              " (`vorn history " + o.dat + "` lists them)",
          {.value = std::to_string(request.version)}, o.dat);
    out.restored = versions[static_cast<size_t>(request.version - 1)];
    out.table = BoundTable(*db, kept_path);
    // What the file must still be when it is replaced, seen before it is written beside.
    before = ObserveTarget(o.dat);
    // Must exist before Rewrite opens the same path, so that the text lands beside the target and
    // not over it.
    held.emplace(o.dat);
    TTextWriter file;
    file.Rewrite(o.dat);
    // A missing or damaged piece raises here, before the commit, so the target keeps its contents.
    ReadVersion(*db, out.restored, [&file](std::string_view piece) { file.Write(piece); });
    file.Close();
  }
  std::vector<StagedExport> files;
  // `before` lets the commit tell whether the file changed since it was observed. The contents
  // replaced now become a version themselves, under the command "restore".
  files.push_back(StagedExport{StagedFile(held->Release()), held->Target(), o.dat, before, "",
                               std::nullopt, "restore", o.history, true});
  CommitExports(o.db, files, [&notices](const std::string& text) { notices.Note(text); });
  // CommitExports reports back through the staged entry, so these are read only after it returns.
  out.unchanged = files.front().unchanged;
  out.kept = files.front().kept;
  // The restore leaves the table's rows alone, so file and table may now differ. An unchanged file
  // or one without a table needs no note.
  if (!out.unchanged && out.table)
    notices.Note("table " + *out.table +
                 " still holds what was exported; vorn import takes the restored file into it, "
                 "vorn export writes the table again");
  out.notices = notices.All();
  return out;
}

}  // namespace vorn::host
