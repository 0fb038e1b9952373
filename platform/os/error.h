// How the operating system layer reports a failure: an EInOutError that also carries what kind
// of failure it was and the system's own reason, so that a caller can say more (a folder that is
// not writable, a file another program holds open) without reading the message.
#pragma once

#include <string>

#include "platform/exceptions.h"

namespace vorn::os {

enum class Errc {
  kOther,
  kNotFound,       // no such file or folder
  kExists,         // the name is taken
  kAccessDenied,   // no right to do it, or the file is read-only
  kReadOnlyMedia,  // a file system or medium that cannot be written
  kIsDirectory,
  kInUse,        // another program holds the file open and does not share it
  kNoSpace,      // the disk or quota is full
  kTooLarge,     // beyond the file size this process may write
  kSymbolicLink  // a link where none may be followed
};

class VORN_PLATFORM_API EOsError : public EInOutError {
 public:
  EOsError(const std::string& message, Errc code, std::string reason)
      : EInOutError(message), code_(code), reason_(std::move(reason)) {}
  ~EOsError() override;

  Errc Code() const { return code_; }
  // The system's text for the failure ("No such file or directory").
  const std::string& Reason() const { return reason_; }

 private:
  Errc code_;
  std::string reason_;
};

// The kind of a failure from the number the system gave for it (errno on POSIX, GetLastError on
// Windows), as a library that keeps that number reports it.
VORN_PLATFORM_API Errc CodeOfSystemError(int system_error);

}  // namespace vorn::os
