// libFuzzer target: arbitrary bytes as a DAT file of one kind (VORN_FUZZ_KIND, set per target)
// through the real import. A broken property aborts, so that the fuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/import_property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vorn::fuzz::FuzzKind* kind = vorn::fuzz::FindFuzzKind(VORN_FUZZ_KIND);
  if (kind == nullptr) {
    std::fprintf(stderr, "no fuzz kind %s\n", VORN_FUZZ_KIND);
    std::abort();
  }
  const auto broken = vorn::fuzz::CheckImport(*kind, {reinterpret_cast<const char*>(data), size});
  if (broken) {
    std::fprintf(stderr, "import property broken (%s): %s\n", VORN_FUZZ_KIND, broken->c_str());
    std::abort();
  }
  return 0;
}
