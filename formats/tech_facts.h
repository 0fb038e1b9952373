// What the host knows of the technology format (see formats/kind_facts.h): the structure-build
// line with seven stats and a free text after the keyword extra.
#pragma once

#include <string_view>

#include "formats/kind_facts.h"
#include "formats/line_explanation.h"
#include "formats/tech_format.h"

namespace vorn::tech {

inline constexpr std::string_view kNumbered[] = {"ID"};
inline constexpr std::string_view kName[] = {"Name"};
inline constexpr std::string_view kWords[] = {"Name", "Extra"};

// The first package's table: ID, Name, the stats from position 2, Extra.
inline constexpr KindFacts kFacts{
    .shape = BodyShape::kLines,
    .end = core::BodyEnd::kFirstClose,
    .numbered = kNumbered,
    .required = kName,
    .words = kWords,
    .value_offset = -1,
    .tokens_needed = 1 + kOtherTokens,
    .line_holds = "the keywords name and stats, the name and 7 numbers",
    .free_text_keyword = kExtraKeyword,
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

}  // namespace vorn::tech
