// A one-file command's options once its project has given what the request left out, and a
// project's entries as such options: what every command below the API works from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/history.h"
#include "host/kinds.h"
#include "host/project.h"

namespace vorn::host {

struct FileOptions {
  std::string kind;  // as the request or the entry names it
  std::string dat;
  std::string db = std::string(kDefaultDatabase);
  std::string table;  // empty: the kind's default
  std::string package = std::string(kFirstPackage);
  std::string encoding;  // empty: none (or the table's own, where a table is read)
  bool force = false;
  // A project's entry for the file, "vorn.toml:4", for messages; empty for a file no project
  // lists.
  std::string entry;
  // How many earlier versions of each file an export keeps for vorn restore (vorn.toml: history).
  int history = kDefaultHistory;
  // An import of standard input: `dat` is its copy, which the table is not bound to.
  bool from_input = false;
};

// The project a command inside one works in: `project` (the project file or its folder), else
// vorn.toml here or in a folder above; nullopt outside a project.
std::optional<Project> FindProject(const std::string& project, bool allow_outside);

// The options of a one-file command `command` ("import", ...), with what the project gives (see
// FileRequest). Reads the project file when there is one.
FileOptions ResolveFile(const FileRequest& request, const std::string& command);

// The project of a project command, the entries it does (all, or the one named) and each one's
// options.
struct ProjectFiles {
  Project project;
  std::vector<ProjectEntry> entries;
  std::vector<FileOptions> files;
};
ProjectFiles ResolveProject(const ProjectRequest& request);

// An error of one file of a project command raised again with `message` for its text, to say what
// it means for the project: of the same class with the same facts (failed, when it is none of the
// host's own), at `file` and `line`.
[[noreturn]] void RaiseForProject(const Exception& e, const std::string& message,
                                  const std::string& file, int line);

// The loader a request names, else the process's.
PackageLoader& LoaderOf(const Common& request);
// Installs the packages that serve the files.
void LoadPackagesFor(const std::vector<FileOptions>& files, PackageLoader& loader);
// Installs the package that serves `file` through the request's loader, and gives the file's kind.
const Kind& LoadKind(const Common& request, const FileOptions& file);

// A path as shown in messages (see ShownPath).
std::string Shown(const std::filesystem::path& path);

}  // namespace vorn::host
