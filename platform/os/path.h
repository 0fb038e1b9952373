// Paths as the rest of vorn holds them: UTF-8 strings. The Windows implementation converts them
// to UTF-16 at the system, takes drive letters, backslashes and names past 260 characters; the
// POSIX one passes the bytes through.
#pragma once

#include <filesystem>
#include <string>

#include "platform/exports.h"

namespace vorn::os {

// Whether the path names a place independent of the current folder ("/x"; "C:\x", "\\server\x").
VORN_PLATFORM_API bool IsAbsolutePath(const std::string& path);
// Whether c separates the parts of a path ('/'; '/' and '\' on Windows).
VORN_PLATFORM_API bool IsSeparator(char c);
// The path made absolute against the current folder, without resolving links.
VORN_PLATFORM_API std::string AbsolutePath(const std::string& path);
// The folder a path lies in: "." for a bare name, the root for a name in the root.
VORN_PLATFORM_API std::string FolderOf(const std::string& path);
// The path with every link resolved, or the path itself when it cannot be resolved.
VORN_PLATFORM_API std::string ResolvedPath(const std::string& path);
// Whether two file names are the same name on this system: byte for byte on POSIX, without
// regard to letter case on Windows ("UNIT.DAT" and "unit.dat").
VORN_PLATFORM_API bool SameFileName(const std::string& a, const std::string& b);

// For std::filesystem: the path of UTF-8 text, and the UTF-8 text of a path.
VORN_PLATFORM_API std::filesystem::path FsPath(const std::string& utf8);
VORN_PLATFORM_API std::string Utf8Path(const std::filesystem::path& path);

}  // namespace vorn::os
