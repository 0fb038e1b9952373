#include "cli/app.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/kinds.h"
#include "cli/packages.h"
#include "cli/project_commands.h"
#include "cli/sections_store.h"
#include "cli/sync_commands.h"
#include "cli/transfer.h"
#include "host/dat_scan.h"
#include "host/encoded_data_set.h"
#include "host/encoding.h"
#include "host/errors.h"
#include "host/export_target.h"
#include "host/file_check.h"
#include "host/import_errors.h"
#include "host/kind_detect.h"
#include "host/layout_check.h"
#include "host/phase_timings.h"
#include "host/processor.h"
#include "host/proof.h"
#include "host/record_digests.h"
#include "host/stored_rows.h"
#include "host/sync_record.h"
#include "host/user_columns.h"
#include "platform/classes.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/dialogs.h"
#include "platform/exceptions.h"
#include "platform/os/file.h"
#include "platform/packages.h"
#include "platform/resources.h"
#include "platform/sysutils.h"
#include "platform/text_file.h"

namespace vorn::cli {

namespace {

constexpr const char* kVersion = "vorn 1.0.0";

}  // namespace

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Messages::Messages() {
  previous_ =
      SetMessageHandler([this](const std::string& text, TMsgDlgType kind, TMsgDlgButtons, int) {
        if (kind == TMsgDlgType::mtInformation) {
          if (std::find(pending_.begin(), pending_.end(), text) == pending_.end())
            pending_.push_back(text);
        } else {
          warned_ = true;
          // The processor's text as it stands, with the file (and the project's entry) it is about.
          std::string line = "vorn: warning: " + (file_.empty() ? "" : file_ + ": ") + text;
          if (!entry_.empty()) line += " (the entry on " + entry_ + ")";
          std::fprintf(stderr, "%s\n", line.c_str());
        }
        return mrOk;
      });
}

Messages::~Messages() {
  SetMessageHandler(std::move(previous_));
}

void Messages::Flush() {
  for (const std::string& m : pending_) std::fprintf(info_out_, "%s\n", m.c_str());
  std::fflush(info_out_);
  pending_.clear();
}

const std::string& CanonicalPackage(const std::string& package) {
  static const std::string first(kFirstPackage), second(kSecondPackage);
  if (SameText(package, first)) return first;
  if (SameText(package, second)) return second;
  throw CommandError("unknown package '" + package + "' (use " + first + " or " + second + ")");
}

const Kind& ResolveKind(const Options& o) {
  const std::string& package = CanonicalPackage(o.package);
  const Kind* kind = FindKind(package, o.kind);
  if (kind == nullptr)
    throw CommandError("unknown kind '" + o.kind + "' for " + package +
                       " (known: " + KindNames(package) + ")");
  return *kind;
}

std::string TableFor(const Options& o, const Kind& kind) {
  std::string table = o.table.empty() ? kind.DefaultTable() : o.table;
  if (SameText(table, kSectionsTable) || SameText(table, host::kSyncTable) ||
      SameText(table, host::kDigestTable))
    throw CommandError("the table name " + table + " is reserved for vorn's own use");
  return table;
}

namespace {

// A first import builds the database under a name of its own beside the target and gives it the
// target's name only once it is complete, and only while no other run has created the target: a
// failure removes only what this run made, and two first imports never remove each other's work.
class NewDatabaseFile {
 public:
  explicit NewDatabaseFile(const std::string& target) : target_(target) {
    for (int n = 0;; ++n) {
      path_ = target + ".vorn-new-" + std::to_string(::getpid()) + "-" + std::to_string(n);
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) {
        ::close(fd);
        return;
      }
      if (errno != EEXIST) {
        path_.clear();
        throw EInOutError("cannot create database '" + target + "': " + std::strerror(errno));
      }
    }
  }
  ~NewDatabaseFile() { Remove(); }
  NewDatabaseFile(const NewDatabaseFile&) = delete;
  NewDatabaseFile& operator=(const NewDatabaseFile&) = delete;

  const std::string& Path() const { return path_; }
  // Gives the complete, closed file the target's name; false when the target exists by now.
  bool Publish() {
    if (::link(path_.c_str(), target_.c_str()) != 0) {
      if (errno == EEXIST) return false;
      // A file system without hard links may still rename without replacing.
      if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return false;
        throw EInOutError("cannot create database '" + target_ + "': " + std::strerror(errno));
      }
    }
    Remove();
    return true;
  }

 private:
  void Remove() {
    if (path_.empty()) return;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path_ + suffix).c_str());
    path_.clear();
  }
  std::string target_, path_;
};

// One run of `body` in an exclusive transaction on the database file `file`, named `shown` in
// messages; `fresh` for a file this run has just made.
int WriteInto(const std::string& file, const std::string& shown, bool fresh,
              const std::function<int(TDatabase&)>& body) {
  TDatabase db;
  db.DatabaseName = file;
  db.ShownName = shown;
  int code = kCompleted;
  try {
    db.Open();
    // Nobody reads a file this run has just made before it has its name: its content goes to
    // the disk once, when it is complete, instead of at every step.
    if (fresh) db.Execute("PRAGMA synchronous=OFF");
    {
      Transaction write(db, TTransactionKind::kExclusive);
      const std::int64_t schema = host::SchemaVersion(db);
      code = body(db);
      if (code == kCompleted) {
        host::SealSyncRecords(db, schema);
        const host::PhaseTimer timer("commit");
        write.Commit();
      }
    }
    // Readers of a database vorn made keep seeing the old content while an import runs. The log
    // is switched on once the content is in the file itself, so that the file is whole when it
    // gets its name. An existing database keeps the journal mode it has.
    if (code == kCompleted && fresh) db.Execute("PRAGMA journal_mode=WAL");
    db.Close();
    if (code == kCompleted && fresh) os::File::Open(file, os::File::Access::kWriteInPlace).Sync();
  } catch (...) {
    db.Close();  // rolls back what is still open, before a new file goes
    throw;
  }
  return code;
}

}  // namespace

int WriteDatabase(const std::string& path, const std::function<int(TDatabase&)>& body) {
  if (!PathExists(path)) {
    NewDatabaseFile fresh(path);
    const int code = WriteInto(fresh.Path(), path, true, body);
    if (code != kCompleted || fresh.Publish()) return code;
    // Another run created the database meanwhile: the import goes into it as into any other.
  }
  return WriteInto(path, path, false, body);
}

namespace {

host::ProcessorClass ClassOf(const Kind& kind) {
  return {kind.package, kind.class_name, kind.file_property};
}

// How many records (and whether the header or trailer) a list of differences is about.
std::string CountOf(const std::vector<host::Difference>& differences) {
  std::vector<int> records;
  bool sections = false;
  for (const host::Difference& d : differences) {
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
std::string CheckCommand(const Options& o, const Kind& kind) {
  std::string cmd = "vorn check " + kind.name;
  if (o.db != "vorn.sqlite") cmd += " --db " + o.db;
  if (!o.table.empty()) cmd += " --table " + o.table;
  if (!SameText(o.package, kFirstPackage)) cmd += " --package " + o.package;
  return cmd;
}

std::int64_t CountRecords(TDatabase& db, const std::string& table) {
  Statement stmt = db.Prepare("SELECT count(*) FROM " + QuoteIdentifier(table));
  return stmt.Step() ? stmt.ColumnInt64(0) : 0;
}

// A DAT file in which no line begins with "{" has no body: importing it would only empty the
// table, so the command line refuses it. The reason says whether the lines seem to end in a bare
// carriage return, the one line end that is not read as such.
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

// An --encoding given, or nullptr.
const host::Encoding* GivenEncoding(const Options& o) {
  return o.encoding.empty() ? nullptr : &host::Encoding::Named(o.encoding);
}

}  // namespace

void CheckTableLayout(TDatabase& db, const Kind& kind, const std::string& table, bool may_force,
                      bool force) {
  const Kind* other =
      FindKind(kind.package == kFirstPackage ? kSecondPackage : kFirstPackage, kind.name);
  const host::KindProof own = kind.Proof();
  std::optional<host::KindProof> namesake;
  if (other != nullptr) namesake.emplace(other->Proof());
  const bool forced = may_force && force;
  try {
    host::CheckLayout(own, namesake ? &*namesake : nullptr, host::TableColumns(db, table), table,
                      may_force && !forced);
  } catch (const host::HostError& e) {
    if (!forced) throw;
    std::fprintf(stderr, "vorn: warning: %s; going ahead (--force)\n", e.what());
  }
}

int CheckImport(const Options& o, const Kind& kind, Messages& messages) {
  messages.SetFile(o.dat, o.entry);
  if (!FileExists(o.dat)) {
    TTable unbound;
    host::HostedProcessor proc(ClassOf(kind), o.dat, &unbound);
    proc.ProcessTextFile();  // the processor's own refusal
    return messages.Warned() ? kRefused : kCompleted;
  }
  if (const std::string reason = MissingBodyReason(o.dat); !reason.empty())
    throw CommandError(o.dat + ": " + reason + "; is it a " + kind.name +
                       " DAT file? The table was left unchanged");
  if (!o.force) {
    // A body that plainly belongs to another kind would be read wrongly or not at all.
    host::BodySample sample;
    TTextReader file;
    file.Reset(o.dat);
    for (std::string line; !file.Eof();) {
      file.ReadLn(line);
      sample.Add(line);
    }
    if (const auto other = host::PlainKind(sample); other && !SameText(*other, kind.name))
      throw CommandError(o.dat + ": the file looks like a " + *other + " file, not " + kind.name +
                         "; import it as `vorn import " + *other + " " + o.dat +
                         "`, or give --force to import it as " + kind.name +
                         " anyway. The table was left unchanged");
  }
  return kCompleted;
}

// Text stored as the file had it but not UTF-8 is most likely a code page.
void NoteNonUtf8(const std::string& dat, const FileResult& result) {
  if (!result.non_utf8) return;
  const int line = host::LineOfNonUtf8Text(BodyLines(dat), *result.non_utf8);
  std::fprintf(stderr,
               "vorn: note: %s:%d: text is not UTF-8; if the file uses a code page, import it "
               "with --encoding cp1252 (or another)\n",
               dat.c_str(), line);
}

int ImportFile(TDatabase& db, const Options& o, const Kind& kind, Messages& messages,
               host::ProgressLine& progress, FileResult& result) {
  const std::string table_name = TableFor(o, kind);
  switch (db.FindObject(table_name)) {
    case TSchemaObject::kNone:
      db.Execute(kind.CreateStatement(table_name));
      break;
    case TSchemaObject::kTable:
      RefuseImportOverChanges(db, TargetOf(o, kind));
      break;
    default:
      throw CommandError("database '" + o.db + "' has a view named " + QuoteIdentifier(table_name) +
                         "; vorn imports into tables only: import into the table it shows, or "
                         "choose another --table");
  }
  CheckTableLayout(db, kind, table_name, true, o.force);
  // Outlives the table, which shows it every record it stores.
  std::optional<host::TStoredRowsFingerprint> stored_rows;
  TTable table;
  table.Database = &db;
  table.TableName = table_name;
  table.DeferInserts = true;
  messages.SetFile(o.dat, o.entry);
  const host::Encoding* encoding = GivenEncoding(o);
  host::TEncodedDataSet data(table, encoding, table_name);
  auto proc = std::make_unique<host::HostedProcessor>(ClassOf(kind), o.dat, &data);
  host::PhaseTimer stamp_time("file stamp");
  const host::FileState file = host::TakeFileStamp(o.dat);
  stamp_time.Stop();
  host::UserColumns user_columns(db, kind.Proof(), table_name);
  host::BeforeImport(db, table_name);
  // The fingerprint and digests come from the records as they are stored, where that is exact.
  stored_rows.emplace(db, table_name, WrittenColumnsOf(db, kind, table_name),
                      kind.Proof().group_column, true);
  table.StoredRows = &*stored_rows;
  {
    const host::ProgressScope shown(
        progress, o.dat, [&table] { return table.RecordsStored(); },
        progress.Enabled() ? host::EstimateRecords(o.dat) : 0);
    try {
      const host::PhaseTimer timer("parse and store");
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
      host::ExplainImportError(e, kind.Proof(), o.dat);
    }
  }
  if (messages.Warned()) return kRefused;
  result.records = table.RecordsStored();
  result.non_utf8 = data.FirstNonUtf8();
  // The processor's copy of the body is not needed any more: give its memory back before the
  // proof builds the table's text.
  const TStringList header = host::KeptHeader(o.dat), trailer = proc->SecondText();
  proc.reset();
  host::PhaseTimer proof_time("proof");
  const host::Proof proof =
      host::ProveImport(kind.Proof(), table, o.dat, header, trailer, encoding);
  proof_time.Stop();
  if (!proof.differences.empty()) {
    const std::string first =
        host::DescribeImportDifference(o.dat, proof.lines[0], proof.differences[0]);
    const std::int64_t more =
        static_cast<std::int64_t>(proof.differences.size()) - 1 + proof.unlisted;
    if (!o.force)
      throw CommandError(first + "; the table was left unchanged" +
                         (more == 0 ? "" : " (and " + std::to_string(more) + " more)") +
                         "; --force imports the file anyway");
    std::fprintf(stderr, "vorn: warning: %s: %s; imported anyway (--force)\n", o.dat.c_str(),
                 proof.summary.c_str());
  }
  if (const std::string dropped = user_columns.CarryOver(db, o.force); !dropped.empty())
    std::fprintf(stderr, "vorn: warning: %s\n", dropped.c_str());
  if (const std::string comments = host::DescribeBodyComments(o.dat, proof); !comments.empty())
    std::fprintf(stderr, "vorn: warning: %s\n", comments.c_str());
  const host::PhaseTimer sync_time("sections and sync record");
  const std::string encoding_name = encoding != nullptr ? encoding->Name() : std::string();
  StoreSections(db, table_name, header, trailer, encoding_name);
  // A table whose export is the file itself exports as proven until it changes: the file reads
  // back to what the table holds.
  std::optional<host::Hash128> proven;
  if (proof.byte_for_byte)
    proven = host::ProofKey(kind.Proof(), host::TableSql(db, table_name), header, trailer,
                            encoding_name);
  const std::optional<host::Hash128> table_hash = stored_rows->Result(db, table_name);
  RecordImportSync(db, TargetOf(o, kind), file, encoding_name, proven, table_hash,
                   stored_rows->Digests());
  result.fingerprinted = table_hash.has_value();
  return kCompleted;
}

int ExportFile(TDatabase& db, const Options& o, const Kind& kind, Messages& messages,
               host::ProgressLine& progress, FileResult& result) {
  const std::string table_name = TableFor(o, kind);
  // A view serves as well as a table: a modder may filter or compute columns in one.
  if (db.FindObject(table_name) == TSchemaObject::kNone)
    throw CommandError("database '" + o.db + "' has no table " + QuoteIdentifier(table_name) +
                       "; import a " + kind.name + " file first");
  host::CheckExportTarget(o.dat, o.db);
  CheckTableLayout(db, kind, table_name, true, o.force);
  TTable table;
  table.Database = &db;
  table.TableName = table_name;
  messages.SetFile(o.dat, o.entry);
  TStringList header, trailer;
  LoadSections(db, table_name, header, trailer);
  const host::Encoding* encoding =
      host::ChooseEncoding(o.encoding, LoadEncoding(db, table_name), o.force, table_name);
  // What the file must still be when it is replaced, seen before anything looks at it.
  const host::TargetState before = host::ObserveTarget(o.dat);
  // A view, or the standard output, has no sync record.
  if (o.dat != host::kStandardOutput && db.TableExists(table_name))
    result.snapshot = GuardExport(db, TargetOf(o, kind));
  // Inside the caller's read transaction this is the number of records the export writes.
  if (result.count_records || progress.Enabled()) result.records = CountRecords(db, table_name);
  // A regular file (or a new one) gets its text straight into the file beside it, which replaces
  // it only once proven: the text is never held whole. A pipe, a device or the standard output
  // gets it from a scratch file once proven.
  struct stat st;
  const bool regular =
      o.dat != host::kStandardOutput && (::stat(o.dat.c_str(), &st) != 0 || S_ISREG(st.st_mode));
  std::optional<THeldText> held;
  held.emplace(regular ? o.dat : host::ScratchTextPath());
  // Rows whose export was proven before, unchanged since, need not be read back again.
  std::optional<host::Hash128> key;
  bool proven = false;
  if (result.snapshot) {
    key = host::ProofKey(kind.Proof(), result.snapshot->table_sql, header, trailer,
                         encoding != nullptr ? encoding->Name() : std::string());
    proven = host::ExportProven(db, table_name, *key);
  }
  host::Proof proof;
  {
    const host::ProgressScope shown(
        progress, o.dat, [&table] { return table.RecordsVisited(); }, result.records);
    // Of rows changed since their last proof, only the changed records are read back.
    host::ChangedRecordsFn changed;
    if (!proven && result.snapshot)
      changed = [&] { return host::ChangedRecords(*result.snapshot, kind.Proof().shape, *key); };
    proof = host::ProveExport(kind.Proof(), db, table, header, trailer, encoding,
                              held ? &*held : nullptr, /*read_back=*/!proven, changed);
  }
  if (result.snapshot && proof.differences.empty()) result.snapshot->proof = key;
  if (!proof.differences.empty()) {
    const std::string first = host::DescribeExportDifference(table_name, proof.differences[0]);
    const size_t more = proof.differences.size() - 1;
    if (!o.force)
      throw CommandError(first + "; nothing was written" +
                         (more == 0 ? ""
                                    : "; and " + std::to_string(more) + " more; `" +
                                          CheckCommand(o, kind) + "` lists them"));
    std::fprintf(stderr,
                 "vorn: warning: table %s: %s will not read back from %s as the table holds "
                 "them; written anyway (--force)\n",
                 QuoteIdentifier(table_name).c_str(), CountOf(proof.differences).c_str(),
                 o.dat.c_str());
  }
  if (!regular) {
    host::CopyExport(o.dat, held->TempPath());
    return kCompleted;
  }
  const std::string target = held->Target();
  result.staged =
      host::StagedExport{host::StagedFile(held->Release()), target, o.dat, before, table_name,
                         std::move(result.snapshot)};
  return kCompleted;
}

namespace {

int Import(const Options& o) {
  const Kind& kind = ResolveKind(o);
  TableFor(o, kind);
  Messages messages;
  host::PhaseTimer check_time("kind check");
  if (const int checked = CheckImport(o, kind, messages); checked != kCompleted) return checked;
  check_time.Stop();
  host::ProgressLine progress(host::ProgressForStderr(o.quiet));
  FileResult result;
  const int code = WriteDatabase(o.db, [&](TDatabase& db) {
    result = FileResult();
    return ImportFile(db, o, kind, messages, progress, result);
  });
  if (code != kCompleted) return code;
  host::PhaseTimer fingerprint_time("fingerprint");
  if (!result.fingerprinted) FinishImportSync(TargetOf(o, kind));
  fingerprint_time.Stop();
  messages.Flush();
  NoteNonUtf8(o.dat, result);
  return code;
}

int Export(const Options& o) {
  const Kind& kind = ResolveKind(o);
  TableFor(o, kind);
  Messages messages;
  if (o.dat.empty()) {
    TTable unbound;
    host::HostedProcessor proc(ClassOf(kind), o.dat, &unbound);
    proc.ProcessDataBase();  // the processor's own refusal
    return messages.Warned() ? kRefused : kCompleted;
  }
  if (o.dat == host::kStandardOutput) messages.InfoToStderr();
  if (!PathExists(o.db)) throw CommandError("database '" + o.db + "' does not exist");
  host::ProgressLine progress(host::ProgressForStderr(o.quiet));
  TDatabase db;
  db.DatabaseName = o.db;
  db.CreateIfMissing = false;
  db.ReadOnly = true;
  // An export only reads: it waits out the moments another connection holds the database (one
  // closing tidies the write-ahead log) instead of failing.
  db.BusyTimeout = 5000;
  db.Open();
  FileResult result;
  {
    // One read transaction, so the kept header and trailer match the records.
    const Transaction read(db, TTransactionKind::kRead);
    if (const int done = ExportFile(db, o, kind, messages, progress, result); done != kCompleted)
      return done;
  }
  db.Close();
  if (result.staged) {
    const host::PhaseTimer timer("replace and record");
    std::vector<host::StagedExport> files;
    files.push_back(std::move(*result.staged));
    PutInPlace(o.db, files);
  }
  messages.Flush();
  return kCompleted;
}

// `vorn check KIND`: the export's proof without writing, every difference on a line of its own.
// `vorn check KIND DATFILE`: every line of the file that an import and export would not give back
// byte for byte.
int Check(const Options& o) {
  const Kind& kind = ResolveKind(o);
  if (!o.dat.empty()) {
    if (!FileExists(o.dat)) throw CommandError("'" + o.dat + "' is no file");
    if (const std::string reason = MissingBodyReason(o.dat); !reason.empty())
      throw CommandError(o.dat + ": " + reason + "; is it a " + kind.name + " DAT file?");
    const std::vector<host::LineFinding> findings =
        host::CheckFile(kind.Proof(), o.dat, GivenEncoding(o));
    for (const host::LineFinding& f : findings)
      std::printf("%s\n", host::DescribeFinding(o.dat, f).c_str());
    std::fflush(stdout);
    return findings.empty() ? kCompleted : kRefused;
  }
  const std::string table_name = TableFor(o, kind);
  if (!PathExists(o.db)) throw CommandError("database '" + o.db + "' does not exist");
  Messages messages;
  TDatabase db;
  db.DatabaseName = o.db;
  db.CreateIfMissing = false;
  db.ReadOnly = true;
  db.BusyTimeout = 5000;
  db.Open();
  // A view serves as it serves an export.
  if (db.FindObject(table_name) == TSchemaObject::kNone)
    throw CommandError("database '" + o.db + "' has no table " + QuoteIdentifier(table_name) +
                       "; import a " + kind.name + " file first");
  const Transaction read(db, TTransactionKind::kRead);
  CheckTableLayout(db, kind, table_name, false, false);
  TTable table;
  table.Database = &db;
  table.TableName = table_name;
  TStringList header, trailer;
  LoadSections(db, table_name, header, trailer);
  const host::Encoding* encoding =
      host::ChooseEncoding(o.encoding, LoadEncoding(db, table_name), o.force, table_name);
  // The text waits in a scratch file, not in memory, while it is read back.
  THeldText scratch(host::ScratchTextPath());
  const host::Proof proof =
      host::ProveExport(kind.Proof(), db, table, header, trailer, encoding, &scratch);
  for (const host::Difference& d : proof.differences)
    std::printf("%s\n", host::DescribeExportDifference(table_name, d).c_str());
  std::fflush(stdout);
  return proof.differences.empty() ? kCompleted : kRefused;
}

int Schema(const Options& o) {
  const Kind& kind = ResolveKind(o);
  std::printf("%s;\n", kind.CreateStatement(TableFor(o, kind)).c_str());
  return kCompleted;
}

std::string FileNameProperty(const TComponentClass& cls) {
  for (const TPropertyInfo& p : cls.Properties)
    if (p.Kind == TPropertyKind::String) return p.Name;
  return "";
}

std::string Description(const TLibModule& module) {
  const TResource* r = FindResource(module, kRtRcData, kDescriptionResource);
  return r == nullptr ? "(none)" : Utf8Text(r->Data);
}

std::string Versions(const TLibModule& module) {
  const TResource* r = FindResource(module, kRtVersion, kVersionResource);
  if (r == nullptr) return "no version";
  const TVersionInfo v = DecodeVersionInfo(r->Data);
  return "version " + VersionText(v.FileVersion) + ", product version " +
         VersionText(v.ProductVersion);
}

std::string UpperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw EInOutError("cannot write " + path);
}

// Every palette page with its components, package by package, and each package's description,
// version and files. With --icons, each component's palette bitmap goes into a BMP file.
int Palette(const Options& o, const PackageSet& set) {
  std::vector<std::string> pages;
  for (const TPaletteEntry& e : PaletteEntries())
    if (std::find(pages.begin(), pages.end(), e.Page) == pages.end()) pages.push_back(e.Page);
  if (!o.icons.empty()) std::filesystem::create_directories(o.icons);
  for (const std::string& page : pages) {
    std::printf("Palette page \"%s\"\n", page.c_str());
    for (const TPackage& package : set.Packages()) {
      std::vector<const TComponentClass*> classes;
      for (const TPaletteEntry& e : PaletteEntries())
        if (e.Page == page && e.Package == package.Name()) classes.push_back(e.Class);
      if (classes.empty()) continue;
      const TLibModule& module = package.Module();
      std::printf("\n%s, %s\n", package.Name().c_str(), Versions(module).c_str());
      std::printf("  file:        %s\n", package.Path().c_str());
      if (module.ResInstance != nullptr)
        std::printf("  resources:   %s\n", ResourceModuleFile(*module.ResInstance).c_str());
      std::printf("  description: %s\n", Description(module).c_str());
      std::printf("  %-22s %-21s %-18s %s\n", "Class", "Module", "Package", "File-name property");
      for (const TComponentClass* cls : classes) {
        std::printf("  %-22s %-21s %-18s %s\n", cls->ClassName.c_str(), cls->UnitName.c_str(),
                    package.Name().c_str(), FileNameProperty(*cls).c_str());
        if (o.icons.empty()) continue;
        const TResource* bitmap = FindResource(module, kRtBitmap, UpperCase(cls->ClassName));
        if (bitmap == nullptr) throw CommandError(cls->ClassName + " has no palette bitmap");
        const std::string file =
            (std::filesystem::path(o.icons) / (package.Name() + "-" + bitmap->Name + ".bmp"))
                .string();
        WriteBytes(file, BitmapFile(bitmap->Data));
        std::printf("    icon: %s\n", file.c_str());
      }
    }
  }
  std::fflush(stdout);
  return kCompleted;
}

// Which options the command line gave a subcommand (the project gives the others).
GivenOptions GivenOn(CLI::App& cmd) {
  auto given = [&](const char* name) {
    const CLI::Option* opt = cmd.get_option_no_throw(name);
    return opt != nullptr && opt->count() > 0;
  };
  return {given("--db"), given("--table"), given("--package"), given("--encoding")};
}

std::string KindsHelp() {
  std::string out = "Kinds:\n";
  for (const Kind& k : Kinds()) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-11s %-18s %s (table %s)\n", k.name.c_str(),
                  k.package.c_str(), k.what.c_str(), k.DefaultTable().c_str());
    out += line;
  }
  return out;
}

}  // namespace

int Run(int argc, char** argv) {
  // A file-size limit should fail a write with an error, not kill the process mid-way.
  ::signal(SIGXFSZ, SIG_IGN);

  CLI::App app{"vorn: moves a strategy game's DAT files into SQLite tables and back.", "vorn"};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  // Options of vorn itself (--package-dir) may also follow the command.
  app.fallthrough();
  app.footer(KindsHelp() +
             "\nExamples:\n"
             "  vorn init                           write vorn.toml for the DAT files here\n"
             "  vorn import                         read every file of vorn.toml into vorn.sqlite\n"
             "  vorn export UNIT.DAT                write one file of vorn.toml back\n"
             "  vorn import unit UNIT.DAT           read UNIT.DAT into table unit of vorn.sqlite\n"
             "  vorn export unit UNIT.DAT           write table unit back into UNIT.DAT\n"
             "  vorn check unit                     would table unit come back? (writes nothing)\n"
             "  vorn status                         what changed since each file's last import\n"
             "  vorn diff unit UNIT.DAT             what an export would change in UNIT.DAT\n"
             "  vorn schema strbuild                print the table layout an import creates\n"
             "  vorn palette --icons icons          list the components, write their bitmaps\n"
             "\nExit status: 0 completed, 1 refused with a warning, 2 error.");

  Options o;
  auto add_common = [&](CLI::App* cmd, bool with_file) {
    if (with_file) {
      // Without DATFILE the command works on the project (vorn.toml): KIND then names an entry.
      cmd->add_option("KIND", o.kind,
                      "DAT file kind (see the list below); in a project, alone: the path of the "
                      "entry to do");
      cmd->add_option("DATFILE", o.dat, "the DAT file; left out, every file of the project");
      cmd->add_option("--project", o.project,
                      "the project file, or its folder (default: vorn.toml here or in a folder "
                      "above); with DATFILE, its database and the options of the entry that "
                      "names the file");
    } else {
      cmd->add_option("KIND", o.kind, "DAT file kind (see the list below)")->required();
    }
    if (with_file) cmd->add_option("--db", o.db, "SQLite database file")->capture_default_str();
    cmd->add_option(
        "--table", o.table,
        "table name (default: the kind, KIND_dat for " + std::string(kSecondPackage) + ")");
    cmd->add_option("--package", o.package,
                    "component package: " + std::string(kFirstPackage) + " or " +
                        std::string(kSecondPackage))
        ->capture_default_str();
  };
  auto add_encoding = [&](CLI::App* cmd, const std::string& default_text) {
    cmd->add_option("--encoding", o.encoding,
                    "the DAT file's text encoding: " + std::string(host::Encoding::KnownNames()) +
                        " (default: " + default_text + ")");
  };
  CLI::App* imp = app.add_subcommand("import", "read a DAT file into a table (replacing its rows)");
  add_common(imp, true);
  add_encoding(imp, "the project's, else none: text is stored as the file's bytes");
  imp->add_flag("--force", o.force,
                "import even a file whose content the table would not give back, a file that "
                "looks like another kind, over changes not yet exported, or dropping values of "
                "a column of your own that have no record to go to");
  imp->footer(
      "The table is created with the kind's layout when missing. The file's header and\n"
      "trailer lines are kept in the database for the next export, with the encoding.\n"
      "Before the import commits, it compares the file's lines with those the table's\n"
      "export would write; where content would be lost (or the file holds a NUL byte, or\n"
      "its body is not closed), it changes nothing and names the line. Values of columns\n"
      "the format does not write go to the records that keep their name. Without KIND and\n"
      "DATFILE, every file of the project is imported in one transaction: all or none.\n" +
      std::string(kImportGuardHelp));
  CLI::App* exp = app.add_subcommand("export", "write a table back into a DAT file");
  add_common(exp, true);
  add_encoding(exp, "the one the table was imported with");
  exp->add_flag("--force", o.force,
                "write even records that would not read back, over a file changed on disk, or "
                "with an --encoding other than the import's");
  exp->footer(
      "DATFILE - writes to standard output. Before anything is written, the text is read\n"
      "back through the kind's own import and compared with the table; where a record\n"
      "would not come back, nothing is written and the record and column are named. The\n"
      "file is replaced only once the new content is complete. Without KIND and DATFILE,\n"
      "every file of the project is built first, and none is replaced before all are.\n" +
      std::string(kExportGuardHelp));
  CLI::App* sta = app.add_subcommand(
      "status", "what changed in the table or the DAT file since they were synchronised");
  add_common(sta, true);
  sta->footer(kStatusHelp);
  CLI::App* dif = app.add_subcommand("diff", "show what an export would change in the DAT file");
  add_common(dif, true);
  add_encoding(dif, "the one the table was imported with");
  dif->add_flag("--force", o.force, "read the file with an --encoding other than the import's");
  dif->footer(kDiffHelp);
  CLI::App* chk = app.add_subcommand(
      "check", "prove that a table (or a DAT file) comes back, without writing anything");
  chk->add_option("KIND", o.kind, "DAT file kind (see the list below)")->required();
  chk->add_option("DATFILE", o.dat,
                  "a DAT file to check instead of the table: lists every line that an import\n"
                  "and export would not give back byte for byte");
  chk->add_option("--db", o.db, "SQLite database file")->capture_default_str();
  chk->add_option("--project", o.project,
                  "the project file, or its folder (default: vorn.toml here or in a folder "
                  "above), whose database and entry for DATFILE the check takes");
  chk->add_option(
      "--table", o.table,
      "table name (default: the kind, KIND_dat for " + std::string(kSecondPackage) + ")");
  chk->add_option(
         "--package", o.package,
         "component package: " + std::string(kFirstPackage) + " or " + std::string(kSecondPackage))
      ->capture_default_str();
  add_encoding(chk, "for a table, the one it was imported with");
  chk->add_flag("--force", o.force, "check a table with an --encoding other than the import's");
  chk->footer("Exit status: 0 it comes back, 1 it does not (each difference on a line), 2 error.");
  CLI::App* ini = app.add_subcommand("init", "write vorn.toml for the DAT files of a folder");
  ini->add_option("DIR", o.dir, "the game's data folder (default: the current directory)");
  ini->add_flag("--force", o.force, "write over an existing vorn.toml");
  ini->footer(
      "Each file's kind is found from its content. A file whose content several kinds read\n"
      "(numbers only) is written commented out, with its candidates, for you to finish.");
  CLI::App* sch = app.add_subcommand("schema", "print the CREATE TABLE an import would use");
  add_common(sch, false);
  CLI::App* pal =
      app.add_subcommand("palette", "list the components the packages put on the palette");
  pal->add_option("--icons", o.icons, "write each component's palette bitmap into this directory");
  app.add_option("--package-dir", o.package_dir,
                 "load the component packages from this directory (default: beside vorn)");
  app.add_flag("-q,--quiet", o.quiet, "no progress line and no line per file");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "vorn: error: %s\nRun 'vorn --help' for usage.\n", e.what());
    return kFailed;
  }

  // Declared outside the try: an error raised inside a package is an object of that package, so
  // the package must stay loaded until the error has been reported.
  std::optional<PackageSet> packages;
  const host::PhaseTimer total("total");
  try {
    if (sch->parsed()) return Schema(o);
    if (ini->parsed()) return Init(o);
    const std::string dir = PackageDir(o.package_dir);
    for (CLI::App* cmd : {imp, exp, sta, dif}) {
      if (!cmd->parsed() || cmd->count("DATFILE") > 0) continue;
      for (const char* one_file : {"--db", "--table", "--package"})
        if (cmd->count(one_file) > 0)
          throw CommandError(std::string(one_file) +
                             " goes with KIND and DATFILE; in a project, vorn.toml names the "
                             "database, tables and packages");
      if (cmd == sta) return ProjectStatus(o, o.kind, dir, packages);
      if (cmd == dif) return ProjectDiff(o, o.kind, dir, packages);
      return cmd == imp ? ProjectImport(o, o.kind, dir, packages)
                        : ProjectExport(o, o.kind, dir, packages);
    }
    if (pal->parsed()) {
      packages.emplace(dir, std::initializer_list<std::string_view>{kFirstPackage, kSecondPackage});
      return Palette(o, *packages);
    }
    // Inside a project the one-file forms take its database and the entry's options.
    for (CLI::App* cmd : {imp, exp, sta, dif, chk})
      if (cmd->parsed()) ApplyProject(o, cmd->get_name(), GivenOn(*cmd));
    host::PhaseTimer load_time("load packages");
    packages.emplace(dir, std::initializer_list<std::string_view>{CanonicalPackage(o.package)});
    load_time.Stop();
    if (sta->parsed()) return Status({TargetOf(o, ResolveKind(o))});
    if (imp->parsed()) return Import(o);
    if (dif->parsed()) return Diff({TargetOf(o, ResolveKind(o))});
    if (chk->parsed()) return Check(o);
    return Export(o);
  } catch (const Exception& e) {
    std::fprintf(stderr, "vorn: error: %s\n", e.Describe().c_str());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vorn: error: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn: error: %s\n", e.what());
  }
  return kFailed;
}

}  // namespace vorn::cli
