// Where an export may write: a DAT file, never the database it reads from, never a file the user
// may not write. A target that is no regular file (a pipe, a device) is written into directly.
#pragma once

#include <string>
#include <string_view>

namespace vorn::host {

// The path that stands for standard output.
inline constexpr const char* kStandardOutput = "-";

// Raises HostError when `dat` must not be written by an export of `database`: it is the
// database file or one of its -wal, -shm, -journal files (the same file by device and inode where
// both exist, the same normalised path otherwise), or it exists and may not be written. A file
// without any write permission counts as read-only even for root, whom the kernel would let write
// it: renaming a new file over it would defeat what the mode says.
void CheckExportTarget(const std::string& dat, const std::string& database);

// Writes the finished text: to standard output for "-", into a pipe or device as it stands, and
// over a regular file only once the new content is complete (see TTextWriter).
void WriteExport(const std::string& dat, std::string_view text);

}  // namespace vorn::host
