// What the host knows of the structure-build format (see formats/kind_facts.h): one line per
// record, the name and the twelve stats reached by position.
#pragma once

#include <string_view>

#include "formats/kind_facts.h"
#include "formats/line_explanation.h"
#include "formats/strbuild_format.h"

namespace vorn::strbuild {

inline constexpr std::string_view kNumbered[] = {"ID"};
inline constexpr std::string_view kName[] = {"Name"};

// The first package's table: ID, Name, then the stats from position 2.
inline constexpr KindFacts kFacts{
    .shape = BodyShape::kLines,
    .end = core::BodyEnd::kFirstClose,
    .numbered = kNumbered,
    .required = kName,
    .words = kName,
    .value_offset = -1,
    .tokens_needed = 1 + kOtherTokens,
    .line_holds = "the keywords name and stats, the name and 12 numbers",
    .identity = kName,
    .first_by_position = 2,
    .last_by_position = 1 + kStats,
    .explain = &ExplainRecordLine,
};

// The second package's table has no ID: the stats begin at position 1.
inline constexpr KindFacts kFactsWithoutId = [] {
  KindFacts f = kFacts;
  f.numbered = {};
  f.value_offset = -2;
  f.first_by_position = 1;
  f.last_by_position = kStats;
  return f;
}();

}  // namespace vorn::strbuild
