// vorn export, of one file and of a project's files.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/errors.h"
#include "host/export_target.h"
#include "host/file_options.h"
#include "host/guards.h"
#include "host/processor.h"
#include "host/transfer.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"
#include "platform/os/file.h"
#include "platform/os/path.h"

namespace vorn::host {

namespace fs = std::filesystem;

namespace {

// An error of one file of a project export, with what it means for the project's files: a refusal
// to overwrite changes as it stands, anything else after the table and file it is about.
[[noreturn]] void RaiseForProject(const Exception& e, const FileOptions& f) {
  const std::string nothing = " (no file of the project was changed)";
  const auto* own = dynamic_cast<const HostError*>(&e);
  if (own != nullptr && own->Class() == ErrorClass::kConflict)
    host::RaiseForProject(e, e.what() + nothing, e.Path(), e.Line());
  host::RaiseForProject(e, "table " + f.table + " -> " + f.dat + ": " + e.Describe() + nothing,
                        f.dat, 0);
}

}  // namespace

TransferResult Export(const FileRequest& request) {
  const FileOptions o = ResolveFile(request, "export");
  FileResult result;
  // The target is looked at first: a file saved a moment ago is waited for (see SettledStat) while
  // the package loads, the database opens and the checks run.
  if (!o.dat.empty() && o.dat != kStandardOutput) result.observed = ObserveTargetSoon(o.dat);
  const Kind& kind = LoadKind(request, o);
  TableFor(kind, o.table);
  Notices notices(request.feedback.notice);
  ProcessorMessages messages(notices);
  TransferResult out;
  out.database = o.db;
  if (o.dat.empty()) {
    TTable unbound;
    HostedProcessor proc({kind.package, kind.class_name, kind.file_property}, o.dat, &unbound);
    proc.ProcessDataBase();  // the processor's own refusal
    out.refused = messages.Warned();
    out.notices = notices.All();
    return out;
  }
  RequireDatabase(o.db);
  PhasedProgress progress(request.feedback.progress, o.dat);
  // An export reads: it waits out the moments another connection holds the database (one
  // closing tidies the write-ahead log) instead of failing. The same connection keeps the record.
  std::unique_ptr<TDatabase> db = OpenForExport(o.db);
  {
    // One read transaction, so the kept header and trailer match the records.
    const Transaction read(*db, TTransactionKind::kRead);
    if (!ExportFile(*db, o, kind, messages, notices, progress, result)) {
      out.refused = true;
      out.notices = notices.All();
      return out;
    }
  }
  bool unchanged = false;
  if (result.staged) {
    progress.Enter(Phase::kCommitting);
    std::vector<StagedExport> files;
    files.push_back(std::move(*result.staged));
    PutInPlace(o.db, files, notices, std::move(db));
    unchanged = files.front().unchanged;
  }
  db.reset();
  out.files.push_back({o.dat, TableFor(kind, o.table), result.records, unchanged});
  out.records = result.records;
  out.completion = messages.Completion();
  out.notices = notices.All();
  return out;
}

TransferResult ExportProject(const ProjectRequest& request) {
  const ProjectFiles resolved = ResolveProject(request);
  const Project& project = resolved.project;
  LoadPackagesFor(resolved.files, LoaderOf(request));
  Notices notices(request.feedback.notice);
  ProcessorMessages messages(notices);
  TransferResult out;
  for (size_t i = 0; i < resolved.files.size(); ++i) {
    const FileOptions& f = resolved.files[i];
    const ProjectEntry& e = resolved.entries[i];
    // Every file is built beside its target first; none replaces its target before all are. A
    // file that is a link is written where it leads, as a one-file export writes it.
    const std::string target = os::ResolvedPath(f.dat);
    TableFor(ResolveKind(f.package, f.kind), f.table);
    std::error_code ec;
    const std::string where =
        os::Utf8Path(fs::weakly_canonical(fs::absolute(os::FsPath(f.dat)), ec));
    for (const fs::path& own : {project.file, project.DatabasePath()}) {
      const std::string name = os::Utf8Path(fs::weakly_canonical(own, ec));
      if (where == name || where.starts_with(name + "-"))
        throw HostError(ErrorClass::kRefused,
                        Shown(project.file) + ": the entry " + e.path + " names " + Shown(own) +
                            ", which an export would overwrite; correct its path",
                        {}, Shown(project.file));
    }
    CheckReplaceable(target, f.dat);
  }
  out.database = resolved.files.front().db;
  RequireDatabase(out.database);
  // Held from before the first file is looked at until the last one is in place: another export
  // of files of this folder waits, instead of staging over the same files.
  const ExportLock lock(Shown(project.Dir()));

  std::vector<StagedExport> built;
  std::vector<size_t> file_of;  // the file of out.files each built one is
  std::unique_ptr<TDatabase> db = OpenForExport(out.database);
  {
    // One read transaction: every file comes from the same state of the database.
    const Transaction read(*db, TTransactionKind::kRead);
    for (const FileOptions& f : resolved.files) {
      FileResult result;
      result.count_records = true;
      try {
        PhasedProgress progress(request.feedback.progress, f.dat);
        if (!ExportFile(*db, f, ResolveKind(f.package, f.kind), messages, notices, progress,
                        result)) {
          out.refused = true;
          out.notices = notices.All();
          return out;
        }
      } catch (const Exception& e) {
        RaiseForProject(e, f);
      }
      if (result.staged) {
        built.push_back(std::move(*result.staged));
        file_of.push_back(out.files.size());
      }
      out.records += result.records;
      out.files.push_back({f.dat, f.table, result.records});
    }
  }
  {
    PhasedProgress progress(request.feedback.progress, Shown(project.Dir()));
    progress.Enter(Phase::kCommitting);
    PutInPlace(out.database, built, notices, std::move(db));
  }
  for (size_t i = 0; i < built.size(); ++i) out.files[file_of[i]].unchanged = built[i].unchanged;
  // Said only once the files are in place.
  if (request.feedback.file_done)
    for (const FileDone& f : out.files) request.feedback.file_done(f);
  out.completion = messages.Completion();
  out.notices = notices.All();
  return out;
}

}  // namespace vorn::host
