// A shared library that is no component package. When something loads it, it leaves a mark at the
// path in VORN_DECOY_MARK, so that a test can tell whether it was picked up.
#include <cstdio>
#include <cstdlib>

namespace {

[[gnu::constructor]] void LeaveMark() {
  const char* path = std::getenv("VORN_DECOY_MARK");
  if (path == nullptr) return;
  if (std::FILE* f = std::fopen(path, "ab")) std::fclose(f);
}

}  // namespace
