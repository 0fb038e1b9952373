/*
 * Compares two ways to split a line at blanks and quotes: SplitTokens, which asks a predicate
 * about the bytes, and SplitBlankQuoteTokens. Fixed cases pin the tokens both must give, then
 * random lines are checked with the byte-wise result as the reference.
 */
#include "core/tokens.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Copies each token into a string, as a string_view does not own its bytes.
std::vector<std::string> ByteByByte(std::string_view line) {
  std::vector<std::string> out;
  vorn::core::SplitTokens(line, vorn::core::IsBlankOrQuote,
                          [&](std::string_view t) { out.emplace_back(t); });
  return out;
}

std::vector<std::string> EightAtATime(std::string_view line) {
  std::vector<std::string> out;
  vorn::core::SplitBlankQuoteTokens(line, [&](std::string_view t) { out.emplace_back(t); });
  return out;
}

// The word-wise splitter gives the tokens the byte-wise one gives: tokens across the eight-byte
// steps, a token still open at the end dropped, bytes that differ from a delimiter in one bit only.
TEST(Tokens, BlankQuoteSplitterAgreesWithTheByteWiseOne) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> tokens;
  };
  // In the case across two steps, "1234567" and its blank fill bytes 0 to 7, and the nine bytes of
  // "89abcdef0" run from 8 to 16, one past the second step.
  const Case cases[] = {
      {"empty", "", {}},
      {"an open token is dropped", "abc", {}},
      {"a token closed by the last byte", "abc ", {"abc"}},
      {"runs of delimiters", "\"  a\"\"b  \"", {"a", "b"}},
      {"a token across two steps", "1234567 89abcdef0\"x", {"1234567", "89abcdef0"}},
      {"a token longer than a step", " abcdefghijklmnopqrstu \"", {"abcdefghijklmnopqrstu"}},
      {"near misses of a blank and a quote", "\xA0!\x22\x02#\xA2 \t", {"\xA0!", "\x02#\xA2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EightAtATime(c.line), c.tokens);
    EXPECT_EQ(ByteByByte(c.line), c.tokens);
  }
  // A fixed seed gives the same lines on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // The length is given because the last of the nine bytes is a NUL, which would otherwise end the
  // string early.
  const std::string bytes(" \"a\xA0\xA2\x02\xFF-\0", 9);
  // Lengths up to 39 cover zero to four whole steps of eight with each remainder from 0 to 7.
  for (size_t length = 0; length < 40; ++length) {
    for (int round = 0; round < 300; ++round) {
      std::string line;
      for (size_t i = 0; i < length; ++i) line += bytes[random() % bytes.size()];
      ASSERT_EQ(EightAtATime(line), ByteByByte(line)) << "line of " << length << " bytes";
    }
  }
}

}  // namespace
