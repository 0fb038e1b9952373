/*
 * Translates Win32 error codes into the portable Errc values and readable messages, and converts
 * text between UTF-8 and the UTF-16 that wide system calls take. Raise joins the pieces: ReasonOf
 * supplies the wording, CodeOf the category, and both go into the EOsError it throws. The error
 * always arrives as a parameter and nothing here calls GetLastError, so callers must fetch the
 * code before another system call overwrites it.
 */
#include "platform/os/error.h"

#include "platform/os/windows/windows_system.h"

namespace vorn::os {

namespace windows {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call has no buffer and returns the length needed; the second fills a string of that
  // size. Because the byte count is passed instead of -1, no terminating NUL is counted or
  // written.
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                        nullptr);
  return out;
}

Errc CodeOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_MOD_NOT_FOUND:
      return Errc::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Errc::kExists;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return Errc::kAccessDenied;
    case ERROR_WRITE_PROTECT:
      return Errc::kReadOnlyMedia;
    case ERROR_DIRECTORY:
      return Errc::kIsDirectory;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return Errc::kInUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Errc::kNoSpace;
    case ERROR_FILE_TOO_LARGE:
      return Errc::kTooLarge;
    case ERROR_CANT_RESOLVE_FILENAME:
      return Errc::kSymbolicLink;
    default:
      return Errc::kOther;
  }
}

std::string ReasonOf(DWORD error) {
  wchar_t* text = nullptr;
  // ALLOCATE_BUFFER makes the system allocate the text and store its address through the pointer,
  // hence the cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone,
  // as no arguments are passed for them.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0,
      nullptr);
  std::string reason;
  if (n > 0 && text != nullptr) reason = Utf8(text, n);
  if (text != nullptr) ::LocalFree(text);
  // The system's texts end in a full stop and a line end; a message goes on after them.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  if (reason.empty()) reason = "system error " + std::to_string(error);
  return reason;
}

// The suffix comes straight after the closing quote and so brings its own leading space: "open",
// "a.txt" and " for reading" give "cannot open 'a.txt' for reading: " and then the reason.
void Raise(const std::string& action, const std::string& path, DWORD error, const char* after) {
  std::string reason = ReasonOf(error);
  throw EOsError("cannot " + action + " '" + path + "'" + after + ": " + reason, CodeOf(error),
                 reason);
}

}  // namespace windows

Errc CodeOfSystemError(int system_error) {
  return system_error == 0 ? Errc::kOther : windows::CodeOf(static_cast<DWORD>(system_error));
}

}  // namespace vorn::os
