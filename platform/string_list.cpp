#include "platform/string_list.h"

#include "platform/exceptions.h"

namespace vorn {

void TStringList::OutOfRange(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace vorn
