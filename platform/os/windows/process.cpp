/*
 * Runs child programs, checks whether a process lives, reads this process's arguments, path and
 * environment, and decides what a console interrupt does. RunProgram builds one command line
 * through Quoted, hands the child three inheritable file handles and blocks until it ends.
 * OnInterrupt and CleanUpOnInterrupt each store a function in a global that the matching control
 * handler reads later on another thread.
 */
#include "platform/os/process.h"

#include <cwchar>
#include <vector>

#include "platform/os/windows/windows_system.h"
// After the system's main header, which it needs.
#include <shellapi.h>

namespace vorn::os {

namespace {
void (*interrupt_handler)() = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  // FALSE passes the event on to the next handler. TRUE ends the chain, so after Ctrl+C or
  // Ctrl+Break the process lives on and the stored function decides what follows.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (interrupt_handler != nullptr) interrupt_handler();
  return TRUE;
}

void (*cleanup_handler)() = nullptr;

// The console runs its control handlers on a thread of their own, where the cleanup may run.
BOOL WINAPI OnControlCleanUp(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // The program's other threads are still running during the cleanup, so it must cope with files
  // and data they have in use.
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
  // Access denied proves that the process exists, though it may not be queried. Other failures,
  // such as an unknown id, count as not alive.
  if (h == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // An ended process can still be opened while someone holds a handle to it, so opening it is not
  // proof enough.
  const bool running = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  ::CloseHandle(h);
  return running;
}

namespace {

// One argument as the C runtime's parser takes it back: quoted when it holds blanks or quotes or
// is empty, a quote escaped, and the backslashes before a quote (or the closing one) doubled.
std::wstring Quoted(const std::wstring& arg) {
  // Backslashes alone need no quoting, since the parser treats them specially only before a quote:
  // C:\a\b passes as it is.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes three: two that read back as one, and one that escapes
    // the quote. Before other characters the count stays unchanged.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Without the doubling, the last backslash of "C:\my dir\" would escape the closing quote and
  // the next argument would run into this one.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
  // The TRUE marks the handle as inheritable; CreateProcessW passes on only handles marked so,
  // even when told to inherit.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE h = ::CreateFileW(windows::SystemPath(path).c_str(), access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) windows::Raise("open", path, ::GetLastError());
  return h;
}

}  // namespace

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& cwd, const std::string& in_path, const std::string& out_path,
               const std::string& err_path) {
  // NUL is the null device, so a child without an input file reads end of file at once instead of
  // waiting on the console.
  windows::Handle in(
      Inheritable(in_path.empty() ? std::string("NUL") : in_path, GENERIC_READ, OPEN_EXISTING));
  windows::Handle out(Inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS));
  windows::Handle err(Inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS));
  std::wstring line = Quoted(windows::Wide(program));
  for (const std::string& a : args) line += L" " + Quoted(windows::Wide(a));
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in.Get();
  start.hStdOutput = out.Get();
  start.hStdError = err.Get();
  PROCESS_INFORMATION child{};
  const std::wstring folder = windows::Wide(cwd);
  // The program is named twice: as the exact file to run, which avoids a search through PATH, and
  // as the first word of the line, which the child sees as argv[0]. CreateProcessW may write into
  // the line, so it must be a mutable buffer.
  if (!::CreateProcessW(windows::SystemPath(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, cwd.empty() ? nullptr : folder.c_str(),
                        &start, &child))
    windows::Raise("run", program, ::GetLastError());
  windows::Handle process(child.hProcess), thread(child.hThread);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(child.hProcess, &code);
  // Exit codes are unsigned on Windows, so a crash code such as 0xC0000005 comes back as a
  // negative number.
  return static_cast<int>(code);
}

void KillThisProcess() {
  ::TerminateProcess(::GetCurrentProcess(), 137);
  // Reached only if TerminateProcess returns. Neither call runs destructors or atexit functions,
  // nor flushes the C streams.
  std::_Exit(137);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int n = 0;
  // The narrow argv may have lost characters outside the active code page, so the UTF-16 command
  // line is split again. If the count differs from argc, argv is used as given.
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (wide == nullptr || n != argc) {
    if (wide != nullptr) ::LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(windows::Utf8(wide[i], std::wcslen(wide[i])));
  ::LocalFree(wide);
  return out;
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
    // Zero stands for both a missing variable and an empty one; the last error, cleared before the
    // call, tells them apart.
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buf.size()) return windows::Utf8(buf.data(), n);
    // Here the result is the size needed with its NUL. The loop asks again, since the value may
    // have grown in between.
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
  // The function is stored before its handler is registered, so an early event already finds it.
  // OnControl is removed, and a function given to OnInterrupt is no longer called.
  cleanup_handler = cleanup;
  ::SetConsoleCtrlHandler(&OnControl, FALSE);
  ::SetConsoleCtrlHandler(&OnControlCleanUp, TRUE);
}

}  // namespace vorn::os
