/*
 * Words the message for a path that was not found. NotFound first asks OtherCase for a single file
 * whose name differs only in letter case, and otherwise names the absolute folder.
 */
#include "host/missing_file.h"

#include <filesystem>

#include "platform/classes.h"
#include "platform/os/path.h"

namespace vorn::host {

namespace fs = std::filesystem;

std::optional<std::string> OtherCase(const std::string& path) {
  const fs::path given = os::FsPath(path);
  const std::string name = os::Utf8Path(given.filename());
  if (name.empty()) return std::nullopt;
  std::optional<std::string> found;
  std::error_code ec;
  const fs::path folder = given.has_parent_path() ? given.parent_path() : fs::path(".");
  // A folder that cannot be opened ends the loop at once, and NotFound then falls back to naming
  // the folder.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string other = os::Utf8Path(it->path().filename());
    if (other == name || !SameText(other, name)) continue;
    if (found) return std::nullopt;  // several: none is the one meant more than another
    // Built on the folder as given, so a bare name comes back bare, without "./".
    found = os::Utf8Path(given.has_parent_path() ? given.parent_path() / os::FsPath(other)
                                                 : os::FsPath(other));
  }
  return found;
}

std::string NotFound(const std::string& path) {
  if (const std::optional<std::string> other = OtherCase(path))
    return path + " was not found; its folder has " + *other +
           ": names differ by letter case here, so name it " + *other;
  std::string folder =
      os::Utf8Path(os::FsPath(os::AbsolutePath(os::FolderOf(path))).lexically_normal());
  // The size test keeps a root folder "/" whole.
  if (folder.size() > 1 && os::IsSeparator(folder.back())) folder.pop_back();
  return path + " was not found (in " + folder + "): check the name and the folder";
}

}  // namespace vorn::host
