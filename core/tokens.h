// Body-line tokens: a delimiter ends the current token, a run of delimiters yields no empty token,
// and a token still open when the line ends is dropped.
#pragma once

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

// The common rule: blanks and double quotes delimit. Appends to tokens.
inline void SplitBlankQuote(std::string_view line, TStringList& tokens) {
  SplitTokens(line, IsBlankOrQuote, [&](std::string_view t) { tokens.Add(t); });
}

// Tokens from..to (inclusive), each followed by one blank: how a name of several words is stored.
std::string JoinWords(const TStringList& tokens, int from, int to);

// The name of a record line whose name may run over several tokens. `first` is the index of its
// first word and `others` the number of tokens that are not part of it.
struct NameTokens {
  std::string name;  // one word as it is, several as JoinWords stores them
  int shift;         // words beyond the first: how far the tokens after the name moved
};
// With no more than one word's room the name is token `first` whatever it holds, so a line short
// of tokens fails on the first missing value rather than here.
NameTokens TakeName(const TStringList& tokens, int first, int others);

}  // namespace vorn::core
