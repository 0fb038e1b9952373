/*
 * Loads DLLs, looks up their symbols, unloads them and finds the loaded image that holds an
 * address. The handle from OpenLibrary is the HMODULE itself, cast, and each successful open takes
 * a reference that CloseLibrary gives back. A failed load or unload throws EOsError, while a
 * failed lookup is reported by a null or empty result.
 */
#include "platform/os/library.h"

#include <vector>

#include "platform/os/path.h"
#include "platform/os/windows/windows_system.h"

namespace vorn::os {

const char* LibrarySuffix() {
  return ".dll";
}

// Only the library's own folder, the executable's and the system's are searched for what the
// library needs, never the current folder or PATH.
LibraryHandle OpenLibrary(const std::string& path) {
  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR requires a full path, since the folder to search is taken
  // from it.
  if (!IsAbsolutePath(path))
    throw EOsError("cannot load '" + path + "': the path must be absolute", Errc::kOther,
                   "the path must be absolute");
  HMODULE h = ::LoadLibraryExW(windows::SystemPath(path).c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (h == nullptr) {
    const DWORD error = ::GetLastError();
    const std::string reason = windows::ReasonOf(error);
    throw EOsError("cannot load " + path + ": " + reason, windows::CodeOf(error), reason);
  }
  return reinterpret_cast<LibraryHandle>(h);
}

bool LibraryIsLoaded(const std::string& path) {
  // This takes no reference, so the library may be unloaded by another thread right after the
  // answer.
  return ::GetModuleHandleW(windows::SystemPath(path).c_str()) != nullptr;
}

void* LibrarySymbol(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(LibraryHandle library) {
  if (!::FreeLibrary(static_cast<HMODULE>(library))) {
    const DWORD error = ::GetLastError();
    const std::string reason = windows::ReasonOf(error);
    throw EOsError("cannot unload a library: " + reason, windows::CodeOf(error), reason);
  }
}

std::optional<LoadedImage> ImageContaining(const void* address) {
  HMODULE module = nullptr;
  // FROM_ADDRESS makes the call read its name argument as an address inside the module.
  // UNCHANGED_REFCOUNT takes no reference, so the handle in the result must not be freed.
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module))
    return std::nullopt;
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(module, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    // A result equal to the buffer size means the path was cut off, so the buffer grows from 260
    // to 520 and so on.
    if (n < buf.size())
      return LoadedImage{module, windows::FromSystemPath(std::wstring(buf.data(), n))};
    buf.resize(buf.size() * 2);
  }
}

}  // namespace vorn::os
