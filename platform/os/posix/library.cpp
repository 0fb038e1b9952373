/*
 * Loads shared libraries and looks up their symbols through the dl functions. Failures of loading
 * and unloading become EOsError with the loader's own text, which has to be fetched before another
 * dl call replaces it.
 */
#include "platform/os/library.h"

#include <dlfcn.h>

#include "platform/os/error.h"

namespace vorn::os {

namespace {
std::string DlError() {
  const char* e = ::dlerror();
  return e != nullptr ? e : "unknown reason";
}
}  // namespace

const char* LibrarySuffix() {
  return ".so";
}

LibraryHandle OpenLibrary(const std::string& path) {
  // dlopen would search the system's library folders for a name without a slash, so relative paths
  // are refused.
  if (path.empty() || path[0] != '/')
    throw EOsError("cannot load '" + path + "': the path must be absolute", Errc::kOther,
                   "the path must be absolute");
  ::dlerror();
  // RTLD_NOW makes an unresolved symbol fail here and not at its first call; RTLD_LOCAL keeps the
  // library's symbols from satisfying those of libraries loaded later.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const std::string reason = DlError();
    throw EOsError("cannot load " + path + ": " + reason, Errc::kOther, reason);
  }
  return handle;
}

bool LibraryIsLoaded(const std::string& path) {
  // RTLD_NOLOAD loads nothing, but a handle it returns counts as a reference, which dlclose gives
  // back.
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) ::dlclose(h);
  return h != nullptr;
}

void* LibrarySymbol(LibraryHandle library, const char* name) {
  return ::dlsym(library, name);
}

void CloseLibrary(LibraryHandle library) {
  ::dlerror();
  if (::dlclose(library) != 0) {
    const std::string reason = DlError();
    throw EOsError("cannot unload a library: " + reason, Errc::kOther, reason);
  }
}

std::optional<LoadedImage> ImageContaining(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::nullopt;
  return LoadedImage{info.dli_fbase, info.dli_fname};
}

}  // namespace vorn::os
