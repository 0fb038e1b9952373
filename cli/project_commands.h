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

// vorn import [NAME] and vorn export [NAME] inside a project: every file, or the entry whose path
// is `name`. Loads the packages the entries need into `packages`, which the caller keeps until an
// error has been reported.
int ProjectImport(const Options& o, const std::string& name, const std::string& package_dir,
                  std::optional<PackageSet>& packages);
int ProjectExport(const Options& o, const std::string& name, const std::string& package_dir,
                  std::optional<PackageSet>& packages);
// vorn status [NAME] and vorn diff [NAME] inside a project: a line (or the differences) for every
// file, or for the entry whose path is `name`.
int ProjectStatus(const Options& o, const std::string& name);
int ProjectDiff(const Options& o, const std::string& name, const std::string& package_dir,
                std::optional<PackageSet>& packages);

}  // namespace vorn::cli
