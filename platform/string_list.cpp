#include "platform/string_list.h"

#include "platform/exceptions.h"

namespace vorn {

void TStringList::OutOfRange(int index) {
  throw EListError(index);
}

void TStringList::Append(std::string_view line, std::intptr_t tag) {
  lines_.emplace_back(line);
  tags_.push_back(tag);
  ++count_;
}

}  // namespace vorn
