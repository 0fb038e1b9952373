/*
 * Converts paths between the program's UTF-8 and the form that wide Windows calls take, and
 * answers questions about them. SystemPath leads outwards and adds a prefix to long paths;
 * FromSystemPath leads back and strips it. IsAbsolutePath, FolderOf and SameFileName judge the
 * text alone, while ResolvedPath has to open the file.
 */
#include "platform/os/path.h"

#include <vector>

#include "platform/os/windows/windows_system.h"

namespace vorn::os {

namespace windows {

namespace {
// Below this length a path goes to the system as it is; the limit of 260 characters counts the
// terminating NUL, and a folder must leave room for a file name of 8.3 characters in it.
constexpr size_t kPlainPathLength = 240;

std::wstring FullPath(const std::wstring& path) {
  // With no buffer the call returns a length that includes the terminating NUL; the second call
  // returns one without it, so the resize drops the NUL.
  DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring out(n, L'\0');
  n = ::GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
  out.resize(n);
  return out;
}
}  // namespace

std::wstring SystemPath(const std::string& utf8) {
  std::wstring path = Wide(utf8);
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  if (path.size() < kPlainPathLength) return path;
  path = FullPath(path);
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
  // A share keeps its name behind UNC: \\server\share\x becomes \\?\UNC\server\share\x.
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

std::string FromSystemPath(std::wstring path) {
  // The longer prefix must be tested first, as the shorter one matches it too and would leave
  // "UNC\server\share".
  if (path.starts_with(L"\\\\?\\UNC\\"))
    path = L"\\\\" + path.substr(8);
  else if (path.starts_with(L"\\\\?\\"))
    path = path.substr(4);
  return Utf8(path);
}

}  // namespace windows

using windows::FromSystemPath;
using windows::SystemPath;

bool IsAbsolutePath(const std::string& path) {
  // The separator after the colon matters: "C:a" depends on the drive's current folder and is not
  // absolute.
  if (path.size() >= 3 &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':' && IsSeparator(path[2]))
    return true;
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  return FromSystemPath(windows::FullPath(windows::Wide(path)));
}

std::string FolderOf(const std::string& path) {
  // The cut ends just past the last separator. For "C:\a\b" it is 5, which gives "C:\a"; "a.txt"
  // gives "." and "C:a.txt" gives "C:".
  size_t cut = path.size();
  while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
  if (cut == 0) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  const std::string folder = path.substr(0, cut - 1);
  // The root keeps its separator: "C:\", "\".
  if (folder.empty() || (folder.size() == 2 && folder[1] == ':')) return path.substr(0, cut);
  return folder;
}

std::string ResolvedPath(const std::string& path) {
  windows::Handle h(::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // A path that can't be opened, such as one not yet created, comes back unchanged and without an
  // error.
  if (!h.Valid()) return path;
  std::vector<wchar_t> buf(512);
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h.Get(), buf.data(), static_cast<DWORD>(buf.size()),
                                                FILE_NAME_NORMALIZED);
    if (n == 0) return path;
    if (n < buf.size()) return FromSystemPath(std::wstring(buf.data(), n));
    buf.resize(n + 1);
  }
}

bool SameFileName(const std::string& a, const std::string& b) {
  const std::wstring wa = windows::Wide(a), wb = windows::Wide(b);
  // Ordinal comparison ignores case without regard to the user's locale. Only the spelling counts,
  // so a relative and a full path to one file differ.
  return ::CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(windows::Wide(utf8));
}

std::string Utf8Path(const std::filesystem::path& path) {
  return windows::Utf8(path.native());
}

}  // namespace vorn::os
