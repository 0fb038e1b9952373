// RunVorn in a build without the vorn executable (the Windows build so far): the tests that run
// it are skipped (VORN_NEEDS_EXECUTABLE) before they get here.
#include <stdexcept>

#include "tests/test_support.h"

namespace vorn::test {

bool HasVornExecutable() {
  return false;
}

bool PrivateMounts() {
  return false;
}

RunResult RunVorn(const std::vector<std::string>&, const std::string&,
                  const std::function<void()>&) {
  throw std::logic_error("this build has no vorn executable to run");
}

}  // namespace vorn::test
