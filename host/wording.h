// Numbers as a message says them: "the 7th record", "groups of five", "every fifth record". The
// kinds' facts give the numbers; the texts that name them are the host's.
#pragma once

#include <string>

namespace vorn::host {

// "1st", "2nd", "3rd", "4th", ..., "11th", "21st".
std::string Ordinal(int n);
// "one" to "twelve"; digits beyond.
std::string NumberWord(int n);
// "first" to "twelfth"; Ordinal beyond.
std::string OrdinalWord(int n);

}  // namespace vorn::host
