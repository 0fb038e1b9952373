// The harvest body: a group header line per hex, a planet line per planet, a closing line:
//
//   { "Nadir Gap"
//      "Orla"           "Kiro"  "25"   "Mato"   "7"    "Ves" "120" "@"
//   }
//
// Field widths and the fixed pieces live here, for the reader and the writer alike.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/data_set.h"
#include "platform/string_list.h"

namespace vorn::harvest {

inline constexpr std::string_view kGroupOpening = "{ \"";
inline constexpr std::string_view kPlanetOpening = "   \"";
inline constexpr std::string_view kPlanetEnd = " \"@\"";
inline constexpr std::string_view kGroupClose = "}";
inline constexpr size_t kNameFill = 17;    // a name of up to 12 characters puts pair 1 in column 18
inline constexpr size_t kTextField = 9;    // a quoted pair text, right-aligned
inline constexpr size_t kNumberField = 6;  // a quoted pair integer, right-aligned
inline constexpr int kPlanetPosition = 2;  // field-definition position of the planet name
inline constexpr int kLastPairPosition = 8;
inline constexpr int kGroupSize = 5;  // planet lines per group the writer emits

// The group header line for a hex.
std::string GroupHeader(std::string_view hex_name);

// The planet line of the table's current record; reads through the accessors into `value`.
void FormatRecord(TDataSet* table, std::string& value, std::string& line);

// Replaces hex_name with the characters of a group header line other than quotes and braces.
void GatherHexName(std::string_view line, std::string& hex_name);
// Drops the blanks in front of a hex name; inner and trailing blanks stay.
void TrimLeadingBlanks(std::string& hex_name);

// Splits a planet line into tokens; a closing line gives none.
void Tokenize(std::string_view line, TStringList& tokens);

// Writes PlanetName and the pairs of one record's tokens by position (the caller edits, sets ID
// and HexName, posts).
void StoreTokens(TDataSet* table, const TStringList& tokens);

}  // namespace vorn::harvest
