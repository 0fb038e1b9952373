/*
 * Turns integers into English ordinals and number words for messages, with word tables for zero to
 * twelve and digits outside that range.
 */
#include "host/wording.h"

namespace vorn::host {

std::string Ordinal(int n) {
  const int tens = n % 100, last = n % 10;
  const char* suffix = "th";
  // 11, 12 and 13 keep "th" despite their last digit: 112 leaves 12 and gives "112th", while 121
  // leaves 21 and gives "121st".
  if (tens < 11 || tens > 13) {
    if (last == 1) suffix = "st";
    if (last == 2) suffix = "nd";
    if (last == 3) suffix = "rd";
  }
  return std::to_string(n) + suffix;
}

std::string NumberWord(int n) {
  static const char* const kWords[] = {"zero",  "one",   "two",  "three", "four",   "five",  "six",
                                       "seven", "eight", "nine", "ten",   "eleven", "twelve"};
  return n >= 0 && n <= 12 ? kWords[n] : std::to_string(n);
}

std::string OrdinalWord(int n) {
  static const char* const kWords[] = {"zeroth", "first",    "second",  "third",  "fourth",
                                       "fifth",  "sixth",    "seventh", "eighth", "ninth",
                                       "tenth",  "eleventh", "twelfth"};
  return n >= 0 && n <= 12 ? kWords[n] : Ordinal(n);
}

}  // namespace vorn::host
