#include "platform/os/process.h"

#include <vector>

#include "platform/os/windows/windows_system.h"

namespace vorn::os {

namespace {
void (*interrupt_handler)() = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (interrupt_handler != nullptr) interrupt_handler();
  return TRUE;
}

void (*cleanup_handler)() = nullptr;

// The console runs its control handlers on a thread of their own, where the cleanup may run.
BOOL WINAPI OnControlCleanUp(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (cleanup_handler != nullptr) cleanup_handler();
  ::ExitProcess(CONTROL_C_EXIT);
}
}  // namespace

std::int64_t ProcessId() {
  return static_cast<std::int64_t>(::GetCurrentProcessId());
}

bool ProcessAlive(std::int64_t pid) {
  if (pid <= 0) return false;
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  ::CloseHandle(h);
  return running;
}

std::string ExecutablePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return windows::FromSystemPath(std::wstring(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

std::optional<std::string> GetEnv(const std::string& name) {
  const std::wstring wname = windows::Wide(name);
  std::vector<wchar_t> buf(256);
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n =
        ::GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buf.size()) return windows::Utf8(buf.data(), n);
    buf.resize(n);
  }
}

void SetEnv(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(windows::Wide(name).c_str(), windows::Wide(value).c_str());
}

void UnsetEnv(const std::string& name) {
  ::SetEnvironmentVariableW(windows::Wide(name).c_str(), nullptr);
}

std::optional<std::int64_t> FileSizeLimit() {
  return std::nullopt;
}

void IgnoreFileSizeSignal() {}

void OnInterrupt(void (*handler)()) {
  interrupt_handler = handler;
  ::SetConsoleCtrlHandler(&OnControl, TRUE);
}

void CleanUpOnInterrupt(void (*cleanup)()) {
  cleanup_handler = cleanup;
  ::SetConsoleCtrlHandler(&OnControl, FALSE);
  ::SetConsoleCtrlHandler(&OnControlCleanUp, TRUE);
}

}  // namespace vorn::os
