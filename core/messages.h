// The texts the processors show, as the game's modders know them (spelling included).
#pragma once

namespace vorn::core {

inline constexpr const char* kImportWarning = "Wrong data file name!";
// The unit processor's import warning has no exclamation mark.
inline constexpr const char* kUnitImportWarning = "Wrong data file name";
inline constexpr const char* kExportWarning = "Wrong data file name";
inline constexpr const char* kImportDone = "Transfering data to database complited.";
inline constexpr const char* kExportDone = "Transfering data to external data file complited.";
inline constexpr const char* kFileNotFound = "File not found!";

}  // namespace vorn::core
