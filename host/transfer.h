// One DAT file's import and export as the commands run them. The one-file commands and a project's
// loop over every file of a folder both come through these functions, so what either adds around
// a file (checks, proofs, records) holds for both.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>

#include "host/export_commit.h"
#include "host/export_target.h"
#include "host/file_options.h"
#include "host/file_stamp.h"
#include "host/kinds.h"
#include "host/notices.h"
#include "host/processor_messages.h"
#include "host/progress.h"
#include "host/sync.h"
#include "platform/db/database.h"

namespace vorn::host {

// What one file's import or export came to.
struct FileResult {
  // An export: the table as the export read it, for the sync record once the file is in place.
  std::optional<ExportSnapshot> snapshot;
  // An export to a regular file: the finished file, which the caller puts in place (with the
  // snapshot, moved there).
  std::optional<StagedExport> staged;
  // An export: the target as first seen, when the caller began to look before anything else
  // (ObserveTargetSoon); otherwise the export looks at it itself.
  std::shared_future<TargetState> observed;
  // An export counts its records with a query of its own, only for a caller that shows them.
  bool count_records = false;
  std::int64_t records = 0;
  // An import without an encoding: the first text it stored that is not UTF-8, for the note.
  std::optional<std::string> non_utf8;
  // An import whose sync record got the table's fingerprint in its own transaction.
  bool fingerprinted = false;
};

// Why a file is not a DAT file the import reads (no line begins with "{"), or empty.
std::string MissingBodyReason(const std::string& path);

// Before anything is opened: false after the processor's own refusal of a missing file (with a
// note on what is wrong with its name), HostError for a file without a body or one that looks
// like another kind; true when the file can be imported.
bool CheckImport(const FileOptions& o, const Kind& kind, ProcessorMessages& messages,
                 Notices& notices);
// The stamp of o.dat (TakeFileStamp), taken on a thread of its own from now on, so that the kind
// check reads the file meanwhile; nothing for standard input, a small file (taken when wanted
// instead) or without a thread to be had.
std::shared_future<FileState> StampFileEarly(const FileOptions& o);
// Imports o.dat inside the transaction the caller holds on `db`: creates a missing table, runs
// the processor, proves the table against the file, keeps the header and trailer and the sync
// record (none for standard input, which leaves the table's binding as it is). The file's stamp
// comes from `stamp` where valid (see StampFileEarly). False when the processor refused; the
// caller then rolls back.
bool ImportFile(TDatabase& db, const FileOptions& o, const Kind& kind, ProcessorMessages& messages,
                Notices& notices, PhasedProgress& progress, FileResult& result,
                const std::shared_future<FileState>& stamp = {});
// After the import's commit: the hint for a file whose text is not UTF-8 (once per file).
void NoteNonUtf8(const std::string& dat, const FileResult& result, Notices& notices);

// Exports the table inside the read transaction the caller holds on `db`, in the encoding given or
// recorded for the table: into a pipe or device once proven (the text waits in a scratch file),
// into a regular file o.dat as a finished file beside it (result.staged), which the caller puts in
// place. An existing file that is not the table's bound file must read as a DAT file of the kind
// unless forced (CheckExportOverFile). False when the processor refused.
bool ExportFile(TDatabase& db, const FileOptions& o, const Kind& kind, ProcessorMessages& messages,
                Notices& notices, PhasedProgress& progress, FileResult& result);

}  // namespace vorn::host
