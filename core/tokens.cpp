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

}  // namespace vorn::core
