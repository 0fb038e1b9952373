#include "cli/app.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/exit_status.h"
#include "cli/help.h"
#include "cli/progress_line.h"
#include "host/commands.h"
#include "host/encoding.h"
#include "host/errors.h"
#include "host/kinds.h"
#include "host/packages.h"
#include "host/proof.h"
#include "platform/interrupt_cleanup.h"
#include "platform/os/process.h"

namespace vorn::cli {

namespace {

constexpr const char* kVersion = "vorn 1.0.0";

// What the command line was given.
struct Args {
  std::string kind;
  std::string dat;
  std::string db = std::string(host::kDefaultDatabase);
  std::string table;
  std::string package = std::string(host::kFirstPackage);
  std::string package_dir;  // empty: beside the executable
  std::string icons;        // palette: where to write the bitmaps
  std::string project;      // --project: the project file; empty: vorn.toml here or above
  std::string dir;          // init: the folder to write vorn.toml for
  std::string encoding;     // the DAT file's text encoding; empty: bytes as they are
  bool force = false;
  bool quiet = false;          // no progress line, no line per file
  bool allow_outside = false;  // the project file may name files and a database outside its folder
  int version = 1;             // restore: which kept version, 1 the newest
};

constexpr const char* kAllowOutsideHelp =
    "let the project file name files and a database outside its folder";

std::string Files(size_t n) {
  return std::to_string(n) + (n == 1 ? " file" : " files");
}

std::string Records(std::int64_t n) {
  return host::GroupedNumber(n) + (n == 1 ? " record" : " records");
}

void Out(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void PrintNotice(const host::Notice& n) {
  std::fprintf(stderr, "%.*s%s\n", static_cast<int>(PrefixOf(n.level).size()),
               PrefixOf(n.level).data(), n.text.c_str());
}

// The completion texts go after the command's own lines; to standard error when standard output
// carries a DAT file.
void PrintCompletion(const host::Outcome& r, bool to_stderr = false) {
  std::FILE* out = to_stderr ? stderr : stdout;
  for (const std::string& m : r.completion) std::fprintf(out, "%s\n", m.c_str());
  std::fflush(out);
}

// What every request shares: the packages, the notices printed at once, the progress line.
struct Session {
  Session(const Args& o, host::PackageLoader& packages) : progress(ProgressForStderr(o.quiet)) {
    common.packages = &packages;
    common.feedback.notice = PrintNotice;
    common.feedback.progress = &progress;
  }
  ProgressLine progress;
  host::Common common;
};

// Whether the command line gave the subcommand that option (not every subcommand has each).
bool Given(CLI::App& cmd, const char* name) {
  const CLI::Option* opt = cmd.get_option_no_throw(name);
  return opt != nullptr && opt->count() > 0;
}

host::FileRequest FileRequestOf(const Args& o, CLI::App& cmd, const Session& s) {
  host::FileRequest r;
  static_cast<host::Common&>(r) = s.common;
  auto given = [&](const char* name) { return Given(cmd, name); };
  r.kind = o.kind;
  r.dat = o.dat;
  if (given("--db")) r.db = o.db;
  if (given("--table")) r.table = o.table;
  if (given("--package")) r.package = o.package;
  if (given("--encoding")) r.encoding = o.encoding;
  r.force = o.force;
  r.project = o.project;
  r.allow_outside = o.allow_outside;
  return r;
}

host::ProjectRequest ProjectRequestOf(const Args& o, CLI::App& cmd, const Session& s) {
  host::ProjectRequest r;
  static_cast<host::Common&>(r) = s.common;
  r.project = o.project;
  r.entry = o.kind;
  if (Given(cmd, "--encoding")) r.encoding = o.encoding;
  r.force = o.force;
  r.allow_outside = o.allow_outside;
  return r;
}

// A processor's refusal (its warning is out already) is the answer "no".
int Transferred(const host::TransferResult& r) {
  return r.refused ? kAnswerNo : kDone;
}

int RunImport(const host::FileRequest& r) {
  const host::TransferResult result = host::Import(r);
  if (!result.refused) PrintCompletion(result);
  return Transferred(result);
}

int RunImportProject(host::ProjectRequest r, bool quiet) {
  if (!quiet)
    r.feedback.file_done = [](const host::FileDone& f) {
      Out(f.dat + " -> " + f.table + ": " + Records(f.records));
    };
  const host::TransferResult result = host::ImportProject(r);
  if (result.refused) return kAnswerNo;
  std::printf("imported %s, %s, into %s\n", Files(result.files.size()).c_str(),
              Records(result.records).c_str(), result.database.c_str());
  PrintCompletion(result);
  return kDone;
}

int RunExport(const host::FileRequest& r, bool quiet) {
  const host::TransferResult result = host::Export(r);
  if (result.refused) return kAnswerNo;
  for (const host::FileDone& f : result.files)
    if (f.unchanged && !quiet) Out(f.dat + ": unchanged");
  PrintCompletion(result, r.dat == "-");
  return kDone;
}

int RunExportProject(host::ProjectRequest r, bool quiet) {
  if (!quiet)
    r.feedback.file_done = [](const host::FileDone& f) {
      Out(f.table + " -> " + f.dat + ": " + Records(f.records) +
          (f.unchanged ? ", unchanged" : ""));
    };
  const host::TransferResult result = host::ExportProject(r);
  if (result.refused) return kAnswerNo;
  std::printf("exported %s, %s, from %s\n", Files(result.files.size()).c_str(),
              Records(result.records).c_str(), result.database.c_str());
  PrintCompletion(result);
  return kDone;
}

void PrintStatus(const host::FileStatus& s) {
  std::printf("%-14s %s (table %s)\n", host::SyncStateText(s.state), s.dat.c_str(),
              s.table.c_str());
  std::fflush(stdout);
}

int Answer(const std::vector<host::FileStatus>& states) {
  for (const host::FileStatus& s : states)
    if (s.state != host::SyncState::kInSync) return kAnswerNo;
  return kDone;
}

void PrintDiff(const host::FileDiffs& d, bool several) {
  if (several) std::printf("== %s (table %s)\n", d.dat.c_str(), d.table.c_str());
  for (const std::string& line : host::FormatDiff(d.diff)) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int RunCheck(const host::FileRequest& r) {
  const host::CheckResult result = host::Check(r);
  for (const host::LineFinding& f : result.findings)
    std::printf("%s\n", host::DescribeFinding(r.dat, f).c_str());
  for (const host::Difference& d : result.differences)
    std::printf("%s\n", host::DescribeExportDifference(result.table, d).c_str());
  std::fflush(stdout);
  return result.Clean() ? kDone : kAnswerNo;
}

void PrintFound(const host::FoundFile& f) {
  if (!f.left_out.empty()) {
    Out(f.name + ": " + f.left_out);
    return;
  }
  const host::Detection& d = f.detection;
  // Where the file goes when it is not the kind's own table, and the encoding to confirm.
  std::string more;
  if (!f.table.empty()) more += ", into table " + f.table + " (another file has the kind's)";
  if (f.code_page)
    more += "; its text is not UTF-8 (line " + std::to_string(f.non_utf8_line) + "), most likely " +
            *f.code_page + ": confirm the encoding in its entry";
  switch (d.verdict) {
    case host::Detection::Verdict::kDecided:
      Out(f.name + ": " + d.kind + more);
      break;
    case host::Detection::Verdict::kUndecided:
      Out(f.name + ": " + (d.numbers_only ? "numbers only, " : "") + "could be " +
          host::CandidateList(d.candidates) + more +
          "; its entry is commented out for you to finish");
      break;
    case host::Detection::Verdict::kUnknown:
      Out(f.name + ": has a body of no kind vorn knows; left out");
      break;
    case host::Detection::Verdict::kNoBody:
      Out(f.name + ": not a DAT file vorn knows: " + d.reason + "; left out");
      break;
  }
}

int RunInit(const Args& o) {
  host::InitRequest r;
  r.dir = o.dir;
  r.force = o.force;
  if (!o.quiet) r.feedback.found = PrintFound;
  const host::InitResult result = host::Init(r);
  std::printf("wrote %s: %s", result.written.c_str(), Files(result.listed).c_str());
  if (result.below > 0) std::printf(" (%zu in subfolders)", result.below);
  if (result.unfinished > 0) std::printf(", %zu to finish", result.unfinished);
  if (result.left_out > 0) std::printf(", %zu left out", result.left_out);
  std::printf("\n");
  return kDone;
}

host::HistoryRequest HistoryRequestOf(const Args& o, CLI::App& cmd, const Session& s) {
  host::HistoryRequest r;
  static_cast<host::Common&>(r) = s.common;
  r.dat = o.dat;
  if (Given(cmd, "--db")) r.db = o.db;
  r.project = o.project;
  r.allow_outside = o.allow_outside;
  return r;
}

std::string Bytes(std::int64_t n) {
  return host::GroupedNumber(n) + (n == 1 ? " byte" : " bytes");
}

// Each file the database keeps versions of, and under it one line per version, the newest first.
int RunHistory(const host::HistoryRequest& r) {
  const host::HistoryResult result = host::History(r);
  if (result.files.empty()) {
    Out(result.database + " keeps no earlier version of " +
        (result.dat.empty() ? std::string("any file") : result.dat));
    return kDone;
  }
  for (const host::KeptFile& f : result.files) {
    std::printf("%s\n", f.dat.c_str());
    for (const host::HistoryVersion& v : f.versions)
      std::printf("  version %d  %s  %s  replaced by %s\n", v.number,
                  host::LocalTime(v.replaced_ns).c_str(), Bytes(v.size).c_str(), v.command.c_str());
  }
  std::fflush(stdout);
  return kDone;
}

int RunRestore(const host::RestoreRequest& r) {
  const host::RestoreResult result = host::Restore(r);
  const host::HistoryVersion& v = result.restored;
  if (result.unchanged) {
    Out(result.dat + ": unchanged; it holds version " + std::to_string(v.number) + " already");
    return kDone;
  }
  Out("restored " + result.dat + " to version " + std::to_string(v.number) + " (" +
      host::GroupedNumber(v.size) + " bytes, replaced by " + v.command + " at " +
      host::LocalTime(v.replaced_ns) + ")" +
      (result.kept ? "; what it held is the new version 1, so restoring that undoes this" : ""));
  return kDone;
}

// Every palette page with its components, package by package, and each package's description,
// version and files; with --icons, the BMP file of each component's palette bitmap.
int RunPalette(const Args& o, host::PackageLoader& packages) {
  host::PaletteRequest r;
  r.packages = &packages;
  r.icons = o.icons;
  for (const host::PalettePage& page : host::Palette(r)) {
    std::printf("Palette page \"%s\"\n", page.name.c_str());
    for (const host::PalettePackage& p : page.packages) {
      std::printf("\n%s, %s\n", p.name.c_str(), p.versions.c_str());
      std::printf("  file:        %s\n", p.file.c_str());
      if (!p.resources.empty()) std::printf("  resources:   %s\n", p.resources.c_str());
      std::printf("  description: %s\n", p.description.c_str());
      std::printf("  %-22s %-21s %-18s %s\n", "Class", "Module", "Package", "File-name property");
      for (const host::PaletteComponent& c : p.components) {
        std::printf("  %-22s %-21s %-18s %s\n", c.class_name.c_str(), c.module.c_str(),
                    c.package.c_str(), c.file_property.c_str());
        if (!c.icon.empty()) std::printf("    icon: %s\n", c.icon.c_str());
      }
    }
  }
  std::fflush(stdout);
  return kDone;
}

std::string KindsHelp() {
  std::string out = "Kinds:\n";
  for (const host::Kind& k : host::Kinds()) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-11s %-18s %s (table %s)\n", k.name.c_str(),
                  k.package.c_str(), k.what.c_str(), k.DefaultTable().c_str());
    out += line;
  }
  return out;
}

int Fail(std::string_view prefix, const std::string& message, ExitStatus status) {
  std::fprintf(stderr, "%.*s%s\n", static_cast<int>(prefix.size()), prefix.data(), message.c_str());
  return status;
}

}  // namespace

int Run(int argc, char** argv) {
  // A file-size limit should fail a write with an error, not kill the process mid-way.
  os::IgnoreFileSizeSignal();
  // Ctrl+C or a termination request removes what the run has staged beside its files.
  CleanUpOnInterrupt();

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
             "\n" +
             kExitStatusHelp);

  Args o;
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
      cmd->add_flag("--allow-outside", o.allow_outside, kAllowOutsideHelp);
    } else {
      cmd->add_option("KIND", o.kind, "DAT file kind (see the list below)")->required();
    }
    if (with_file) cmd->add_option("--db", o.db, "SQLite database file")->capture_default_str();
    cmd->add_option(
        "--table", o.table,
        "table name (default: the kind, KIND_dat for " + std::string(host::kSecondPackage) + ")");
    cmd->add_option("--package", o.package,
                    "component package: " + std::string(host::kFirstPackage) + " or " +
                        std::string(host::kSecondPackage))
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
  chk->add_flag("--allow-outside", o.allow_outside, kAllowOutsideHelp);
  chk->add_option(
      "--table", o.table,
      "table name (default: the kind, KIND_dat for " + std::string(host::kSecondPackage) + ")");
  chk->add_option("--package", o.package,
                  "component package: " + std::string(host::kFirstPackage) + " or " +
                      std::string(host::kSecondPackage))
      ->capture_default_str();
  add_encoding(chk, "for a table, the one it was imported with");
  chk->add_flag("--force", o.force, "check a table with an --encoding other than the import's");
  chk->footer("Exit status: 0 it comes back, 1 it does not (each difference on a line), 2 error.");
  CLI::App* ini = app.add_subcommand("init", "write vorn.toml for the DAT files of a folder");
  ini->add_option("DIR", o.dir, "the game's data folder (default: the current directory)");
  ini->add_flag("--force", o.force, "write over an existing vorn.toml");
  ini->footer(
      "Each file's kind is found from its content, in the folder and its subfolders two\n"
      "levels deep. A file whose content several kinds read (numbers only) is written\n"
      "commented out, with its candidates, for you to finish; a second file of a kind gets a\n"
      "table of its own, and text that is not UTF-8 a commented encoding to confirm.");
  CLI::App* sch = app.add_subcommand("schema", "print the CREATE TABLE an import would use");
  add_common(sch, false);
  CLI::App* pal =
      app.add_subcommand("palette", "list the components the packages put on the palette");
  pal->add_option("--icons", o.icons, "write each component's palette bitmap into this directory");
  CLI::App* his =
      app.add_subcommand("history", "list the earlier contents of DAT files that exports replaced");
  his->add_option("FILE", o.dat, "the DAT file (default: every file the database keeps some of)");
  his->add_option("--db", o.db, "SQLite database file")->capture_default_str();
  his->add_option("--project", o.project, "the project file, or its folder");
  his->add_flag("--allow-outside", o.allow_outside, kAllowOutsideHelp);
  his->footer(
      "Before an export (or a restore) replaces a DAT file, what the file held is kept in the\n"
      "database: the last 10 versions of each file (history = N in vorn.toml). Version 1 is\n"
      "the newest. vorn restore FILE --version N writes one back.");
  CLI::App* res = app.add_subcommand("restore", "write an earlier content of a DAT file back");
  res->add_option("FILE", o.dat, "the DAT file")->required();
  res->add_option("--version", o.version, "which version (vorn history FILE lists them)")
      ->capture_default_str();
  res->add_option("--db", o.db, "SQLite database file")->capture_default_str();
  res->add_option("--project", o.project, "the project file, or its folder");
  res->add_flag("--allow-outside", o.allow_outside, kAllowOutsideHelp);
  res->footer(
      "The file is replaced as an export replaces it (only if nobody changed it meanwhile), and\n"
      "what it held goes into the history, so a restore is undone by restoring version 1. The\n"
      "table keeps its rows: vorn status shows the file as changed until you import it.");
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
  host::PackageLoader packages(o.package_dir);
  try {
    if (sch->parsed()) {
      std::printf("%s;\n", host::Schema(o.kind, o.package, o.table).c_str());
      return kDone;
    }
    if (ini->parsed()) return RunInit(o);
    if (pal->parsed()) return RunPalette(o, packages);
    const Session session(o, packages);
    if (his->parsed()) return RunHistory(HistoryRequestOf(o, *his, session));
    if (res->parsed()) {
      host::RestoreRequest r;
      static_cast<host::HistoryRequest&>(r) = HistoryRequestOf(o, *res, session);
      r.version = o.version;
      return RunRestore(r);
    }
    for (CLI::App* cmd : {imp, exp, sta, dif}) {
      if (!cmd->parsed() || cmd->count("DATFILE") > 0) continue;
      for (const char* one_file : {"--db", "--table", "--package"})
        if (cmd->count(one_file) > 0)
          throw host::HostError(host::ErrorClass::kUsage,
                                std::string(one_file) +
                                    " goes with KIND and DATFILE; in a project, vorn.toml names "
                                    "the database, tables and packages");
      host::ProjectRequest r = ProjectRequestOf(o, *cmd, session);
      if (cmd == sta) {
        r.feedback.status = PrintStatus;
        return Answer(host::StatusProject(r));
      }
      if (cmd == dif) {
        r.feedback.difference = PrintDiff;
        return host::DiffProject(r).files.empty() ? kDone : kAnswerNo;
      }
      return cmd == imp ? RunImportProject(r, o.quiet) : RunExportProject(r, o.quiet);
    }
    for (CLI::App* cmd : {imp, exp, sta, dif, chk}) {
      if (!cmd->parsed()) continue;
      host::FileRequest r = FileRequestOf(o, *cmd, session);
      if (cmd == sta) {
        r.feedback.status = PrintStatus;
        return Answer(host::Status(r));
      }
      if (cmd == dif) {
        r.feedback.difference = PrintDiff;
        return host::Diff(r).files.empty() ? kDone : kAnswerNo;
      }
      if (cmd == imp) return RunImport(r);
      if (cmd == chk) return RunCheck(r);
      return RunExport(r, o.quiet);
    }
    return kDone;
  } catch (const host::HostError& e) {
    const Ending ending = EndingOf(e.Class());
    return Fail(ending.prefix, e.Describe(), ending.status);
  } catch (const Exception& e) {
    return Fail(kErrorPrefix, e.Describe(), kFailed);
  } catch (const std::bad_alloc&) {
    return Fail(kErrorPrefix, "out of memory", kFailed);
  } catch (const std::filesystem::filesystem_error& e) {
    // The library's own text names its function; the path and the system's reason are the facts.
    return Fail(kErrorPrefix,
                "cannot use '" + e.path1().string() + "': " + e.code().message() +
                    "; nothing further was done",
                kFailed);
  } catch (const std::system_error& e) {
    return Fail(kErrorPrefix,
                "the system refused: " + e.code().message() + "; nothing further was done",
                kFailed);
  } catch (const std::exception&) {
    return Fail(kErrorPrefix,
                "vorn stopped on an error of its own; what it had not finished was left as it "
                "was. Please report this, with the command you ran",
                kFailed);
  }
}

}  // namespace vorn::cli
