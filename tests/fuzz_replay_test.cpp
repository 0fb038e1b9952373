// Replays every kind's seed corpus, its example file and the inputs that once broke the import
// property (tests/fuzz_regressions/KIND), so that ctest keeps what the fuzzers found fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/import_property.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using vorn::fuzz::FuzzKind;

// A folder that does not exist gives an empty list, not an error, so a kind needs no folder of
// findings. Sorting fixes the order, which directory iteration leaves open.
std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file()) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

class FuzzReplay : public ::testing::TestWithParam<FuzzKind> {};

TEST_P(FuzzReplay, EveryKeptInputHoldsTheImportProperty) {
  const FuzzKind& kind = GetParam();
  const fs::path source = VORN_SOURCE_DIR;
  std::vector<fs::path> files{source / "examples" / kind.example};
  // The example file must exist, or a wrong path would go unnoticed; the two folders below may be
  // absent.
  ASSERT_TRUE(fs::is_regular_file(files.front())) << files.front();
  // Seeds are shared between namesakes, findings are not: K_dat reads corpus/K but
  // fuzz_regressions/K_dat.
  for (const fs::path& folder : {source / "tests/fuzz/corpus" / vorn::fuzz::SeedFolder(kind),
                                 source / "tests/fuzz_regressions" / kind.id}) {
    const auto more = FilesIn(folder);
    files.insert(files.end(), more.begin(), more.end());
  }
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    // EXPECT lets the loop go on after a broken file, and the trace names the file in each
    // failure.
    EXPECT_EQ(vorn::fuzz::CheckImport(kind, vorn::test::ReadFile(file.string())), std::nullopt);
  }
}

// GoogleTest needs unique parameter names, which the ids provide.
INSTANTIATE_TEST_SUITE_P(Kinds, FuzzReplay, ::testing::ValuesIn(vorn::fuzz::FuzzKinds()),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
