// Keeps a table's DAT header and trailer lines in the database beside it, so that an export in a
// later run writes back what the last import read.
#pragma once

#include <string>

#include "platform/db/database.h"
#include "platform/string_list.h"

namespace vorn::cli {

inline constexpr const char* kSectionsTable = "vorn_sections";

// Replaces what is kept for `table` (inside the caller's transaction).
void StoreSections(TDatabase& db, const std::string& table, const TStringList& header,
                   const TStringList& trailer);

// Fills the lists with what is kept for `table`; leaves them empty when nothing is.
void LoadSections(TDatabase& db, const std::string& table, TStringList& header,
                  TStringList& trailer);

}  // namespace vorn::cli
