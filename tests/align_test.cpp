// Sequences aligned by key: what stays paired when items are inserted, deleted or changed, also
// where the change is longer than the look-ahead on one side, and only equal keys ever pair.
#include "host/align.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Keys = std::vector<std::uint64_t>;

Keys Range(std::uint64_t from, std::uint64_t to) {
  Keys out;
  for (std::uint64_t k = from; k < to; ++k) out.push_back(k);
  return out;
}

Keys Join(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct AlignCase {
  const char* name;
  Keys a, b;
  size_t paired;  // as many as a longest common subsequence holds
};

const AlignCase kCases[] = {
    {"Same", Range(0, 7), Range(0, 7), 7},
    {"OneDeletedInTheMiddle", Range(0, 7), Join(Range(0, 3), Range(4, 7)), 6},
    {"OneInsertedFirst", Range(0, 7), Join({99}, Range(0, 7)), 7},
    {"OneChangedInPlace", Range(0, 7), Join(Join(Range(0, 3), {99}), Range(4, 7)), 6},
    // Longer than the look-ahead, with ends that differ too.
    {"ALongRunInserted", Join(Join({500}, Range(0, 50)), {501}),
     Join(Join(Range(1000, 7000), Range(0, 50)), {502}), 50},
    {"ALongRunDeleted", Join(Join(Range(1000, 7000), Range(0, 50)), {502}),
     Join(Join({500}, Range(0, 50)), {501}), 50},
    {"RepeatedKeys", {1, 2, 1, 2, 1}, {2, 1, 2, 1}, 4},
    {"NothingShared", Range(0, 10), Range(10, 20), 0},
    {"OneSideEmpty", Range(0, 3), {}, 0},
};

class Align : public testing::TestWithParam<AlignCase> {};

TEST_P(Align, PairsEqualKeysInOrderAndAsManyAsTheyShare) {
  const AlignCase& c = GetParam();
  const auto pairs = vorn::host::AlignByKey(c.a, c.b);
  EXPECT_EQ(pairs.size(), c.paired);
  for (size_t k = 0; k < pairs.size(); ++k) {
    const auto [i, j] = pairs[k];
    EXPECT_EQ(c.a[static_cast<size_t>(i)], c.b[static_cast<size_t>(j)]) << k;
    if (k > 0) {
      EXPECT_LT(pairs[k - 1].first, i);
      EXPECT_LT(pairs[k - 1].second, j);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, Align, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A gap of one item on each side is an item changed in place; a gap of unequal sides is not.
TEST(Align, ChangedInPlacePairsEqualGapsOnly) {
  const Keys a = {0, 1, 2, 3, 4}, b = {0, 9, 2, 8, 7, 4};
  const auto pairs = vorn::host::PairChangedInPlace(vorn::host::AlignByKey(a, b), 5, 6);
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 1}, {2, 2}, {4, 5}};
  EXPECT_EQ(pairs, expected);
}

}  // namespace
