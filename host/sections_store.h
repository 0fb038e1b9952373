// Keeps a table's DAT header and trailer lines in the database beside it, so that an export in a
// later run writes back what the last import read; and the text encoding that import used.
#pragma once

#include <optional>
#include <string>

#include "platform/db/database.h"
#include "platform/string_list.h"

namespace vorn::host {

inline constexpr const char* kSectionsTable = "vorn_sections";

// Replaces what is kept for `table` (inside the caller's transaction). `encoding` is the
// canonical name of the encoding the import converted with, empty when it took the bytes as they
// are.
void StoreSections(TDatabase& db, const std::string& table, const TStringList& header,
                   const TStringList& trailer, const std::string& encoding);

// Fills the lists with what is kept for `table`; leaves them empty when nothing is.
void LoadSections(TDatabase& db, const std::string& table, TStringList& header,
                  TStringList& trailer);

// The encoding the last import of `table` used, empty when it took the bytes as they are (as
// every import did before encodings were kept); nullopt when no import is kept for the table.
std::optional<std::string> LoadEncoding(TDatabase& db, const std::string& table);

}  // namespace vorn::host
