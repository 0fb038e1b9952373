// Where an export may write: a DAT file, never the database it reads from, never a file the user
// may not write. A target that is no regular file (a pipe, a device) is written into directly.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// Raises HostError when a rename could not put a new file in place of `target` (named `shown` in
// the message), as far as can be told before trying: its folder is not writable, it is a
// directory, or it is immutable or append-only.
void CheckReplaceable(const std::string& target, const std::string& shown);

// A finished file and the file it is to replace.
struct Replacement {
  std::string from;
  std::string to;
  std::string shown;  // `to` as messages name it
};

// Puts every file in place, in order, once CheckReplaceable has passed for each of them, calling
// `replaced` with the index of each file once it is in place. A rename that fails even so removes
// the finished files not yet in place and raises HostError naming the files already replaced and
// the one that failed.
void ReplaceAll(const std::vector<Replacement>& files,
                const std::function<void(size_t)>& replaced = {});

}  // namespace vorn::host
