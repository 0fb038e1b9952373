// What a failing record line should have held, said from a kind's facts alone: for the kinds whose
// records are one line each, the column a value was meant for and what the line holds. The kinds
// with rules of their own (a record of several lines, a line of several parts) explain their
// errors in their own facts and come here for the rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/kind_facts.h"

namespace vorn {

// The value tokens of a record line, as the kind's tokenizer splits them (blanks, double quotes
// and the kind's own delimiter end a value; the free-text keyword ends the values).
std::vector<std::string> RecordLineTokens(const KindFacts& facts, std::string_view line);

// The name of the column at `position` of the layout, or empty when there is none.
std::string ColumnAt(Layout layout, int position);

// A one-line record short of a value, or with a word where a number belongs; nullopt when the
// facts say nothing more (the data layer named the column already, the bad value is not found).
std::optional<Explanation> ExplainRecordLine(const ImportFailure& failure);

}  // namespace vorn
