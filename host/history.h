// The earlier contents of the DAT files that vorn replaced, kept in the database so that an export
// (or a restore) can be undone. Before a file is replaced its bytes go into vorn's own tables:
// `vorn_history` has one row per version (the file, when and by which command it was replaced,
// its size and content hash), `vorn_history_content` the pieces of each content in order, once per
// content hash however many versions share it, and `vorn_history_piece` the compressed bytes of
// each piece, once however many contents hold it: the file is cut where its content says
// (ChunkCutter), so two versions a few edits apart share all but a few pieces. A piece is at most
// kHistoryPiece bytes, so that neither keeping nor restoring a large file holds it whole in
// memory; a history an older vorn made holds each piece in its content row. Each file keeps its
// last few versions (kDefaultHistory, or `history = N` in vorn.toml); older ones go once a newer
// one is in.
//
// A file is named by its path as the sync records keep it (KeptPath): relative to the database's
// folder, links resolved.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/content_hash.h"
#include "host/file_stamp.h"
#include "platform/db/database.h"

namespace vorn::host {

inline constexpr const char* kHistoryTable = "vorn_history";
inline constexpr const char* kHistoryContentTable = "vorn_history_content";
inline constexpr const char* kHistoryPieceTable = "vorn_history_piece";
inline constexpr int kDefaultHistory = 10;
inline constexpr std::size_t kHistoryPiece = 4 << 20;

// Whether `name` is one of the history's tables (compared as SQLite compares names).
bool IsHistoryTable(std::string_view name);

// One kept version of a file.
struct HistoryVersion {
  std::int64_t id = 0;
  std::string dat_path;          // as KeptPath gives it
  int number = 0;                // 1 for the newest version of the file, 2 for the one before
  std::int64_t replaced_ns = 0;  // when it was replaced, in ns since 1970
  std::int64_t size = 0;         // of its bytes
  std::string command;           // what replaced it: "export", "export --force", "restore"
  Hash128 hash;                  // of its bytes
};

// The bytes of a file about to be replaced, read, hashed and compressed on threads of their own
// from the moment it is made, so that an export builds its new text meanwhile instead of waiting
// for zlib once the text is done. Dropped unused (the export left the file as it was, or was
// refused), it stops at its next piece. The compressed pieces wait in a temporary file.
class PackedVersion {
 public:
  // Starts reading `file` (the path of the file itself, where a link leads), which must be the
  // one `expected` describes from the first byte read to the last. The pieces `history` (the
  // database it will be kept in) holds already are not compressed again.
  PackedVersion(std::string file, const FileStamp& expected, TDatabase* history = nullptr);
  ~PackedVersion();
  PackedVersion(const PackedVersion&) = delete;
  PackedVersion& operator=(const PackedVersion&) = delete;

 private:
  friend std::optional<std::int64_t> KeepVersion(TDatabase&, const std::string&, const std::string&,
                                                 const FileStamp&, const std::string&, std::int64_t,
                                                 PackedVersion*);
  struct Work;
  std::unique_ptr<Work> work_;
};

// Inside the caller's write transaction: keeps the bytes of the file at `file` (the path of the
// file itself, where a link leads) as a new version of `kept_path`, replaced by `command` at
// `replaced_ns`, from `packed` when the caller started reading it early, else read now. The file
// must still be the one `expected` describes while it is read and when it is kept; nullopt (and
// nothing kept) when it is not or has gone, since the replacement that follows will not happen
// then either. Returns the version's id, for DropVersion should the replacement not happen after
// all. Raises EInOutError when the file cannot be read.
std::optional<std::int64_t> KeepVersion(TDatabase& db, const std::string& kept_path,
                                        const std::string& file, const FileStamp& expected,
                                        const std::string& command, std::int64_t replaced_ns,
                                        PackedVersion* packed = nullptr);
// A version kept for a replacement that did not happen: it goes, with its bytes unless another
// version shares them.
void DropVersion(TDatabase& db, std::int64_t id);
// Keeps only the `keep` newest versions of `kept_path` (none for 0), and the bytes they need.
void PruneVersions(TDatabase& db, const std::string& kept_path, int keep);

// The versions kept, the newest of each file first: of `kept_path` alone, or of every file
// (ordered by path) for nullopt. None in a database without a history.
std::vector<HistoryVersion> ListVersions(TDatabase& db,
                                         const std::optional<std::string>& kept_path);
// Hands the bytes of a version to `take`, piece by piece; raises EDatabaseError when a piece is
// missing or damaged, so that a restore never writes a file that is not the kept one.
void ReadVersion(TDatabase& db, const HistoryVersion& version,
                 const std::function<void(std::string_view)>& take);

// The time of a version as a person reads it: "2026-12-24 23:10:02", local time.
std::string LocalTime(std::int64_t ns);

}  // namespace vorn::host
