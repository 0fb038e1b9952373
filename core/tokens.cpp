/*
 * Puts names of several words back together after tokenizing.
 */
#include "core/tokens.h"

#include <string>

namespace vorn::core {

std::string JoinWords(const TStringList& tokens, int from, int to) {
  std::string out;
  for (int k = from; k <= to; ++k) {
    out += tokens[k];
    out += ' ';
  }
  return out;
}

NameTokens TakeName(const TStringList& tokens, int first, int others) {
  // With 7 tokens and 5 others, 2 words are left for the name and the shift is 1.
  const int words = tokens.Count() - others;
  NameTokens out;
  if (words <= 1) {
    out.word = tokens[first];
    return out;
  }
  out.joined = JoinWords(tokens, first, first + words - 1);
  out.shift = words - 1;
  return out;
}

}  // namespace vorn::core
