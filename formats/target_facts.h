// What the host knows of the target format (see formats/kind_facts.h): a name and nine numbers per
// line; the name is the column at position 1, whatever the table calls it.
#pragma once

#include <string_view>

#include "formats/kind_facts.h"
#include "formats/line_explanation.h"
#include "formats/target_format.h"

namespace vorn::target {

inline constexpr std::string_view kNumbered[] = {"ID"};
inline constexpr std::string_view kName[] = {"Name"};

inline constexpr KindFacts kFacts{
    .shape = BodyShape::kLines,
    .end = core::BodyEnd::kFirstClose,
    .numbered = kNumbered,
    .required = kName,
    .words = kName,
    .value_offset = kNamePosition,
    .tokens_needed = 1 + kValues,
    .line_holds = "the name and 9 numbers",
    .identity_position = kNamePosition,
    .first_by_position = kNamePosition,
    .last_by_position = kFirstValue + kValues - 1,
    .explain = &ExplainRecordLine,
};

}  // namespace vorn::target
