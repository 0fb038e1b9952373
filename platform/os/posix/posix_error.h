// errno as EOsError, for the POSIX implementation only.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os/error.h"

namespace vorn::os::posix {

// Groups errno values by what a caller can act on. ENOTDIR joins ENOENT because "a/b" cannot exist
// when "a" is a file. Values not listed, such as EINVAL, become kOther, so callers that need to
// tell those apart must look at errno itself.
inline Errc CodeOf(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return Errc::kNotFound;
    case EEXIST:
      return Errc::kExists;
    case EACCES:
    case EPERM:
      return Errc::kAccessDenied;
    case EROFS:
      return Errc::kReadOnlyMedia;
    case EISDIR:
      return Errc::kIsDirectory;
    case ETXTBSY:
    case EBUSY:
      return Errc::kInUse;
    case ENOSPC:
    case EDQUOT:
      return Errc::kNoSpace;
    case EFBIG:
      return Errc::kTooLarge;
    case ELOOP:
      return Errc::kSymbolicLink;
    default:
      return Errc::kOther;
  }
}

// "cannot ACTION 'PATH'[ AFTER]: REASON"
[[noreturn]] inline void Raise(const std::string& action, const std::string& path, int err,
                               const char* after = "") {
  // Copied into a string because a later strerror call may reuse its buffer.
  std::string reason = std::strerror(err);
  throw EOsError("cannot " + action + " '" + path + "'" + after + ": " + reason, CodeOf(err),
                 reason);
}

}  // namespace vorn::os::posix
