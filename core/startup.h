// A processor module's start-up and shut-down, run from its package's module table. The counter
// goes down at each initialization and up at each finalization; once it is back at 0 nothing uses
// the module any more, and its string variables give their memory back.
#pragma once

#include <cstdint>
#include <string>

namespace vorn::core {

inline void StartModule(std::int32_t& counter) {
  --counter;
}

template <class... Strings>
void StopModule(std::int32_t& counter, Strings&... strings) {
  if (++counter == 0) (std::string().swap(strings), ...);
}

}  // namespace vorn::core
