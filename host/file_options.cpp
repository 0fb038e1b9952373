/*
 * Fills in the options a command works with, from the request first, then the project's entry for
 * the file, then the project itself. ResolveFile does this for a single file and also works
 * outside a project, while ResolveProject needs one and gives options for each selected entry.
 * Usage errors name the project file, and where an entry is at fault its line, so the user knows
 * what to edit. The loader functions then install the packages those options name.
 */
#include "host/file_options.h"

#include <filesystem>
#include <optional>

#include "host/errors.h"
#include "platform/classes.h"
#include "platform/os/path.h"

namespace vorn::host {

namespace fs = std::filesystem;

std::string Shown(const fs::path& path) {
  return ShownPath(path);
}

void RaiseForProject(const Exception& e, const std::string& message, const std::string& file,
                     int line) {
  // The cast goes through a pointer, so an exception that is not a HostError gives null here
  // instead of a throw.
  const auto* own = dynamic_cast<const HostError*>(&e);
  throw HostError(own != nullptr ? own->Class() : ErrorClass::kFailed, message,
                  own != nullptr ? own->Facts() : ErrorFacts{}, file, line);
}

PackageLoader& LoaderOf(const Common& request) {
  return request.packages != nullptr ? *request.packages : ProcessPackages();
}

void LoadPackagesFor(const std::vector<FileOptions>& files, PackageLoader& loader) {
  for (const FileOptions& f : files) loader.Need(CanonicalPackage(f.package));
}

const Kind& LoadKind(const Common& request, const FileOptions& file) {
  // The package has to be installed before its kind is looked up on the next line.
  LoaderOf(request).Need(CanonicalPackage(file.package));
  return ResolveKind(file.package, file.kind);
}

// The optional fields of the request count as given once they are set, even to empty text, and
// then keep the project's or entry's value out.
FileOptions ResolveFile(const FileRequest& r, const std::string& command) {
  FileOptions o;
  o.kind = r.kind;
  o.dat = r.dat;
  if (r.db) o.db = *r.db;
  if (r.table) o.table = *r.table;
  if (r.package) o.package = *r.package;
  if (r.encoding) o.encoding = *r.encoding;
  o.force = r.force;

  // Inside a project the one-file forms take its database and the entry's options.
  const std::optional<Project> project = FindProject(r.project, r.allow_outside);
  if (!project) return o;
  const Project& p = *project;
  if (!r.db) o.db = Shown(p.DatabasePath());
  o.history = p.history;
  const ProjectEntry* e = nullptr;
  // A named file is looked up by its path. Without one the kind must single out an entry, and the
  // package narrows the search only if the request names it.
  if (!o.dat.empty()) {
    e = p.FindFile(o.dat);
  } else {
    for (const ProjectEntry& x : p.entries) {
      if (!SameText(x.kind, o.kind) || (r.package && !SameText(x.package, o.package))) continue;
      // With two or more matches no entry is chosen, but the project's database and history are
      // already in the options.
      if (e != nullptr) return o;  // several: the command says which table
      e = &x;
    }
  }
  if (e == nullptr) return o;
  const std::string entry = Shown(p.file) + ":" + std::to_string(e->line);
  // The package is compared only when the request gave one; otherwise the options still hold the
  // default, which would wrongly contradict an entry from another package.
  if (!SameText(e->kind, o.kind) || (r.package && !SameText(e->package, o.package)))
    throw HostError(ErrorClass::kUsage, o.dat + " is the entry on " + entry + ", a " + e->kind +
                                            " file of " + e->package + ", not " + o.kind +
                                            "; run \"vorn " + command + " " + e->kind + " " +
                                            o.dat + "\", or correct the entry in " + Shown(p.file));
  // Needs no test: a package named in the request has just been found to match the entry's.
  o.package = e->package;
  if (!r.table) o.table = e->table;
  if (!r.encoding && p.EncodingOf(*e)) o.encoding = *p.EncodingOf(*e);
  o.entry = entry;
  return o;
}

// A project named outright is the only one tried; the search from the current folder upwards
// happens only when the name is empty.
std::optional<Project> FindProject(const std::string& project, bool allow_outside) {
  std::optional<fs::path> file;
  if (!project.empty())
    file = ProjectFileOf(os::FsPath(project));
  else
    file = FindProjectFile(fs::current_path());
  if (!file) return std::nullopt;
  return ReadProject(*file, allow_outside);
}

namespace {

Project OpenProject(const ProjectRequest& r) {
  if (!r.project.empty()) return ReadProject(ProjectFileOf(os::FsPath(r.project)), r.allow_outside);
  const std::optional<fs::path> file = FindProjectFile(fs::current_path());
  // A kind's name standing where an entry belongs, with no project around, suggests that the file
  // name was left out, so this message comes before the general one.
  if (!file && FindKindInfo(kFirstPackage, r.entry) != nullptr)
    throw HostError(ErrorClass::kUsage,
                    "DATFILE is required after the kind " + r.entry +
                        " (there is no vorn.toml in this folder or above it to name the files)");
  if (!file)
    throw HostError(ErrorClass::kUsage,
                    "no vorn.toml in this folder or above it: run 'vorn init' in the game's data "
                    "folder, name one with --project FILE, or name the file: vorn import KIND "
                    "DATFILE");
  return ReadProject(*file, r.allow_outside);
}

// The entries a command works on: all of them, or the one named.
std::vector<ProjectEntry> Selected(const Project& p, const std::string& name) {
  if (name.empty()) {
    if (p.entries.empty())
      throw HostError(ErrorClass::kUsage, Shown(p.file) +
                                              " lists no DAT file; add [[file]] entries or run "
                                              "'vorn init --force'");
    return p.entries;
  }
  // The entry is returned as a copy in a list of one, so that callers treat one entry and many
  // alike.
  if (const ProjectEntry* e = p.Find(name)) return {*e};
  std::string known;
  for (const ProjectEntry& e : p.entries) known += (known.empty() ? "" : ", ") + e.path;
  std::string hint;
  // The name may be a kind of either package, in which case the message adds how to write the
  // command with a file.
  if (FindKindInfo(kFirstPackage, name) != nullptr || FindKindInfo(kSecondPackage, name) != nullptr)
    hint = "; with a kind, name the file too: " + name + " DATFILE";
  throw HostError(ErrorClass::kUsage, Shown(p.file) + " has no entry " + name + " (entries: " +
                                          (known.empty() ? "none" : known) + ")" + hint);
}

// The options of one entry, as the one-file command would take them.
FileOptions EntryOptions(const ProjectRequest& r, const Project& p, const ProjectEntry& e) {
  FileOptions out;
  out.kind = e.kind;
  out.package = e.package;
  out.table = e.table;
  out.dat = Shown(p.PathOf(e));
  out.db = Shown(p.DatabasePath());
  out.force = r.force;
  // The request's encoding wins over the entry's, which wins over the project's.
  if (r.encoding && !r.encoding->empty())
    out.encoding = *r.encoding;
  else if (p.EncodingOf(e))
    out.encoding = *p.EncodingOf(e);
  out.entry = Shown(p.file) + ":" + std::to_string(e.line);
  out.history = p.history;
  return out;
}

}  // namespace

ProjectFiles ResolveProject(const ProjectRequest& r) {
  ProjectFiles out;
  out.project = OpenProject(r);
  out.entries = Selected(out.project, r.entry);
  // The options are added in the order of the entries, so files[i] belongs to entries[i].
  for (const ProjectEntry& e : out.entries) out.files.push_back(EntryOptions(r, out.project, e));
  return out;
}

}  // namespace vorn::host
