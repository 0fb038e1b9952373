// The sync record of a table: the DAT file it was last imported from or exported to (path, stamp,
// content hash), the table's definition and fingerprint at that moment, and a change counter that
// triggers on the table bump whatever tool writes to it. Kept in vorn's own table `vorn_sync`
// beside the header and trailer store; a database without it has no table synchronised.
//
// The triggers carry no outside text but the quoted table name: they address their record by its
// integer key, and their names are made from that key alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/content_hash.h"
#include "host/file_stamp.h"
#include "platform/db/database.h"

namespace vorn::host {

inline constexpr const char* kSyncTable = "vorn_sync";

struct SyncRecord {
  std::int64_t id = 0;
  std::string table;
  std::string dat_path;  // as KeptPath gives it
  FileState file;
  std::string encoding;   // the DAT file's text encoding; empty: bytes as they are
  std::string table_sql;  // the table's CREATE statement
  std::optional<Hash128> table_hash;
  std::int64_t changes = 0;  // the counter the triggers bump
  // The counter's value when the table was synchronised; -1 when it cannot vouch for the rows and
  // the fingerprint must decide.
  std::int64_t synced_changes = 0;
  // The export proven for these rows: the ProofKey of what was proven and the fingerprint of the
  // rows it held for. Only a record that still vouches for those rows carries the proof over.
  std::optional<Hash128> proof;
  std::optional<Hash128> proven_hash;
};

// nullopt when the database keeps no record for the table (names compare as SQLite's do).
std::optional<SyncRecord> LoadSyncRecord(TDatabase& db, const std::string& table);

// Creates or replaces the table's record, keeping its key, inside the caller's write transaction;
// returns the key. `changes` is stored as given.
std::int64_t StoreSyncRecord(TDatabase& db, const SyncRecord& record);

// The table's CREATE statement, or "" when the database has no such table.
std::string TableSql(TDatabase& db, const std::string& table);

// The triggers that bump record `id`'s counter on every row the table gains, loses or changes.
void CreateChangeTriggers(TDatabase& db, std::int64_t id, const std::string& table);
void DropChangeTriggers(TDatabase& db, std::int64_t id);
// Drops every counting trigger on the table, whatever record it counted for: a record that is
// gone (its table dropped by hand) leaves triggers that would make every write to the table fail.
void DropChangeTriggersOn(TDatabase& db, const std::string& table);
// True when all three are there, on this table, as CreateChangeTriggers made them.
bool ChangeTriggersIntact(TDatabase& db, std::int64_t id, const std::string& table);

// How a DAT file's path is kept: made absolute with links resolved, then relative to the
// database's folder, so that a project folder can move as a whole.
std::string KeptPath(const std::string& db_path, const std::string& dat_path);

}  // namespace vorn::host
