// What the host knows of the harvest format (see formats/kind_facts.h): groups of five planet
// lines under a hex's group line, eleven groups to a body; an at sign ends a value too.
#pragma once

#include <optional>
#include <string_view>

#include "formats/harvest_format.h"
#include "formats/kind_facts.h"

namespace vorn::harvest {

inline constexpr std::string_view kNumbered[] = {"ID"};
inline constexpr std::string_view kRequired[] = {"PlanetName"};
inline constexpr std::string_view kWords[] = {"HexName"};
inline constexpr std::string_view kIdentity[] = {"HexName", "PlanetName"};
// The import stores PlanetName by its name, the export reads it at its position.
inline constexpr int kNamedPositions[] = {kPlanetPosition};

// A planet line with more values than the table has columns; otherwise as any record line.
std::optional<Explanation> ExplainImportError(const ImportFailure& failure);

inline constexpr KindFacts kFacts{
    .shape = BodyShape::kGroups,
    .end = core::BodyEnd::kEleventhClose,
    .group_size = kGroupSize,
    .body_groups = 11,
    .delimiter = '@',
    .delimiter_name = "an at sign",
    .numbered = kNumbered,
    .required = kRequired,
    .words = kWords,
    .group_column = "HexName",
    .group_name = "hex",
    .value_offset = kPlanetPosition,
    .line_holds = "the planet name and up to three pairs of a text and a number",
    .identity = kIdentity,
    .first_by_position = kPlanetPosition,
    .last_by_position = kLastPairPosition,
    .named_positions = kNamedPositions,
    .first_pair = kPlanetPosition + 1,
    .pairs = (kLastPairPosition - kPlanetPosition) / 2,
    .explain = &ExplainImportError,
};

}  // namespace vorn::harvest
