// What to tell a modder whose DAT file is not there: that it was not found, and the file of the
// same name in other letters when its folder has one (file.dat for FILE.DAT), as a game on a
// system that ignores letter case would have found it.
#pragma once

#include <optional>
#include <string>

namespace vorn::host {

// The path of a file in the folder of `path` whose name is that of `path` in other letters;
// nullopt when there is none (or several).
std::optional<std::string> OtherCase(const std::string& path);

// "FILE.DAT was not found; its folder has file.dat: names differ by letter case here, so name it
// file.dat", or "FILE.DAT was not found (in /x/y): check the name and the folder".
std::string NotFound(const std::string& path);

}  // namespace vorn::host
