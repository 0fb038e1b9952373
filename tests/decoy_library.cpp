// A shared library that is no component package. When something loads it, it leaves a mark at the
// path in VORN_DECOY_MARK, so that a test can tell whether it was picked up.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

[[gnu::constructor]] void LeaveMark() {
  const char* path = std::getenv("VORN_DECOY_MARK");
  if (path == nullptr) return;
  const int fd = ::open(path, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

}  // namespace
