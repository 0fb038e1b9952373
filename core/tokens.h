// Body-line tokens: a delimiter ends the current token, a run of delimiters yields no empty token,
// and a token still open when the line ends is dropped.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/string_list.h"

namespace vorn::core {

// Calls on_token(std::string_view) for each token; is_delimiter(char) decides the delimiters.
template <class IsDelimiter, class OnToken>
void SplitTokens(std::string_view line, IsDelimiter is_delimiter, OnToken on_token) {
  size_t start = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (is_delimiter(line[i])) {
      if (i > start) on_token(line.substr(start, i - start));
      start = i + 1;
    }
  }
}

inline bool IsBlankOrQuote(char c) {
  return c == ' ' || c == '"';
}

namespace detail {
// Bit i set where byte i of the `n` (at most 8) bytes at `p` is a blank or a double quote.
inline std::uint32_t BlankQuoteBits(const char* p, size_t n) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  auto zero_bytes = [](std::uint64_t x) {  // the high bit of each byte that is 0
    return ~(((x & kLow7) + kLow7) | x | kLow7);
  };
  std::uint64_t hit = zero_bytes(w ^ 0x2020202020202020ull) | zero_bytes(w ^ 0x2222222222222222ull);
  if (n < 8) hit &= (std::uint64_t{1} << (8 * n)) - 1;
  // Gathers the eight high bits into the low byte.
  return static_cast<std::uint32_t>(((hit >> 7) * 0x0102040810204080ull) >> 56);
}
}  // namespace detail

// SplitTokens with IsBlankOrQuote as the delimiter: every line of most kinds goes through it, so
// it finds the delimiters eight bytes at a time and steps from token to token, not byte by byte.
template <class OnToken>
void SplitBlankQuoteTokens(std::string_view line, OnToken on_token) {
  const char* p = line.data();
  const size_t n = line.size();
  size_t start = 0;  // where the token that runs into the next block began
  bool open = false;
  for (size_t base = 0; base < n; base += 8) {
    const size_t len = n - base < 8 ? n - base : 8;
    const std::uint32_t delimiters = detail::BlankQuoteBits(p + base, len);
    const std::uint32_t chars = ~delimiters & ((1u << len) - 1);
    const std::uint32_t before = (chars << 1) | (open ? 1u : 0u);  // bit i: byte i-1 is a char
    std::uint32_t starts = chars & ~before;
    std::uint32_t ends = delimiters & before;
    if (open && ends != 0) {
      on_token(line.substr(start, base + static_cast<size_t>(std::countr_zero(ends)) - start));
      ends &= ends - 1;
      open = false;
    }
    while (starts != 0) {
      const size_t s = base + static_cast<size_t>(std::countr_zero(starts));
      starts &= starts - 1;
      if (ends == 0) {
        start = s;
        open = true;
        break;
      }
      on_token(line.substr(s, base + static_cast<size_t>(std::countr_zero(ends)) - s));
      ends &= ends - 1;
    }
  }
}

// The common rule: blanks and double quotes delimit. Appends to tokens.
inline void SplitBlankQuote(std::string_view line, TStringList& tokens) {
  SplitBlankQuoteTokens(line, [&](std::string_view t) { tokens.Add(t); });
}

// Tokens from..to (inclusive), each followed by one blank: how a name of several words is stored.
std::string JoinWords(const TStringList& tokens, int from, int to);

// The name of a record line whose name may run over several tokens. `first` is the index of its
// first word and `others` the number of tokens that are not part of it.
struct NameTokens {
  // One word as it is (a view of the token, which may be megabytes long), several as JoinWords
  // stores them.
  std::string_view Text() const { return joined.empty() ? word : std::string_view(joined); }
  std::string_view word;  // the one word, when there is one
  std::string joined;     // the words joined, when there are several
  int shift = 0;          // words beyond the first: how far the tokens after the name moved
};
// With no more than one word's room the name is token `first` whatever it holds, so a line short
// of tokens fails on the first missing value rather than here.
NameTokens TakeName(const TStringList& tokens, int first, int others);

}  // namespace vorn::core
