/*
 * Maps a raw errno to an Errc, with 0 giving kOther.
 */
#include "platform/os/error.h"

#include "platform/os/posix/posix_error.h"

namespace vorn::os {

Errc CodeOfSystemError(int system_error) {
  return system_error == 0 ? Errc::kOther : posix::CodeOf(system_error);
}

}  // namespace vorn::os
