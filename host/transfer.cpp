#include "host/transfer.h"

#include <algorithm>
#include <future>
#include <memory>
#include <system_error>
#include <vector>

#include "host/captured_rows.h"
#include "host/dat_scan.h"
#include "host/encoded_data_set.h"
#include "host/encoding.h"
#include "host/errors.h"
#include "host/export_target.h"
#include "host/guards.h"
#include "host/import_errors.h"
#include "host/kind_detect.h"
#include "host/missing_file.h"
#include "host/phase_timings.h"
#include "host/processor.h"
#include "host/proof.h"
#include "host/sections_store.h"
#include "host/stored_rows.h"
#include "host/sync_record.h"
#include "host/user_columns.h"
#include "platform/classes.h"
#include "platform/db/table.h"
#include "platform/exceptions.h"
#include "platform/os/file.h"
#include "platform/os/path.h"
#include "platform/sysutils.h"
#include "platform/text_file.h"

namespace vorn::host {

namespace {

ProcessorClass ClassOf(const Kind& kind) {
  return {kind.package, kind.class_name, kind.file_property};
}

// How many records (and whether the header or trailer) a list of differences is about.
std::string CountOf(const std::vector<Difference>& differences) {
  std::vector<int> records;
  bool sections = false;
  for (const Difference& d : differences) {
    if (d.record < 0)
      sections = true;
    else if (std::find(records.begin(), records.end(), d.record) == records.end())
      records.push_back(d.record);
  }
  std::string out;
  if (!records.empty())
    out = std::to_string(records.size()) + (records.size() == 1 ? " record" : " records");
  if (sections) out += std::string(out.empty() ? "" : " and ") + "the header or trailer";
  return out;
}

// The command that lists what a refusal only summarises, with the options that were given.
std::string CheckCommand(const FileOptions& o, const Kind& kind) {
  const FileOptions defaults;
  std::string cmd = "vorn check " + kind.name;
  if (o.db != defaults.db) cmd += " --db " + o.db;
  if (!o.table.empty()) cmd += " --table " + o.table;
  if (!SameText(o.package, kFirstPackage)) cmd += " --package " + o.package;
  return cmd;
}

std::int64_t CountRecords(TDatabase& db, const std::string& table) {
  Statement stmt = db.Prepare("SELECT count(*) FROM " + QuoteIdentifier(table));
  return stmt.Step() ? stmt.ColumnInt64(0) : 0;
}

// The body lines of a DAT file with their line numbers (what the header rule keeps is left out),
// for pointing at a line after the import is done.
TStringList BodyLines(const std::string& path) {
  TTextReader file;
  file.Reset(path);
  TStringList lines;
  std::string line;
  for (int number = 1; !file.Eof(); ++number) {
    file.ReadLn(line);
    if (line.empty() || line[0] != '/') lines.AddObject(line, number);
  }
  return lines;
}

// An encoding given, or nullptr.
const Encoding* GivenEncoding(const FileOptions& o) {
  return o.encoding.empty() ? nullptr : &Encoding::Named(o.encoding);
}

// The first record's differences as an error about the table, naming what the reason explains.
HostError ExportRefusal(const std::string& message, const std::string& table, const Difference& d) {
  ErrorFacts facts;
  facts.table = table;
  if (d.record >= 0) facts.record = d.key;
  facts.column = d.column;
  facts.value = d.table_value;
  facts.reason = d.reason;
  return HostError(ErrorClass::kRefused, message, std::move(facts));
}

}  // namespace

// A DAT file in which no line begins with "{" has no body: importing it would only empty the
// table, so it is refused. The reason says whether the lines seem to end in a bare carriage
// return, the one line end that is not read as such.
std::string MissingBodyReason(const std::string& path) {
  TTextReader file;
  file.Reset(path);
  std::string line;
  bool bare_cr = false;
  for (int n = 1; !file.Eof(); ++n) {
    file.ReadLn(line);
    const std::string_view text = n == 1 ? AfterBom(line) : std::string_view(line);
    if (!text.empty() && text[0] == '{') return "";
    bare_cr = bare_cr || line.find("\r{") != std::string::npos;
  }
  if (bare_cr)
    return "no line begins with \"{\"; its lines seem to end in a carriage return alone, and "
           "vorn reads lines that end in CR LF or LF";
  return "no line begins with \"{\", so the file has no body";
}

bool CheckImport(const FileOptions& o, const Kind& kind, ProcessorMessages& messages,
                 Notices& notices) {
  messages.SetFile(o.dat, o.entry);
  if (!FileExists(o.dat)) {
    TTable unbound;
    HostedProcessor proc(ClassOf(kind), o.dat, &unbound);
    proc.ProcessTextFile();  // the processor's own refusal
    if (messages.Warned() && !o.dat.empty()) notices.Note(NotFound(o.dat));
    return !messages.Warned();
  }
  if (const std::string reason = MissingBodyReason(o.dat); !reason.empty())
    throw HostError(ErrorClass::kRefused,
                    o.dat + ": " + reason + "; is it a " + kind.name +
                        " DAT file? The table was left unchanged",
                    {.reason = reason});
  if (!o.force) {
    // A body that plainly belongs to another kind would be read wrongly or not at all.
    BodySample sample;
    TTextReader file;
    file.Reset(o.dat);
    for (std::string line; !file.Eof();) {
      file.ReadLn(line);
      sample.Add(line);
    }
    if (const auto other = PlainOtherKind(sample, kind.name))
      throw HostError(ErrorClass::kRefused,
                      o.dat + ": the file looks like a " + *other + " file, not " + kind.name +
                          "; import it as `vorn import " + *other + " " + o.dat +
                          "`, or give --force to import it as " + kind.name +
                          " anyway. The table was left unchanged",
                      {.reason = "looks like a " + *other + " file"});
  }
  return true;
}

// Text stored as the file had it but not UTF-8 is most likely a code page.
void NoteNonUtf8(const std::string& dat, const FileResult& result, Notices& notices) {
  if (!result.non_utf8) return;
  const int line = LineOfNonUtf8Text(BodyLines(dat), *result.non_utf8);
  notices.Note(dat + ":" + std::to_string(line) +
               ": text is not UTF-8; if the file uses a code page, import it with --encoding "
               "cp1252 (or another)");
}

std::shared_future<FileState> StampFileEarly(const FileOptions& o) {
  if (o.from_input) return {};
  // A small file is hashed where the stamp is wanted: a thread would cost more than its hash.
  constexpr std::int64_t kSmallFile = 256 << 10;
  const std::optional<os::FileFacts> facts = os::FactsOf(o.dat);
  if (facts && facts->kind == os::FileKind::kRegular && facts->size < kSmallFile) return {};
  try {
    return std::async(std::launch::async, [dat = o.dat] { return TakeFileStamp(dat); }).share();
  } catch (const std::system_error&) {
    return {};
  }
}

bool ImportFile(TDatabase& db, const FileOptions& o, const Kind& kind, ProcessorMessages& messages,
                Notices& notices, PhasedProgress& progress, FileResult& result,
                const std::shared_future<FileState>& stamp) {
  const std::string table_name = TableFor(kind, o.table);
  const SyncTarget target = TargetOf(o, kind);
  switch (db.FindObject(table_name)) {
    case TSchemaObject::kNone:
      db.Execute(kind.CreateStatement(table_name));
      break;
    case TSchemaObject::kTable:
      RefuseImportOverChanges(db, target);
      break;
    default:
      throw HostError(ErrorClass::kUsage,
                      "database '" + o.db + "' has a view named " + QuoteIdentifier(table_name) +
                          "; vorn imports into tables only: import into the table it shows, or "
                          "choose another --table",
                      {.table = table_name});
  }
  // The import changes no column of the table from here on.
  const std::vector<TColumnDef> columns =
      CheckTableLayout(db, kind, table_name, true, o.force, notices);
  // Outlive the table, which shows them every record it stores.
  std::optional<TCapturedRows> captured;
  std::optional<TStoredRowsFingerprint> stored_rows;
  TTable table;
  table.Database = &db;
  table.TableName = table_name;
  table.DeferInserts = true;
  messages.SetFile(o.dat, o.entry);
  const Encoding* encoding = GivenEncoding(o);
  TEncodedDataSet data(table, encoding, table_name);
  auto proc = std::make_unique<HostedProcessor>(ClassOf(kind), o.dat, &data);
  // Standard input is no file to bind the table to: the table keeps the binding it has.
  PhaseTimer stamp_time("file stamp");
  const FileState file = o.from_input    ? FileState()
                         : stamp.valid() ? stamp.get()
                                         : TakeFileStamp(o.dat);
  stamp_time.Stop();
  UserColumns user_columns(db, kind.Proof(), table_name);
  BeforeImport(db, table_name);
  // The fingerprint and digests come from the records as they are stored, where that is exact.
  const std::vector<std::string> taken = WrittenColumnsOf(kind, columns);
  stored_rows.emplace(db, table_name, taken, kind.Proof().group_column, true);
  // So are the rows themselves, for the proof to read instead of the table where they are exact.
  captured.emplace(taken);
  stored_rows->Capture(&*captured);
  table.StoredRows = &*stored_rows;
  const PhasedProgress::Counting counting{progress};
  progress.Enter(
      Phase::kReading, [&table] { return table.RecordsStored(); },
      progress.Shown() ? EstimateRecords(o.dat) : 0);
  try {
    const PhaseTimer timer("parse and store");
    try {
      proc->ProcessTextFile();
    } catch (const EDeferredStoreFailed&) {
      // A record the table refused shows only some lines later: the import runs again, each
      // record stored as it is read, for the error of its own line.
      table.DeferInserts = false;
      stored_rows->Forget();
      proc->ProcessTextFile();
    }
  } catch (Exception& e) {
    ExplainImportError(e, kind.Proof(), o.dat);
  }
  if (messages.Warned()) return false;
  result.records = table.RecordsStored();
  // The proof reads the rows as stored where the table holds exactly those, in their order;
  // else it walks the table once more. Its records are counted on their own.
  std::optional<TCapturedRowsDataSet> rows;
  if (captured->Finish() && stored_rows->Result(db, table_name)) rows.emplace(*captured, table);
  const std::int64_t visited = table.RecordsVisited();
  progress.Enter(
      Phase::kProving,
      [&table, &rows, visited, records = result.records] {
        const std::int64_t read = rows ? rows->RecordsVisited() : 0;
        return std::min(table.RecordsVisited() - visited + read, records);
      },
      result.records);
  result.non_utf8 = data.FirstNonUtf8();
  // The processor's copy of the body is not needed any more: give its memory back before the
  // proof builds the table's text.
  const TStringList header = KeptHeader(o.dat), trailer = proc->SecondText();
  proc.reset();
  std::optional<Proof> proven_rows;
  if (rows) {
    const PhaseTimer proof_time("proof from the stored rows");
    proven_rows = ProveImport(kind.Proof(), *rows, table_name, o.dat, header, trailer, encoding);
    // A column the rows lack, or an error whose words name the record as the table does: the
    // table is walked after all.
    if (rows->Missed() || proven_rows->export_failed) proven_rows.reset();
  }
  if (!proven_rows) {
    const PhaseTimer proof_time("proof");
    proven_rows = ProveImport(kind.Proof(), table, table_name, o.dat, header, trailer, encoding);
  }
  const Proof proof = std::move(*proven_rows);
  if (!proof.differences.empty()) {
    const Difference& d = proof.differences[0];
    const int line = proof.lines[0];
    const std::int64_t more =
        static_cast<std::int64_t>(proof.differences.size()) - 1 + proof.unlisted;
    if (!o.force) {
      std::string text = ImportDifferenceText(d) + "; the table was left unchanged" +
                         (more == 0 ? "" : " (and " + std::to_string(more) + " more)") +
                         "; --force imports the file anyway";
      // Without a line the message names the file itself.
      if (line <= 0) text = o.dat + ": " + text;
      throw HostError(ErrorClass::kRefused, text,
                      {.table = table_name, .column = d.column, .reason = d.reason}, o.dat, line);
    }
    notices.Warn(o.dat + ": " + proof.summary + "; imported anyway (--force)");
  }
  if (const std::string dropped = user_columns.CarryOver(db, o.force); !dropped.empty())
    notices.Warn(dropped);
  if (const std::string comments = DescribeBodyComments(o.dat, proof); !comments.empty())
    notices.Warn(comments);
  const PhaseTimer sync_time("sections and sync record");
  const std::string encoding_name = encoding != nullptr ? encoding->Name() : std::string();
  StoreSections(db, table_name, header, trailer, encoding_name);
  // A table whose export is the file itself exports as proven until it changes: the file reads
  // back to what the table holds.
  std::optional<Hash128> proven;
  if (proof.byte_for_byte)
    proven = ProofKey(kind.Proof(), TableSql(db, table_name), header, trailer, encoding_name);
  if (o.from_input) return true;
  const std::optional<Hash128> table_hash = stored_rows->Result(db, table_name);
  RecordImportSync(db, target, file, encoding_name, taken, proven, table_hash,
                   stored_rows->Digests());
  result.fingerprinted = table_hash.has_value();
  return true;
}

bool ExportFile(TDatabase& db, const FileOptions& o, const Kind& kind, ProcessorMessages& messages,
                Notices& notices, PhasedProgress& progress, FileResult& result) {
  const std::string table_name = TableFor(kind, o.table);
  // A view serves as well as a table: a modder may filter or compute columns in one.
  RequireSource(db, o.db, kind, table_name);
  CheckExportTarget(o.dat, o.db);
  // A file the table is not bound to is replaced only when it is a file of the export's kind: a
  // slip of the kind or the name must not overwrite another kind's file, a script or a text.
  if (!o.force && !(db.TableExists(table_name) && BoundTo(db, o.db, table_name, o.dat)))
    CheckExportOverFile(o.dat, kind.name);
  const std::vector<TColumnDef> columns =
      CheckTableLayout(db, kind, table_name, true, o.force, notices);
  TTable table;
  table.Database = &db;
  table.TableName = table_name;
  messages.SetFile(o.dat, o.entry);
  TStringList header, trailer;
  LoadSections(db, table_name, header, trailer);
  const Encoding* encoding =
      ChooseEncoding(o.encoding, LoadEncoding(db, table_name), o.force, table_name);
  // What the file must still be when it is replaced, seen before anything looks at it.
  const TargetState before = result.observed.valid() ? result.observed.get() : ObserveTarget(o.dat);
  // A view, or the standard output, has no sync record.
  if (o.dat != kStandardOutput && db.TableExists(table_name))
    result.snapshot = GuardExport(db, TargetOf(o, kind), columns);
  // Inside the caller's read transaction this is the number of records the export writes.
  if (result.count_records || progress.Shown()) result.records = CountRecords(db, table_name);
  // A regular file (or a new one) gets its text straight into the file beside it, which replaces
  // it only once proven: the text is never held whole. A pipe, a device or the standard output
  // gets it from a scratch file once proven.
  bool regular = false;
  if (o.dat != kStandardOutput) {
    const std::optional<os::FileFacts> facts = os::FactsOf(o.dat);
    regular = !facts || facts->kind == os::FileKind::kRegular;
  }
  THeldText held(regular ? o.dat : ScratchTextPath());
  // Rows whose export was proven before, unchanged since, need not be read back again.
  std::optional<Hash128> key;
  bool proven = false;
  if (result.snapshot) {
    key = ProofKey(kind.Proof(), result.snapshot->table_sql, header, trailer,
                   encoding != nullptr ? encoding->Name() : std::string());
    proven = ExportProven(db, table_name, *key);
  }
  // What the file holds goes into the history should the export replace it: read and compressed
  // on threads of their own while the new text is built and proven. Not where the export gives
  // the file's bytes again (rows proven to be exactly the file, which is still the one recorded):
  // should it not, the history reads the file when it keeps it. A stamp recorded untrusted (the
  // file was new within the clock's tick) still names the file by its size, inode and change time.
  const auto gives_the_file_again = [&] {
    if (!proven) return false;
    const std::optional<SyncRecord> r = LoadSyncRecord(db, table_name);
    return r && NamesSameFile(r->file.stamp, before.stamp);
  };
  std::shared_ptr<PackedVersion> packed;
  if (regular && before.exists && o.history > 0 && !gives_the_file_again())
    packed = std::make_shared<PackedVersion>(os::ResolvedPath(o.dat), before.stamp, &db);
  Proof proof;
  {
    // The export walks the table once, and a read-back walks it again to compare: each record
    // counts once in each phase.
    const PhasedProgress::Counting counting{progress};
    progress.Follow([&table, records = result.records] {
      const std::int64_t visited = table.RecordsVisited();
      if (records <= 0 || visited <= records)
        return ProgressState{Phase::kWriting, visited, records};
      return ProgressState{Phase::kProving, std::min(visited - records, records), records};
    });
    // Of rows changed since their last proof, only the changed records are read back.
    ChangedRecordsFn changed;
    if (!proven && result.snapshot)
      changed = [&] { return ChangedRecords(*result.snapshot, kind.Proof().facts, *key); };
    proof = ProveExport(kind.Proof(), db, table, header, trailer, encoding, &held,
                        /*read_back=*/!proven, changed);
  }
  if (result.snapshot && proof.differences.empty()) result.snapshot->proof = key;
  if (!proof.differences.empty()) {
    const std::string first = DescribeExportDifference(table_name, proof.differences[0]);
    const size_t more = proof.differences.size() - 1;
    if (!o.force)
      throw ExportRefusal(first + "; nothing was written" +
                              (more == 0 ? ""
                                         : "; and " + std::to_string(more) + " more; `" +
                                               CheckCommand(o, kind) + "` lists them"),
                          table_name, proof.differences[0]);
    notices.Warn("table " + QuoteIdentifier(table_name) + ": " + CountOf(proof.differences) +
                 " will not read back from " + o.dat +
                 " as the table holds them; written anyway "
                 "(--force)");
  }
  if (!regular) {
    CopyExport(o.dat, held.TempPath());
    return true;
  }
  const std::string target = held.Target();
  result.staged = StagedExport{StagedFile(held.Release()),
                               target,
                               o.dat,
                               before,
                               table_name,
                               std::move(result.snapshot),
                               o.force ? "export --force" : "export",
                               o.history};
  result.staged->packed = std::move(packed);
  return true;
}

}  // namespace vorn::host
