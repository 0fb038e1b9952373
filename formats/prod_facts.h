// What the host knows of the production format (see formats/kind_facts.h): a block of lines per
// record, the body ending with the 7th block; every column is reached by its name.
#pragma once

#include <optional>
#include <string_view>

#include "formats/kind_facts.h"
#include "formats/prod_format.h"

namespace vorn::prod {

inline constexpr std::string_view kNumbered[] = {"ID"};
inline constexpr std::string_view kRequired[] = {"City", "Make"};
inline constexpr std::string_view kIdentity[] = {"City"};
// The first keyword names the city's column, which the column lookup finds in any case.
inline constexpr std::string_view kCityKeyword = "city";
inline constexpr std::string_view kCaseless[] = {kCityKeyword};

// A production record is stored at its closing line: the value the error is about stands on an
// earlier line of the block, which the explanation names.
std::optional<Explanation> ExplainImportError(const ImportFailure& failure);

inline constexpr KindFacts kFacts{
    .shape = BodyShape::kBlocks,
    .end = core::BodyEnd::kSeventhClose,
    .body_records = 7,
    .numbered = kNumbered,
    .required = kRequired,
    .line_holds = "a city line, up to three need lines and a make line",
    .identity = kIdentity,
    .caseless_keywords = kCaseless,
    .explain = &ExplainImportError,
    .lines_before = 12,
};

}  // namespace vorn::prod
