// What the host knows of the damage format (see formats/kind_facts.h): a line of twelve numbers
// per record, without a name; the import numbers the first column, whatever the table calls it.
#pragma once

#include "formats/damage_format.h"
#include "formats/kind_facts.h"
#include "formats/line_explanation.h"

namespace vorn::damage {

inline constexpr KindFacts kFacts{
    .shape = BodyShape::kLines,
    .end = core::BodyEnd::kFirstClose,
    .numbered_position = kNumberPosition,
    .value_offset = kFirstValue,
    .tokens_needed = kValues,
    .line_holds = "12 numbers",
    .first_by_position = kNumberPosition,
    .last_by_position = kFirstValue + kValues - 1,
    .explain = &ExplainRecordLine,
};

}  // namespace vorn::damage
