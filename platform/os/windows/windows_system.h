// What the Windows implementation shares: UTF-8 and UTF-16, paths as the system takes them, and
// the system's errors as EOsError. For the files of this folder only.
#pragma once

#include <windows.h>

#include <string>

#include "platform/os/error.h"

namespace vorn::os::windows {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* text, size_t length);
inline std::string Utf8(const std::wstring& text) {
  return Utf8(text.data(), text.size());
}

// The path as the system's file calls take it: UTF-16, backslashes, and for a long path absolute
// with the \\?\ prefix, which lifts the limit of 260 characters.
std::wstring SystemPath(const std::string& utf8);
// A path the system gave back, without a \\?\ prefix, in UTF-8.
std::string FromSystemPath(std::wstring path);

Errc CodeOf(DWORD error);
std::string ReasonOf(DWORD error);
// "cannot ACTION 'PATH'[ AFTER]: REASON"
[[noreturn]] void Raise(const std::string& action, const std::string& path, DWORD error,
                        const char* after = "");

// Owns a HANDLE for the length of a call.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (Valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE Get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace vorn::os::windows
