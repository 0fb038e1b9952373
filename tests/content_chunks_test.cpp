// Where the history cuts a file: the same cuts however the bytes are fed, pieces within their
// bounds, and an edit that shifts everything after it changes only the pieces around it.
#include "host/content_chunks.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using vorn::host::ChunkCutter;

std::vector<std::string> Cut(const std::string& text, size_t step) {
  std::vector<std::string> pieces(1);
  ChunkCutter cutter;
  for (size_t at = 0; at < text.size(); at += step) {
    std::string_view rest = std::string_view(text).substr(at, step);
    while (!rest.empty()) {
      bool cut = false;
      const size_t taken = cutter.Take(rest, cut);
      pieces.back().append(rest.substr(0, taken));
      rest.remove_prefix(taken);
      if (cut) pieces.emplace_back();
    }
  }
  if (pieces.back().empty()) pieces.pop_back();
  return pieces;
}

std::string Lines(size_t size) {
  std::string text;
  for (long long i = 0; text.size() < size; ++i)
    text += "   \"name\" \"S" + std::to_string(i * 7919 % 100003) + "\" \"stats\" " +
            std::to_string(i * 104729 % 9973) + "\r\n";
  return text;
}

TEST(ChunkCutter, CutsWhereTheContentSaysSo) {
  const std::string text = Lines(6 << 20);
  const std::vector<std::string> pieces = Cut(text, 1 << 20);
  ASSERT_GT(pieces.size(), 6u);
  EXPECT_EQ(Cut(text, 4099), pieces);
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    joined += pieces[i];
    EXPECT_LE(pieces[i].size(), ChunkCutter::kMost);
    if (i + 1 < pieces.size()) {
      EXPECT_GE(pieces[i].size(), ChunkCutter::kLeast);
    }
  }
  EXPECT_TRUE(joined == text);

  // A line inserted near the start and one taken out in the middle: every piece but those
  // around the two places is cut as before.
  std::string edited = text;
  edited.insert(1000, "/ an inserted line\r\n");
  const size_t middle = edited.find("\r\n", edited.size() / 2) + 2;
  edited.erase(middle, edited.find("\r\n", middle) + 2 - middle);
  const std::vector<std::string> again = Cut(edited, 1 << 20);
  const std::set<std::string> before(pieces.begin(), pieces.end());
  size_t changed = 0;
  for (const std::string& piece : again) changed += before.count(piece) == 0 ? 1 : 0;
  EXPECT_LE(changed, 4u);

  // Bytes that never give a cut are cut at the longest piece.
  const std::vector<std::string> flat = Cut(std::string(ChunkCutter::kMost * 2 + 5, 'x'), 65536);
  ASSERT_EQ(flat.size(), 3u);
  EXPECT_EQ(flat[2].size(), 5u);
}

}  // namespace
