// The sync record of a table: the DAT file the table is bound to, as it was when they were last
// synchronised (path, stamp, content hashes), the table's definition, fingerprint and the
// database's schema version at that moment, and a change counter that triggers on the table bump
// whatever tool writes to it. Kept in vorn's own table `vorn_sync` beside the header and trailer
// store; a database without it has no table synchronised. An export about to replace the bound
// file notes the content it is putting there first (pending), so that a run killed between the
// replace and the record still knows the file as its own.
//
// The triggers carry no outside text but the quoted table name: they address their record by its
// integer key, and their names are made from that key alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/content_hash.h"
#include "host/file_stamp.h"
#include "platform/db/database.h"

namespace vorn::host {

inline constexpr const char* kSyncTable = "vorn_sync";

// What an export is putting in place of the bound file, noted before the replace.
struct PendingExport {
  Hash128 hash;                       // the new content's
  Hash128 lines;                      // its lines hash
  std::optional<Hash128> table_hash;  // the rows it was written from
  std::vector<std::string> columns;   // those the fingerprint covers
};

struct SyncRecord {
  std::int64_t id = 0;
  std::string table;
  std::string dat_path;  // the bound file, as KeptPath gives it
  FileState file;
  std::string encoding;   // the DAT file's text encoding; empty: bytes as they are
  std::string table_sql;  // the table's CREATE statement
  // The columns the fingerprint covers: those the format writes. Empty in records kept before
  // that: every column.
  std::vector<std::string> columns;
  std::optional<Hash128> table_hash;
  // PRAGMA schema_version once the sync was committed: any change of the schema since (triggers
  // dropped and made again, a table rebuilt) and the counter no longer vouches for the rows.
  // nullopt in records kept before it was; kUnsealed until the transaction seals it.
  std::optional<std::int64_t> schema_version;
  std::int64_t changes = 0;  // the counter the triggers bump
  // The counter's value when the table was synchronised; -1 when it cannot vouch for the rows and
  // the fingerprint must decide.
  std::int64_t synced_changes = 0;
  // The export proven for these rows: the ProofKey of what was proven and the fingerprint of the
  // rows it held for. Only a record that still vouches for those rows carries the proof over.
  std::optional<Hash128> proof;
  std::optional<Hash128> proven_hash;
  std::optional<PendingExport> pending;
};

inline constexpr std::int64_t kUnsealed = -1;

// nullopt when the database keeps no record for the table (names compare as SQLite's do).
std::optional<SyncRecord> LoadSyncRecord(TDatabase& db, const std::string& table);

// Creates or replaces the table's record, keeping its key, inside the caller's write transaction;
// returns the key. `changes` is stored as given, `pending` is cleared.
std::int64_t StoreSyncRecord(TDatabase& db, const SyncRecord& record);
// Notes (or, with nullopt, clears) what an export is about to put in place of the table's file.
void StorePendingExport(TDatabase& db, const std::string& table,
                        const std::optional<PendingExport>& pending);

// The database's schema version (PRAGMA schema_version), as the caller's transaction sees it.
std::int64_t SchemaVersion(TDatabase& db);
// Just before a write transaction that kept sync records commits: gives the records it kept (still
// kUnsealed) the schema version they are committed under, and so the records that the schema
// version the transaction began with (`start`) vouched for, since vorn's own changes of the schema
// touch only the tables it synchronised.
void SealSyncRecords(TDatabase& db, std::int64_t start);

// The table's name as the schema spells it (`table` when there is no such table): names compare
// without regard to case, and the record and its triggers use this one spelling.
std::string SchemaName(TDatabase& db, const std::string& table);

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
