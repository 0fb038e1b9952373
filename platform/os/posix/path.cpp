/*
 * Handles paths as plain byte strings, in which only '/' separates. Functions that ask the system
 * return their input when it gives no answer, so callers get no error from them.
 */
#include "platform/os/path.h"

#include <climits>
#include <cstdlib>
#include <system_error>

namespace vorn::os {

bool IsAbsolutePath(const std::string& path) {
  return !path.empty() && path[0] == '/';
}

bool IsSeparator(char c) {
  return c == '/';
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  // Dot parts are not folded: "../x" in "/a/b" gives "/a/b/../x".
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.string();
}

std::string FolderOf(const std::string& path) {
  // "/a/b" gives "/a", "/x" gives "/", and "a/b/" gives "a/b", as a trailing slash counts as the
  // cut.
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

bool SameFileName(const std::string& a, const std::string& b) {
  return a == b;
}

std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(utf8);
}

std::string Utf8Path(const std::filesystem::path& path) {
  return path.string();
}

}  // namespace vorn::os
