#include "platform/os/error.h"

namespace vorn::os {

EOsError::~EOsError() = default;

}  // namespace vorn::os
