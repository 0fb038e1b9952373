/*
 * Runs init, import, export, status and diff for a whole project, and fits one-file commands into
 * the project around them. The multi-file commands read the project file, pick all entries or the
 * named one, load the packages these need and turn each entry into the Options of a one-file
 * command. Import then fills all tables in one write transaction, while export builds all files
 * from one read transaction before putting any in place. The caller owns the package set, so it
 * stays loaded after these functions return.
 */
#include "cli/project_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/app.h"
#include "cli/sync_commands.h"
#include "host/export_target.h"
#include "host/kind_detect.h"
#include "host/project.h"
#include "host/project_init.h"

namespace vorn::cli {

namespace fs = std::filesystem;

namespace {

std::string Shown(const fs::path& path) {
  return host::ShownPath(path);
}

// Reads the project named with --project, else the one found from the current folder upwards. When
// there is none but the name is a kind, as in "vorn import harvest", what is missing is the file,
// so the message asks for DATFILE.
host::Project OpenProject(const Options& o, const std::string& name) {
  if (!o.project.empty()) return host::ReadProject(host::ProjectFileOf(o.project), o.allow_outside);
  const std::optional<fs::path> file = host::FindProjectFile(fs::current_path());
  if (!file && FindKindInfo(CanonicalPackage(o.package), name) != nullptr)
    throw CommandError("DATFILE is required after the kind " + name +
                       " (there is no vorn.toml in this folder or above it to name the files)");
  if (!file)
    throw CommandError(
        "no vorn.toml in this folder or above it: run 'vorn init' in the game's data folder, "
        "name one with --project FILE, or name the file: vorn import KIND DATFILE");
  return host::ReadProject(*file, o.allow_outside);
}

// The entries a command works on: all of them, or the one named.
std::vector<host::ProjectEntry> Selected(const host::Project& p, const std::string& name) {
  // The result is never empty: a project without entries and an unknown name both throw. The
  // callers rely on this when they take files.front().
  if (name.empty()) {
    if (p.entries.empty())
      throw CommandError(Shown(p.file) +
                         " lists no DAT file; add [[file]] entries or run "
                         "'vorn init --force'");
    return p.entries;
  }
  if (const host::ProjectEntry* e = p.Find(name)) return {*e};
  std::string known;
  for (const host::ProjectEntry& e : p.entries) known += (known.empty() ? "" : ", ") + e.path;
  std::string hint;
  if (FindKindInfo(kFirstPackage, name) != nullptr || FindKindInfo(kSecondPackage, name) != nullptr)
    hint = "; with a kind, name the file too: " + name + " DATFILE";
  throw CommandError(Shown(p.file) + " has no entry " + name +
                     " (entries: " + (known.empty() ? "none" : known) + ")" + hint);
}

// The options of one entry, as the one-file command would take them.
Options EntryOptions(const Options& o, const host::Project& p, const host::ProjectEntry& e) {
  // What the entry does not set, such as force and quiet, carries over from the command line.
  // Kind, package, table and database come from the project whatever o held, so all its entries
  // share one database.
  Options out = o;
  out.kind = e.kind;
  out.package = e.package;
  out.table = e.table;
  out.dat = Shown(p.PathOf(e));
  out.db = Shown(p.DatabasePath());
  // The command line's --encoding wins over the project's.
  if (out.encoding.empty() && p.EncodingOf(e)) out.encoding = *p.EncodingOf(e);
  out.entry = Shown(p.file) + ":" + std::to_string(e.line);
  out.history = p.history;
  return out;
}

void LoadPackages(const std::vector<host::ProjectEntry>& entries, const std::string& dir,
                  std::optional<PackageSet>& packages) {
  // Both packages are loaded when both occur, the second alone when only it does, and the first in
  // every other case. PackageSet can be neither copied nor moved, so it is built inside the
  // caller's optional.
  const bool first = std::any_of(entries.begin(), entries.end(),
                                 [](const auto& e) { return e.package == kFirstPackage; });
  const bool second = std::any_of(entries.begin(), entries.end(),
                                  [](const auto& e) { return e.package == kSecondPackage; });
  if (first && second)
    packages.emplace(dir, std::initializer_list<std::string_view>{kFirstPackage, kSecondPackage});
  else
    packages.emplace(
        dir, std::initializer_list<std::string_view>{second ? kSecondPackage : kFirstPackage});
}

std::string Files(size_t n) {
  return std::to_string(n) + (n == 1 ? " file" : " files");
}

std::string Records(std::int64_t n) {
  return host::GroupedNumber(n) + (n == 1 ? " record" : " records");
}

// Detail lines go through here and vanish with --quiet, while the closing summaries are printed
// directly and stay. The flush puts a line out before any later note on standard error, even when
// standard output is a pipe.
void Say(const Options& o, const std::string& line) {
  if (o.quiet) return;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Why a file cannot be created in the folder of `file`, from errno.
std::string FolderReason(const fs::path& file) {
  const int err = errno;
  const std::string reason = std::strerror(err);
  // Only missing rights and a read-only file system are put down to the folder; a full disk, for
  // one, keeps the system's own words.
  if (err != EACCES && err != EPERM && err != EROFS) return reason;
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  return "its folder '" + Shown(fs::absolute(folder)) + "' is not writable (" + reason + ")";
}

// Writes the project file: with `replace`, over an existing one (through a file beside it that
// is renamed over it once complete), else only if it still does not exist, so that a file that
// appeared meanwhile is kept.
void WriteProjectFile(const fs::path& target, const std::string& text, bool replace) {
  // The temporary file lies in the target's folder, so the rename stays within one file system and
  // swaps the files in one step.
  const std::string path = replace ? target.string() + ".vorn-tmp" : target.string();
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) throw EInOutError("cannot write " + Shown(target) + ": " + FolderReason(target));
  // A short write counts as a failure too: 100 of 300 bytes would leave a project file cut off in
  // the middle.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close stands first in the condition, so the descriptor is closed even when the write failed.
  // Its own result counts because some file systems report a write error only then.
  if (::close(fd) != 0 || !written) {
    ::unlink(path.c_str());
    throw EInOutError("cannot write " + Shown(path));
  }
  if (replace && std::rename(path.c_str(), target.c_str()) != 0) {
    // The reason is taken before unlink, which may set errno itself.
    const std::string reason = std::strerror(errno);
    ::unlink(path.c_str());
    throw EInOutError("cannot replace " + Shown(target) + ": " + reason);
  }
}

}  // namespace

// Scans a folder and writes a vorn.toml for the DAT files found. It returns kRefused and writes
// nothing when the file exists without --force or when no file could be listed; a path that is no
// folder, or a folder that cannot be written to, throws.
int Init(const Options& o) {
  const fs::path dir = o.dir.empty() ? fs::path(".") : fs::path(o.dir);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw CommandError("'" + dir.string() + "' is not a folder");
  const fs::path target = dir / host::kProjectFileName;
  const std::string shown = Shown(fs::absolute(target));
  if (fs::exists(target, ec) && !o.force) {
    std::fprintf(stderr,
                 "vorn: warning: %s already exists; vorn init leaves it as it is (--force "
                 "writes a new one over it)\n",
                 shown.c_str());
    return kRefused;
  }
  // A folder vorn.toml cannot go into is said before the files are.
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    throw CommandError("cannot write " + shown + ": " + FolderReason(target) +
                       "; vorn init writes vorn.toml into the folder it looks at");
  const std::vector<host::FoundFile> found = host::ScanFolder(dir);
  // unfinished is a part of listed, and below counts the listed files in subfolders. Five decided
  // files, two undecided and one unknown end as "7 files, 2 to finish, 1 left out".
  size_t listed = 0, unfinished = 0, left_out = 0, below = 0;
  for (const host::FoundFile& f : found) {
    const host::Detection& d = f.detection;
    if (!f.left_out.empty()) {
      ++left_out;
      Say(o, f.name + ": " + f.left_out);
      continue;
    }
    // Where the file goes when it is not the kind's own table, and the encoding to confirm.
    std::string more;
    if (!f.table.empty()) more += ", into table " + f.table + " (another file has the kind's)";
    if (f.code_page)
      more += "; its text is not UTF-8 (line " + std::to_string(f.non_utf8_line) +
              "), most likely " + *f.code_page + ": confirm the encoding in its entry";
    switch (d.verdict) {
      case host::Detection::Verdict::kDecided:
        ++listed;
        Say(o, f.name + ": " + d.kind + more);
        break;
      case host::Detection::Verdict::kUndecided:
        // An undecided file counts as listed, so a folder with nothing but such files still gets a
        // project file.
        ++listed;
        ++unfinished;
        Say(o, f.name + ": " + (d.numbers_only ? "numbers only, " : "") + "could be " +
                   host::CandidateList(d.candidates) + more +
                   "; its entry is commented out for you to finish");
        break;
      case host::Detection::Verdict::kUnknown:
        ++left_out;
        Say(o, f.name + ": has a body of no kind vorn knows; left out");
        break;
      case host::Detection::Verdict::kNoBody:
        ++left_out;
        Say(o, f.name + ": not a DAT file vorn knows: " + d.reason + "; left out");
        break;
    }
    if (host::Listed(f) && f.depth > 0) ++below;
  }
  if (listed == 0) {
    std::fprintf(stderr, "vorn: warning: no DAT file in %s; no %s written\n",
                 Shown(fs::absolute(dir)).c_str(), std::string(host::kProjectFileName).c_str());
    return kRefused;
  }
  const std::string text = host::NewProjectText(found);
  WriteProjectFile(target, text, o.force);
  std::printf("wrote %s: %s", shown.c_str(), Files(listed).c_str());
  if (below > 0) std::printf(" (%zu in subfolders)", below);
  if (unfinished > 0) std::printf(", %zu to finish", unfinished);
  if (left_out > 0) std::printf(", %zu left out", left_out);
  std::printf("\n");
  return kCompleted;
}

// The options of every entry the command does (all, or the one named), once the packages those
// entries need are loaded.
std::vector<Options> ProjectFiles(const Options& o, const std::string& name,
                                  const std::string& package_dir,
                                  std::optional<PackageSet>& packages) {
  const host::Project project = OpenProject(o, name);
  const std::vector<host::ProjectEntry> entries = Selected(project, name);
  LoadPackages(entries, package_dir, packages);
  std::vector<Options> files;
  for (const host::ProjectEntry& e : entries) files.push_back(EntryOptions(o, project, e));
  return files;
}

// Fills in the options of a one-file command from the project around it; a database, table or
// encoding given on the command line wins. Without a project o stays as it is. With one, its
// database and history setting apply even when no entry matches.
void ApplyProject(Options& o, const std::string& command, const GivenOptions& given) {
  std::optional<fs::path> file;
  if (!o.project.empty())
    file = host::ProjectFileOf(o.project);
  else
    file = host::FindProjectFile(fs::current_path());
  if (!file) return;
  const host::Project p = host::ReadProject(*file, o.allow_outside);
  if (!given.db) o.db = Shown(p.DatabasePath());
  o.history = p.history;
  const host::ProjectEntry* e = nullptr;
  // A named file is looked up by its path; without one, the entry has to be the only one that fits
  // the kind. With two harvest entries the loop returns at the second, leaving package, table and
  // encoding as they were.
  if (!o.dat.empty()) {
    e = p.FindFile(o.dat);
  } else {
    for (const host::ProjectEntry& x : p.entries) {
      // The package is compared only when it was given, because o.package otherwise holds a
      // default that would rule out the other package's entries.
      if (!SameText(x.kind, o.kind) || (given.package && !SameText(x.package, o.package))) continue;
      if (e != nullptr) return;  // several: the command says which table
      e = &x;
    }
  }
  if (e == nullptr) return;
  const std::string entry = Shown(p.file) + ":" + std::to_string(e->line);
  if (!SameText(e->kind, o.kind) || (given.package && !SameText(e->package, o.package)))
    throw CommandError(o.dat + " is the entry on " + entry + ", a " + e->kind + " file of " +
                       e->package + ", not " + o.kind + "; run \"vorn " + command + " " + e->kind +
                       " " + o.dat + "\", or correct the entry in " + Shown(p.file));
  o.package = e->package;
  if (!given.table) o.table = e->table;
  if (!given.encoding && p.EncodingOf(*e)) o.encoding = *p.EncodingOf(*e);
  o.entry = entry;
}

// Imports in three stages: every file is checked, all are read into their tables in one
// transaction, and the sync is finished once that has succeeded. The first file that fails its
// check ends the command with that check's code.
int ProjectImport(const Options& o, const std::string& name, const std::string& package_dir,
                  std::optional<PackageSet>& packages) {
  const std::vector<Options> files = ProjectFiles(o, name, package_dir, packages);
  Messages messages;
  // Every file is checked before the database is touched.
  for (const Options& f : files) {
    const Kind& kind = ResolveKind(f);
    TableFor(f, kind);
    if (const int checked = CheckImport(f, kind, messages); checked != kCompleted) return checked;
  }

  const std::string db_path = files.front().db;
  host::ProgressLine progress(host::ProgressForStderr(o.quiet));
  std::int64_t total = 0;
  // One transaction for the whole folder: a failure in any file leaves every table as it was.
  std::vector<FileResult> results;
  const int code = WriteDatabase(db_path, [&](TDatabase& db) {
    // Both start afresh inside the body, so running it again would not count records twice.
    total = 0;
    results.clear();
    for (const Options& f : files) {
      FileResult result;
      try {
        if (ImportFile(db, f, ResolveKind(f), messages, progress, result) != kCompleted)
          return static_cast<int>(kRefused);
      } catch (const Refusal& e) {
        // A Refusal is thrown again as a Refusal, so the command still ends as one. Other
        // exceptions become a CommandError with the same addition to their text.
        throw Refusal(std::string(e.what()) + " (every table of the project was left as it was)");
      } catch (const Exception& e) {
        throw CommandError(e.Describe() + " (every table of the project was left as it was)");
      }
      total += result.records;
      Say(o, f.dat + " -> " + f.table + ": " + Records(result.records));
      results.push_back(std::move(result));
    }
    return static_cast<int>(kCompleted);
  });
  if (code != kCompleted) return code;
  // This waits until WriteDatabase has succeeded, so a failed transaction is never followed by a
  // finished sync.
  for (const Options& f : files) FinishImportSync(TargetOf(f, ResolveKind(f)));
  std::printf("imported %s, %s, into %s\n", Files(files.size()).c_str(), Records(total).c_str(),
              db_path.c_str());
  messages.Flush();
  // results was filled in the order of files, so index i means the same file in both.
  for (size_t i = 0; i < results.size(); ++i) NoteNonUtf8(files[i].dat, results[i]);
  return kCompleted;
}

// Exports in stages: check every target, take the lock, build all files, then put them in place. A
// refusal or an error while building ends the command before PutInPlace, which is why the messages
// can say that no file was changed.
int ProjectExport(const Options& o, const std::string& name, const std::string& package_dir,
                  std::optional<PackageSet>& packages) {
  const host::Project project = OpenProject(o, name);
  const std::vector<host::ProjectEntry> entries = Selected(project, name);
  LoadPackages(entries, package_dir, packages);
  Messages messages;
  std::vector<Options> files;
  std::vector<std::string> targets;
  for (const host::ProjectEntry& e : entries) {
    Options f = EntryOptions(o, project, e);
    // Every file is built beside its target first; none replaces its target before all are. A
    // file that is a link is written where it leads, as a one-file export writes it.
    std::error_code ec;
    // A target that does not exist yet has no canonical path; ec is then set and the path is used
    // as written.
    const fs::path real = fs::canonical(f.dat, ec);
    targets.push_back(ec ? f.dat : real.string());
    TableFor(f, ResolveKind(f));
    const std::string where = fs::weakly_canonical(fs::absolute(f.dat), ec).string();
    for (const fs::path& own : {project.file, project.DatabasePath()}) {
      const std::string name = fs::weakly_canonical(own, ec).string();
      // The prefix test also covers the files SQLite keeps beside a database: for vorn.db it
      // catches vorn.db-wal and vorn.db-journal. Both sides are resolved first, so a link to one
      // of them is recognised too.
      if (where == name || where.starts_with(name + "-"))
        throw CommandError(Shown(project.file) + ": the entry " + e.path + " names " + Shown(own) +
                           ", which an export would overwrite; correct its path");
    }
    host::CheckReplaceable(targets.back(), f.dat);
    files.push_back(std::move(f));
  }
  const std::string db_path = files.front().db;
  if (!PathExists(db_path)) throw CommandError("database '" + db_path + "' does not exist");
  // Held from before the first file is looked at until the last one is in place: another export
  // of files of this folder waits, instead of staging over the same files.
  const host::ExportLock lock(Shown(project.Dir()));

  host::ProgressLine progress(host::ProgressForStderr(o.quiet));
  TDatabase db;
  db.DatabaseName = db_path;
  db.CreateIfMissing = false;
  db.ReadOnly = true;
  db.BusyTimeout = 5000;
  std::vector<host::StagedExport> built;
  std::int64_t total = 0;
  // Said only once the files are in place.
  std::vector<std::string> done;
  std::vector<size_t> line_of;  // the line of done each built file has
  {
    db.Open();
    // One read transaction: every file comes from the same state of the database.
    const Transaction read(db, TTransactionKind::kRead);
    for (const Options& f : files) {
      FileResult result;
      result.count_records = true;
      try {
        if (ExportFile(db, f, ResolveKind(f), messages, progress, result) != kCompleted)
          return kRefused;
      } catch (const Refusal& e) {
        throw Refusal(std::string(e.what()) + " (no file of the project was changed)");
      } catch (const Exception& e) {
        throw CommandError("table " + f.table + " -> " + f.dat + ": " + e.Describe() +
                           " (no file of the project was changed)");
      }
      if (result.staged) {
        built.push_back(std::move(*result.staged));
        // done.size() is the index of the line pushed just below. If the second of three files is
        // not staged, built has two elements and line_of holds 0 and 2.
        line_of.push_back(done.size());
      }
      total += result.records;
      done.push_back(f.table + " -> " + f.dat + ": " + Records(result.records));
    }
  }
  db.Close();
  PutInPlace(db_path, built);
  for (size_t i = 0; i < built.size(); ++i)
    if (built[i].unchanged) done[line_of[i]] += ", unchanged";
  for (const std::string& line : done) Say(o, line);
  std::printf("exported %s, %s, from %s\n", Files(files.size()).c_str(), Records(total).c_str(),
              db_path.c_str());
  messages.Flush();
  return kCompleted;
}

int ProjectStatus(const Options& o, const std::string& name, const std::string& package_dir,
                  std::optional<PackageSet>& packages) {
  // The targets keep the order of the entries, and the result of Status is the command's own.
  std::vector<SyncTarget> targets;
  for (const Options& f : ProjectFiles(o, name, package_dir, packages))
    targets.push_back(TargetOf(f, ResolveKind(f)));
  return Status(targets);
}

int ProjectDiff(const Options& o, const std::string& name, const std::string& package_dir,
                std::optional<PackageSet>& packages) {
  // Gathered as for status, so both commands look at the same files and tables.
  std::vector<SyncTarget> targets;
  for (const Options& f : ProjectFiles(o, name, package_dir, packages))
    targets.push_back(TargetOf(f, ResolveKind(f)));
  return Diff(targets);
}

}  // namespace vorn::cli
