// The lines hash: two texts that an import reads to the same lines hash alike, whatever their
// line ends, and however the bytes are cut into pieces; any other difference shows.
#include "host/content_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/file_stamp.h"
#include "tests/test_support.h"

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

// A file is read in pieces: its hashes are those of its whole text, with a CR LF cut between two
// pieces too. Where its stamp is not to be trusted, the content decides whether it changed: the
// same bytes, or other bytes of the same lines, are no change.
TEST(FileUnchanged, AFileWhoseStampIsNotTrustedIsJudgedByItsContent) {
  vorn::test::ScratchDir dir;
  const std::string path = dir.Path("UNIT.DAT");
  std::string text;
  for (int i = 0; text.size() < (600 << 10); ++i)
    text += "\"name\" \"" + std::to_string(i) + "\"\r\n";
  text.insert((256 << 10) - 1, "\"x\"\r\n");  // the CR the last byte of the first piece
  vorn::test::WriteFile(path, text);
  ASSERT_EQ(vorn::host::HashFileAndLines(path).lines, Lines(text));
  vorn::host::FileState recorded;
  recorded.stamp = *vorn::host::StatFile(path);
  recorded.stamp.mtime_ns = -1;
  recorded.hash = vorn::host::HashFile(path);
  recorded.lines = Lines(text);
  std::string lf = text;
  lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
  std::string other = text;
  other[other.size() / 2] = other[other.size() / 2] == '1' ? '2' : '1';
  const std::pair<std::string, bool> cases[] = {
      {text, true}, {lf, true}, {other, false}, {text + "\"name\"\r\n", false}};
  for (const auto& [content, unchanged] : cases) {
    SCOPED_TRACE(content.size());
    vorn::test::WriteFile(path, content);
    EXPECT_EQ(vorn::host::FileUnchanged(path, recorded), unchanged);
  }
}

}  // namespace
