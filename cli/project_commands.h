// The commands over a game's data folder as one project (vorn.toml): init, and import and export
// of every file or of one entry.
#pragma once

#include <optional>
#include <string>

#include "cli/packages.h"
#include "cli/transfer.h"

namespace vorn::cli {

// vorn init [DIR] [--force]: writes DIR/vorn.toml for the DAT files in DIR.
int Init(const Options& o);

// Which of the options a project could give were given on the command line.
struct GivenOptions {
  bool db = false, table = false, package = false, encoding = false;
};

// The one-file forms inside a project (the current folder or one above holds vorn.toml, or
// --project names it or its folder): they take the project's database, and the table, package and
// encoding of the entry whose path names o.dat (for `vorn check KIND` without a file: of the one
// entry of that kind, if there is just one); a file the project does not list keeps the defaults.
// An option given on the command line wins. Outside a project, `o` stays as it is.
void ApplyProject(Options& o, const std::string& command, const GivenOptions& given);

// vorn import [NAME] and vorn export [NAME] inside a project: every file, or the entry whose path
// is `name`. Loads the packages the entries need into `packages`, which the caller keeps until an
// error has been reported.
int ProjectImport(const Options& o, const std::string& name, const std::string& package_dir,
                  std::optional<PackageSet>& packages);
int ProjectExport(const Options& o, const std::string& name, const std::string& package_dir,
                  std::optional<PackageSet>& packages);
// vorn status [NAME] and vorn diff [NAME] inside a project: a line (or the differences) for every
// file, or for the entry whose path is `name`.
int ProjectStatus(const Options& o, const std::string& name, const std::string& package_dir,
                  std::optional<PackageSet>& packages);
int ProjectDiff(const Options& o, const std::string& name, const std::string& package_dir,
                std::optional<PackageSet>& packages);

}  // namespace vorn::cli
