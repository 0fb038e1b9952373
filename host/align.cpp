#include "host/align.h"

#include <algorithm>

namespace vorn::host {

namespace {

// How far ahead on the nearer side an item shared again is looked for.
constexpr int kLookAhead = 4096;

// The positions of every key of a range, sorted, for finding a key's first place at or after a
// position.
class Positions {
 public:
  Positions(const std::vector<std::uint64_t>& keys, int from, int to) {
    index_.reserve(static_cast<size_t>(to - from));
    for (int i = from; i < to; ++i) index_.emplace_back(keys[static_cast<size_t>(i)], i);
    std::sort(index_.begin(), index_.end());
  }
  // The first position >= at of `key`, or -1.
  int FirstAtOrAfter(std::uint64_t key, int at) const {
    const auto it = std::lower_bound(index_.begin(), index_.end(), std::make_pair(key, at));
    return it != index_.end() && it->first == key ? it->second : -1;
  }

 private:
  std::vector<std::pair<std::uint64_t, int>> index_;
};

}  // namespace

std::vector<std::pair<int, int>> AlignByKey(const std::vector<std::uint64_t>& a,
                                            const std::vector<std::uint64_t>& b) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  std::vector<std::pair<int, int>> out;
  // The runs both begin and end with, which is all of it for sequences that differ in one place.
  int head = 0;
  while (head < n && head < m && a[static_cast<size_t>(head)] == b[static_cast<size_t>(head)])
    out.emplace_back(head, head), ++head;
  int tail = 0;
  while (tail < n - head && tail < m - head &&
         a[static_cast<size_t>(n - 1 - tail)] == b[static_cast<size_t>(m - 1 - tail)])
    ++tail;
  const int end_a = n - tail, end_b = m - tail;
  if (head < end_a && head < end_b) {
    const Positions in_a(a, head, end_a), in_b(b, head, end_b);
    int i = head, j = head;
    while (i < end_a && j < end_b) {
      if (a[static_cast<size_t>(i)] == b[static_cast<size_t>(j)]) {
        out.emplace_back(i, j);
        ++i, ++j;
        continue;
      }
      // The nearest pair (x, y) shared again: x + y as small as it gets, with one of the two
      // within the look-ahead.
      int best = -1, bx = 0, by = 0;
      for (int k = 0; k < kLookAhead && (best < 0 || k < best); ++k) {
        if (i + k < end_a) {
          const int y = in_b.FirstAtOrAfter(a[static_cast<size_t>(i + k)], j);
          if (y >= 0 && (best < 0 || k + y - j < best)) best = k + y - j, bx = k, by = y - j;
        }
        if (j + k < end_b) {
          const int x = in_a.FirstAtOrAfter(b[static_cast<size_t>(j + k)], i);
          if (x >= 0 && (best < 0 || x - i + k < best)) best = x - i + k, bx = x - i, by = k;
        }
        if (i + k >= end_a && j + k >= end_b) break;
      }
      if (best < 0) {
        // Nothing shared again within reach: pass over what was looked at.
        i += kLookAhead;
        j += kLookAhead;
        continue;
      }
      i += bx;
      j += by;
    }
  }
  for (int t = tail; t > 0; --t) out.emplace_back(n - t, m - t);
  return out;
}

std::vector<std::pair<int, int>> PairChangedInPlace(const std::vector<std::pair<int, int>>& pairs,
                                                    int n, int m) {
  std::vector<std::pair<int, int>> out;
  int i = 0, j = 0;
  auto gap = [&](int to_i, int to_j) {
    if (to_i - i == to_j - j)
      for (; i < to_i; ++i, ++j) out.emplace_back(i, j);
  };
  for (const auto& [pi, pj] : pairs) {
    gap(pi, pj);
    out.emplace_back(pi, pj);
    i = pi + 1;
    j = pj + 1;
  }
  gap(n, m);
  return out;
}

}  // namespace vorn::host
