// Two sequences aligned by the keys of their items, as a text diff aligns lines: a run the two
// share stays paired, and one item deleted or inserted between them is one item unpaired, not a
// shift of everything after it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vorn::host {

// Pairs (i, j) of items with a[i] == b[j], increasing in both i and j. Where the sequences part,
// the nearest item the two share again is taken (the fewest items passed over on both sides
// together, looking up to several thousand items ahead on one side and any distance on the other);
// what lies between stays unpaired. Linear in the sizes for sequences that differ in few places.
std::vector<std::pair<int, int>> AlignByKey(const std::vector<std::uint64_t>& a,
                                            const std::vector<std::uint64_t>& b);

// `pairs` (as AlignByKey gives them) with the unpaired items of each gap paired in order where the
// gap holds as many items on both sides: an item changed in place. `n` and `m` are the sizes.
std::vector<std::pair<int, int>> PairChangedInPlace(const std::vector<std::pair<int, int>>& pairs,
                                                    int n, int m);

}  // namespace vorn::host
