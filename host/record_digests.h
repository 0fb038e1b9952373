// The digests of a table's records as they were when their export was last proven, kept in vorn's
// own table `vorn_record_digests`: an export of a table changed since then reads back only the
// records whose digest changed (with the records the format ties them to) instead of its whole
// text. The digests hold for one ProofKey and one list of columns; a record added or removed, a
// group changed, or another key, and the export reads everything back as before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/content_hash.h"
#include "host/proof.h"
#include "host/table_fingerprint.h"
#include "platform/db/database.h"

namespace vorn::host {

inline constexpr const char* kDigestTable = "vorn_record_digests";

// What the digests of `table` were taken under: the proof's key and the columns hashed.
Hash128 DigestBinding(const Hash128& proof, const std::vector<std::string>& columns);

// Inside a write transaction: keeps `digests` as the proven state of `table` under `binding`,
// replacing what was kept.
void StoreRecordDigests(TDatabase& db, const std::string& table, const Hash128& binding,
                        const RowDigests& digests);
// The digests kept for `table` with the binding they were taken under, whatever it is.
std::optional<std::pair<Hash128, RowDigests>> LoadAnyRecordDigests(TDatabase& db,
                                                                   const std::string& table);
// Inside a write transaction: forgets the digests of `table` (an import replaces its rows), making
// vorn's table of them if need be, so that storing them later changes no schema.
void DropRecordDigests(TDatabase& db, const std::string& table);

// Inside a write transaction, after an export proven with `found` against the digests kept under
// `binding` (the same rowids): the changed places take their new digests, written in place.
// False, with nothing changed, when the kept digests are not those any more.
bool UpdateRecordDigests(TDatabase& db, const std::string& table, const Hash128& binding,
                         const DigestComparison& found);

// The records (places in the table's order, [first, last)) whose text must be read back again
// after the changes `found` against `before`, each with the records the format ties to it: a
// record line alone; the fixed-size group a record is written in; the whole numbered group of a
// record. nullopt when only the whole text can tell: a record added or removed, a record moved to
// another group, a body of blocks, or so many changes that reading everything back costs no more.
std::optional<std::vector<RecordRun>> RecordsToReprove(const KindFacts& facts,
                                                       const RowDigests& before,
                                                       const DigestComparison& found);

}  // namespace vorn::host
