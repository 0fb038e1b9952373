// Whether a table and the DAT file it is bound to are still as the last import or export left
// them, and the bookkeeping that import and export do so that this can be told later. Functions
// take one table and one file, so that a project runs them file by file.
//
// A table is bound to one file: the first import into an empty or new table binds it, an export
// of an unbound table to a regular file binds it, and only an import --force binds it to another
// file. Exports to other targets leave the binding alone.
//
// A table counts as unchanged while its change counter stands where the last sync left it, with
// its triggers, definition and the database's schema version as they were, or else while the
// fingerprint of the columns the format writes is the one recorded: a tool that recreates the
// table, drops the triggers or rewrites rows to the same values costs a full read of the table,
// never a wrong "in sync". A file counts as unchanged while its stamp is the recorded one, or else
// while its content hash or its lines hash is; and a file that an import reads to the table's
// rows, header and trailer is in sync with it, whatever the record says, since neither side can
// lose work to the other.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/file_stamp.h"
#include "host/proof.h"
#include "host/sync_record.h"
#include "host/table_fingerprint.h"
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

// Whether the file at hand, read as an import reads it, gives the table's rows, header and
// trailer; asked only when the file's bytes and lines differ from the record.
using SameContent = std::function<bool()>;

// Which side a check must know. A guard looks at the side it would overwrite first, and at the
// other one only when that side changed (to tell "both changed"); left unread, a side counts as
// unchanged.
enum class SyncFocus {
  kBoth,   // vorn status
  kFile,   // an export's guard: the table is read only when the file changed
  kTable,  // an import's guard: the file is read only when the table changed
};

struct SyncCheck {
  SyncState state = SyncState::kNeverImported;
  std::optional<SyncRecord> record;  // the table's record, whatever file it names
};

// The state of `table` against `dat_path`. `db` may be null (no database file): then nothing was
// ever imported. A file the table is not bound to was never imported. `columns`: those of the
// table the format writes now (see WrittenColumns), by whose place a record's fingerprint is
// taken, whatever they are called. Reads only; run it inside a read transaction for a consistent
// answer.
SyncCheck CheckSync(TDatabase* db, const std::string& db_path, const std::string& table,
                    const std::string& dat_path, const std::vector<std::string>& columns,
                    const SameContent& same_content = {}, SyncFocus focus = SyncFocus::kBoth);

// The file `table` is bound to (absolute), when an import of `dat_path` into it would replace rows
// that were synchronised with that other file: the table holds rows and its record names another
// file. nullopt when the import binds or keeps the binding.
std::optional<std::string> BoundElsewhere(TDatabase& db, const std::string& db_path,
                                          const std::string& table, const std::string& dat_path);

// Whether `table` is bound to the file `dat_path` (its sync record names that file).
bool BoundTo(TDatabase& db, const std::string& db_path, const std::string& table,
             const std::string& dat_path);

// Whether an export of `table` to the regular file `dat_path` is recorded: the file is the one
// the table is bound to, or the table is bound to none.
bool ExportBinds(TDatabase& db, const std::string& db_path, const std::string& table,
                 const std::string& dat_path);

// Import, inside its write transaction: before the rows are replaced, takes the table's triggers
// off (a bulk import would bump the counter for every row); afterwards records the file the rows
// came from (its state as taken before it was read), binding the table to it, and puts the
// triggers back. The record is sealed by SealSyncRecords before the commit. Once committed,
// FingerprintImport reads the new rows in pieces at once and adds their fingerprint to the record,
// if nobody has changed them meanwhile; without it a later change counts as a real one, and an
// export proof that the import made does not count.
void BeforeImport(TDatabase& db, const std::string& table);
// `encoding`: the canonical name of the encoding the import converted with, "" for none.
// `proof`: the ProofKey of the export that the import has proven for the new rows (the table's
// export is the file itself). `columns`: those the format writes (see WrittenColumns).
// `table_hash`: the fingerprint, when it is known already (taken from the rows as they were
// stored); with the proof, `digests` are the records' digests. Without it, FingerprintImport takes
// them after the commit.
void RecordImport(TDatabase& db, const std::string& db_path, const std::string& table,
                  const std::string& dat_path, const FileState& file, const std::string& encoding,
                  const std::optional<Hash128>& proof, const std::vector<std::string>& columns,
                  const std::optional<Hash128>& table_hash = std::nullopt,
                  const RowDigests* digests = nullptr);
// With the proof, the records' digests are kept too (see host/record_digests.h); `group_column`
// is the kind's column that groups its records, or empty.
void FingerprintImport(TDatabase& db, const std::string& db_path, const std::string& table,
                       const std::string& group_column = "");

// Export: what the table is in the read transaction the records are written from (its
// fingerprint: the record's while its counter vouches for the rows, or else read beside the
// export, by connections of its own), and, once the file is written, the record of it, in a write
// transaction of its own (on any connection to the database).
// The records' digests kept from the last proven state, and what the fingerprint beside the export
// found against them.
struct DigestState {
  Hash128 binding;
  RowDigests before;
  DigestComparison found;
};

struct ExportSnapshot {
  std::string table_sql;
  std::vector<std::string> columns;  // those the fingerprint covers
  std::optional<Hash128> table_hash;
  std::future<std::optional<Hash128>> pending_hash;  // when table_hash is not known yet
  std::optional<std::int64_t> changes;               // nullopt: no record or triggers to count with
  std::optional<Hash128> proof;                      // the ProofKey of the export, once proven
  // Set while the fingerprint is read beside the export and digests were kept; read it once
  // TableHash() has returned.
  std::shared_ptr<DigestState> digests;

  // The fingerprint, once the reading beside the export is done.
  const std::optional<Hash128>& TableHash();
};
ExportSnapshot TakeExportSnapshot(TDatabase& db, const std::string& db_path,
                                  const std::string& table, const std::vector<std::string>& columns,
                                  const std::string& group_column = "");
// The records whose text an export with the ProofKey `key` must read back again, as
// RecordsToReprove gives them; nullopt when the whole text must be (no digests, another key).
// Waits for the fingerprint beside the export.
std::optional<std::vector<RecordRun>> ChangedRecords(ExportSnapshot& snapshot,
                                                     const KindFacts& facts, const Hash128& key);
// True when the record of `table` still vouches for its rows (its counter, triggers and the
// schema as the last sync left them) and holds an export proof of `key` for exactly those rows.
bool ExportProven(TDatabase& db, const std::string& table, const Hash128& key);
// Before the bound file is replaced: notes the content going there (`file`'s hashes), so that a
// run that ends between the replace and RecordExport leaves the file known as the table's.
void NoteExport(TDatabase& db, const std::string& table, ExportSnapshot& snapshot,
                const FileState& file);
// Once the file is in place: its record. Clears what NoteExport noted.
void RecordExport(TDatabase& db, const std::string& db_path, const std::string& table,
                  const std::string& dat_path, ExportSnapshot& snapshot, const FileState& file);
// An export that did not replace the file after all: what NoteExport noted goes.
void DropExportNote(TDatabase& db, const std::string& table);

}  // namespace vorn::host
