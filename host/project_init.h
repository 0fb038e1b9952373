// What `vorn init` finds in a game's data folder and the project file it writes for it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/kind_detect.h"

namespace vorn::host {

// How deep `vorn init` looks: the folder, its subfolders and theirs.
inline constexpr int kInitDepth = 2;

struct FoundFile {
  std::string name;  // the file's path from the folder, with "/" between its parts
  int depth = 0;     // 0 in the folder itself, 1 in a subfolder, ...
  Detection detection;
  // Why the file is left out although it might be meant (a hidden DAT file, a folder named like a
  // file, a link to nothing or out of the folder, a folder too deep to look into); empty
  // otherwise, and then the detection decides.
  std::string left_out;
  // The table it goes to when that is not the kind's own: the second file of a kind gets one of
  // its own, named after the kind and the file (KIND_file2 for FILE2.DAT, KIND_mod_file for
  // mod/FILE.DAT), so that no two entries share a table.
  std::string table;
  // Text that is not UTF-8: the code page it most likely is, and the first line that shows it.
  std::optional<std::string> code_page;
  int non_utf8_line = 0;
};

// The files of `dir` and of its subfolders down to `depth` levels, the folder's own first, by
// name, with what their content says they are (no body, with the reason, for a file that is no DAT
// file). Hidden folders are not looked into; the project file, vorn's database files and what vorn
// leaves beside a file it writes are passed over without a word; every other file that is not
// listed says why in `left_out` or its detection.
std::vector<FoundFile> ScanFolder(const std::filesystem::path& dir, int depth = kInitDepth);

// The text of a project file for `files`: an entry for each decided one, a commented-out entry
// with the candidates for each undecided one, with their tables and a commented-out encoding for
// text that is not UTF-8; files of no kind and those left out get no entry.
std::string NewProjectText(const std::vector<FoundFile>& files);

// Whether a file goes into the project (as an entry, or a commented one to finish).
bool Listed(const FoundFile& file);

}  // namespace vorn::host
