// How the vorn command ends and how its lines begin, decided here alone: every error class and
// every notice level with the prefix of its line, every outcome with its exit status.
#pragma once

#include <string_view>

#include "host/errors.h"
#include "host/notices.h"

namespace vorn::cli {

enum ExitStatus : int {
  kDone = 0,      // the command did what was asked, or the answer is "yes"
  kAnswerNo = 1,  // the answer is "no": differences found, not in sync, a processor's warning
  kFailed = 2,    // refused or failed, said on a line "vorn: error: ..."
};

struct Ending {
  std::string_view prefix;
  ExitStatus status;
};

inline constexpr std::string_view kErrorPrefix = "vorn: error: ";

struct ErrorEnding {
  host::ErrorClass cls;
  Ending ending;
};

// The one table: what an error of each class ends the command with. Refusals and failures alike
// are errors: nothing was done, and the line says why.
inline constexpr ErrorEnding kErrorEndings[] = {
    {host::ErrorClass::kUsage, {kErrorPrefix, kFailed}},     // asked wrongly
    {host::ErrorClass::kRefused, {kErrorPrefix, kFailed}},   // data would not come back
    {host::ErrorClass::kConflict, {kErrorPrefix, kFailed}},  // changes would be overwritten
    {host::ErrorClass::kFailed, {kErrorPrefix, kFailed}},    // it could not be done
};

// An error that is not the host's own (a file or database that failed) ends as kFailed does.
constexpr Ending EndingOf(host::ErrorClass cls) {
  for (const ErrorEnding& e : kErrorEndings)
    if (e.cls == cls) return e.ending;
  return {kErrorPrefix, kFailed};
}

// What goes on anyway (a --force, a processor's warning) and what is only a hint.
constexpr std::string_view PrefixOf(host::NoticeLevel level) {
  return level == host::NoticeLevel::kWarning ? "vorn: warning: " : "vorn: note: ";
}

// For vorn --help and the README.
inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 done; 1 the answer is \"no\" (differences found, not in sync, a\n"
    "processor's warning); 2 refused or failed, said on a line \"vorn: error: ...\".";

}  // namespace vorn::cli
