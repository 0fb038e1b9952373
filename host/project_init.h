// What `vorn init` finds in a game's data folder and the project file it writes for it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/kind_detect.h"

namespace vorn::host {

struct FoundFile {
  std::string name;  // the file's name in the folder
  Detection detection;
};

// The files of `dir` (not of its subfolders), by name, with what their content says they are
// (no body, with the reason, for a file that is no DAT file). Leaves out hidden files, the project
// file, vorn's database files and what vorn leaves beside a file it writes.
std::vector<FoundFile> ScanFolder(const std::filesystem::path& dir);

// The text of a project file for `files`: an entry for each decided one, a commented-out entry
// with the candidates for each undecided one; files of no kind are left out.
std::string NewProjectText(const std::vector<FoundFile>& files);

}  // namespace vorn::host
