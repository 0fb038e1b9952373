// vorn import, of one file and of a project's files.
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/database_file.h"
#include "host/errors.h"
#include "host/export_target.h"
#include "host/file_options.h"
#include "host/guards.h"
#include "host/phase_timings.h"
#include "host/standard_input.h"
#include "host/transfer.h"

namespace vorn::host {

namespace {

// One file's import; of standard input when `spooled` names its copy.
TransferResult ImportOne(const FileRequest& request, const std::string& spooled) {
  FileOptions o = ResolveFile(request, "import");
  if (!spooled.empty()) {
    o.dat = spooled;
    o.from_input = true;
  }
  const Kind& kind = LoadKind(request, o);
  TableFor(kind, o.table);
  Notices notices(request.feedback.notice);
  ProcessorMessages messages(notices);
  TransferResult out;
  out.database = o.db;
  // The file is hashed for its stamp while the kind check reads it.
  const std::shared_future<FileState> stamp = StampFileEarly(o);
  PhaseTimer check_time("kind check");
  if (!CheckImport(o, kind, messages, notices)) {
    out.refused = true;
    out.notices = notices.All();
    return out;
  }
  check_time.Stop();
  FileResult result;
  PhasedProgress progress(request.feedback.progress,
                          o.from_input ? std::string("standard input") : o.dat);
  const bool done = WriteDatabase(o.db, [&](TDatabase& db) {
    result = FileResult();
    if (!ImportFile(db, o, kind, messages, notices, progress, result, stamp)) return false;
    progress.Enter(Phase::kCommitting);
    return true;
  });
  if (done) {
    if (!o.from_input && !result.fingerprinted) {
      const PhaseTimer timer("fingerprint");
      FinishImportSync(TargetOf(o, kind), notices);
    }
    out.files.push_back({o.dat, TableFor(kind, o.table), result.records});
    out.records = result.records;
    out.completion = messages.Completion();
    NoteNonUtf8(o.dat, result, notices);
  }
  out.refused = !done;
  out.notices = notices.All();
  return out;
}

}  // namespace

TransferResult Import(const FileRequest& request) {
  if (request.dat != kStandardOutput) return ImportOne(request, "");
  // The import reads its file more than once, so standard input goes into a file first; what the
  // command says names that file as standard input.
  const SpooledInput input;
  const auto named = [&input](const std::string& text) {
    return NameStandardInput(text, input.Path());
  };
  FileRequest r = request;
  r.feedback.notice = [&](const Notice& n) {
    if (request.feedback.notice) request.feedback.notice({n.level, named(n.text)});
  };
  TransferResult out;
  try {
    out = ImportOne(r, input.Path());
  } catch (const HostError& e) {
    throw HostError(e.Class(), named(e.what()), e.Facts(), named(e.Path()), e.Line());
  } catch (const Exception& e) {
    throw HostError(ErrorClass::kFailed, named(e.what()), {}, named(e.Path()), e.Line());
  }
  for (Notice& n : out.notices) n.text = named(n.text);
  for (FileDone& f : out.files) f.dat = request.dat;
  return out;
}

TransferResult ImportProject(const ProjectRequest& request) {
  const ProjectFiles project = ResolveProject(request);
  const std::vector<FileOptions>& files = project.files;
  LoadPackagesFor(files, LoaderOf(request));
  Notices notices(request.feedback.notice);
  ProcessorMessages messages(notices);
  TransferResult out;
  // Every file is checked before the database is touched, and hashed for its stamp meanwhile.
  std::vector<std::shared_future<FileState>> stamps;
  for (const FileOptions& f : files) stamps.push_back(StampFileEarly(f));
  for (const FileOptions& f : files) {
    const Kind& kind = ResolveKind(f.package, f.kind);
    TableFor(kind, f.table);
    if (!CheckImport(f, kind, messages, notices)) {
      out.refused = true;
      out.notices = notices.All();
      return out;
    }
  }

  out.database = files.front().db;
  std::vector<FileResult> results;
  // Each file read is said only once the outcome is decided, so that no line of a rolled-back
  // import reads as a success.
  const auto rolled_back = [&] {
    if (!request.feedback.file_done) return;
    for (FileDone f : out.files) {
      f.rolled_back = true;
      request.feedback.file_done(f);
    }
  };
  // One transaction for the whole folder: a failure in any file leaves every table as it was.
  PhasedProgress committing(request.feedback.progress, out.database);
  bool done = false;
  try {
    done = WriteDatabase(out.database, [&](TDatabase& db) {
      out.records = 0;
      out.files.clear();
      results.clear();
      for (size_t i = 0; i < files.size(); ++i) {
        const FileOptions& f = files[i];
        FileResult result;
        try {
          PhasedProgress progress(request.feedback.progress, f.dat);
          if (!ImportFile(db, f, ResolveKind(f.package, f.kind), messages, notices, progress,
                          result, stamps[i]))
            return false;
        } catch (const Exception& e) {
          RaiseForProject(
              e, e.what() + std::string(" (every table of the project was left as it was)"),
              e.Path(), e.Line());
        }
        out.records += result.records;
        out.files.push_back({f.dat, f.table, result.records});
        results.push_back(std::move(result));
      }
      committing.Enter(Phase::kCommitting);
      return true;
    });
  } catch (...) {
    rolled_back();
    throw;
  }
  if (!done) {
    rolled_back();
    out.refused = true;
    out.files.clear();
    out.notices = notices.All();
    return out;
  }
  if (request.feedback.file_done)
    for (const FileDone& f : out.files) request.feedback.file_done(f);
  for (size_t i = 0; i < files.size(); ++i)
    if (!results[i].fingerprinted)
      FinishImportSync(TargetOf(files[i], ResolveKind(files[i].package, files[i].kind)), notices);
  out.completion = messages.Completion();
  for (size_t i = 0; i < results.size(); ++i) NoteNonUtf8(files[i].dat, results[i], notices);
  out.notices = notices.All();
  return out;
}

}  // namespace vorn::host
