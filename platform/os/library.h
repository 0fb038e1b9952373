// Dynamic libraries: opened by absolute path only (nothing is searched for, so no folder on a
// search path can slip a library of the same name in), looked up by exported name, closed.
#pragma once

#include <optional>
#include <string>

#include "platform/exports.h"

namespace vorn::os {

using LibraryHandle = void*;

// The file name ending of a library on this system: ".so", ".dll".
VORN_PLATFORM_API const char* LibrarySuffix();
// Opens the library at the absolute `path`, resolving everything it needs now and keeping its
// names to itself. Opening an open library again gives the same handle and must be matched by
// one more CloseLibrary. Raises EOsError with the system's reason.
VORN_PLATFORM_API LibraryHandle OpenLibrary(const std::string& path);
// Whether the library at `path` is loaded in this process, without loading it.
VORN_PLATFORM_API bool LibraryIsLoaded(const std::string& path);
// The address the library exports under `name`, or nullptr.
VORN_PLATFORM_API void* LibrarySymbol(LibraryHandle library, const char* name);
// Raises EOsError when the system refuses.
VORN_PLATFORM_API void CloseLibrary(LibraryHandle library);

// The loaded file (executable or library) that holds `address`: where it is mapped and its path.
struct LoadedImage {
  const void* base = nullptr;
  std::string path;
};
VORN_PLATFORM_API std::optional<LoadedImage> ImageContaining(const void* address);

}  // namespace vorn::os
