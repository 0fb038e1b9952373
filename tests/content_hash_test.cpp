// The lines hash: two texts that an import reads to the same lines hash alike, whatever their
// line ends, and however the bytes are cut into pieces; any other difference shows.
#include "host/content_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using vorn::host::Hash128;
using vorn::host::LinesHasher;

Hash128 Lines(const std::string& text, size_t piece = std::string::npos) {
  LinesHasher h;
  for (size_t at = 0; at < text.size(); at += piece)
    h.Update(text.data() + at, std::min(piece, text.size() - at));
  return h.Digest();
}

TEST(LinesHash, LineEndsAloneMakeNoDifference) {
  const char* same[] = {"a\r\nb\r\n", "a\nb\n", "a\nb", "a\r\nb", "a\r\nb\r"};
  for (const char* text : same) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    EXPECT_EQ(Lines(text), Lines("a\nb\n"));
    // A CR at the end of one piece and its LF at the start of the next.
    for (size_t piece = 1; piece <= 3; ++piece) EXPECT_EQ(Lines(text, piece), Lines("a\nb\n"));
  }
}

TEST(LinesHash, WhatTheLinesHoldMakesADifference) {
  const std::pair<const char*, const char*> differ[] = {
      {"a\rb\n", "a\nb\n"},  // a CR inside a line is a byte of it
      {"a\r\r\n", "a\r\n"},  // only the CR right before the LF ends the line
      {"a\n\n", "a\n"},      // an empty line is a line
      {"\n", ""},            // and so is the only one
      {"a b\n", "a  b\n"},
  };
  for (const auto& [one, other] : differ) {
    SCOPED_TRACE(::testing::PrintToString(std::string(one)));
    EXPECT_NE(Lines(one), Lines(other));
    EXPECT_EQ(Lines(one, 1), Lines(one));
  }
}

}  // namespace
