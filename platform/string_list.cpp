#include "platform/string_list.h"

#include "platform/exceptions.h"

namespace vorn {

void TStringList::Check(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::operator[](int index) const {
  Check(index);
  return lines_[static_cast<size_t>(index)];
}

std::intptr_t TStringList::Objects(int index) const {
  Check(index);
  return tags_[static_cast<size_t>(index)];
}

}  // namespace vorn
