#include "platform/exceptions.h"

namespace vorn {

// The key functions: they anchor each class's type information in this library.
Exception::~Exception() = default;
EConvertError::~EConvertError() = default;
EInOutError::~EInOutError() = default;
EListError::~EListError() = default;
EDatabaseError::~EDatabaseError() = default;
EDeferredStoreFailed::~EDeferredStoreFailed() = default;
EPackageError::~EPackageError() = default;

}  // namespace vorn
