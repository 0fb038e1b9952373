// Whether a table and its DAT file are still as the last import or export left them, and the
// bookkeeping that import and export do so that this can be told later. Functions take one table
// and one file, so that a project runs them file by file.
//
// A table counts as unchanged while its change counter stands where the last sync left it, its
// triggers and definition are as they were, or else while its fingerprint is the one recorded: a
// tool that recreates the table, drops the triggers or rewrites rows to the same values costs a
// full read of the table, never a wrong "in sync". A file counts as unchanged while its size and
// times are the recorded ones, or else while its content hash is.
#pragma once

#include <future>
#include <optional>
#include <string>

#include "host/file_stamp.h"
#include "host/sync_record.h"
#include "platform/db/database.h"

namespace vorn::host {

enum class SyncState {
  kInSync,
  kTableChanged,
  kFileChanged,
  kBothChanged,
  kNeverImported,
  kFileMissing
};

// "in sync", "table changed", "file changed", "both changed", "never imported", "file missing".
const char* SyncStateText(SyncState state);

struct SyncCheck {
  SyncState state = SyncState::kNeverImported;
  std::optional<SyncRecord> record;  // the table's record, whatever file it names
};

// The state of `table` against `dat_path`. `db` may be null (no database file): then nothing was
// ever imported. Reads only; run it inside a read transaction for a consistent answer.
SyncCheck CheckSync(TDatabase* db, const std::string& db_path, const std::string& table,
                    const std::string& dat_path);

// True when the table's rows or definition differ from what its record vouches for.
bool TableChangedSince(TDatabase& db, const SyncRecord& record);
// True when `dat_path` is the file the record names and it no longer has the recorded content.
bool FileChangedSince(const std::string& db_path, const std::string& dat_path,
                      const SyncRecord& record);

// Import, inside its write transaction: before the rows are replaced, takes the table's triggers
// off (a bulk import would bump the counter for every row); afterwards records the file the rows
// came from (its state as taken before it was read) and puts the triggers back. Once committed,
// FingerprintImport reads the new rows in pieces at once and adds their fingerprint to the record,
// if nobody has changed them meanwhile; without it a later change counts as a real one, and an
// export proof that the import made does not count.
void BeforeImport(TDatabase& db, const std::string& table);
// `encoding`: the canonical name of the encoding the import converted with, "" for none.
// `proof`: the ProofKey of the export that the import has proven for the new rows (the table's
// export is the file itself).
void RecordImport(TDatabase& db, const std::string& db_path, const std::string& table,
                  const std::string& dat_path, const FileState& file,
                  const std::string& encoding = "",
                  const std::optional<Hash128>& proof = std::nullopt);
void FingerprintImport(TDatabase& db, const std::string& db_path, const std::string& table);

// Export: what the table is in the read transaction the records are written from (its
// fingerprint: the record's while its counter vouches for the rows, or else read beside the
// export, by connections of its own), and, once the file is written, the record of it, in a write
// transaction of its own (on any connection to the database).
struct ExportSnapshot {
  std::string table_sql;
  std::optional<Hash128> table_hash;
  std::future<std::optional<Hash128>> pending_hash;  // when table_hash is not known yet
  std::optional<std::int64_t> changes;               // nullopt: no record or triggers to count with
  std::optional<Hash128> proof;                      // the ProofKey of the export, once proven
};
ExportSnapshot TakeExportSnapshot(TDatabase& db, const std::string& db_path,
                                  const std::string& table);
// True when the record of `table` still vouches for its rows (its counter and triggers as the last
// sync left them) and holds an export proof of `key` for exactly those rows.
bool ExportProven(TDatabase& db, const std::string& table, const Hash128& key);
void RecordExport(TDatabase& db, const std::string& db_path, const std::string& table,
                  const std::string& dat_path, ExportSnapshot& snapshot, const FileState& file);

}  // namespace vorn::host
