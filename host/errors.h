// The host's own errors: a refusal the host decides (a target that is no DAT file, data that
// would not come back), as opposed to one the framework raised.
#pragma once

#include "platform/exceptions.h"

namespace vorn::host {

class HostError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace vorn::host
