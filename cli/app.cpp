/*
 * Runs one vorn command from its arguments to its exit status. Run checks and parses the command
 * line into Args and finds the subcommand that was given; helper functions turn Args into a host
 * request, pass it to the host library and print the outcome. The host reports notices, progress
 * and finished files through callbacks set in the request's feedback, so these appear while the
 * call is still running. Errors arrive as exceptions, which Run turns into a message on standard
 * error and a status.
 */
#include "cli/app.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/progress_line.h"
#include "host/commands.h"
#include "host/errors.h"
#include "host/packages.h"
#include "host/proof.h"
#include "platform/interrupt_cleanup.h"
#include "platform/os/process.h"

namespace vorn::cli {

namespace {

std::string Files(size_t n) {
  return std::to_string(n) + (n == 1 ? " file" : " files");
}

std::string Records(std::int64_t n) {
  return host::GroupedNumber(n) + (n == 1 ? " record" : " records");
}

// Flushed line by line, so that the text appears at once and keeps its place among the notices on
// standard error, even when standard output is a pipe or a file.
void Out(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void PrintNotice(const host::Notice& n) {
  // The prefix is printed with an explicit length, which needs no terminating null.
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
  // common.feedback.progress points at the progress member of this same object. A copy of a
  // Session would still point at the original's, so it is passed by reference, and a request built
  // from it must not be used after it is gone.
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
  // The lookup gives null for an option the subcommand lacks, which counts as not given.
  const CLI::Option* opt = cmd.get_option_no_throw(name);
  return opt != nullptr && opt->count() > 0;
}

host::FileRequest FileRequestOf(const Args& o, CLI::App& cmd, const Session& s) {
  host::FileRequest r;
  // Assigns just the Common part of the request, which brings in the packages and the feedback
  // callbacks.
  static_cast<host::Common&>(r) = s.common;
  auto given = [&](const char* name) { return Given(cmd, name); };
  r.kind = o.kind;
  r.dat = o.dat;
  // Copied only when typed; otherwise the field keeps the value FileRequest starts with, whatever
  // Args holds.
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
  // The text read as KIND in the one-file form is passed on as the entry here.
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

int RunImport(const host::FileRequest& r, bool quiet) {
  const host::TransferResult result = host::Import(r);
  if (!result.refused && !quiet) PrintCompletion(result);
  return Transferred(result);
}

// The host says each file once the outcome is decided: committed, or rolled back with the rest.
int RunImportProject(host::ProjectRequest r, bool quiet) {
  // r is taken by value, so the callback is set on a copy. With quiet it stays unset and no line
  // per file is printed.
  if (!quiet)
    r.feedback.file_done = [](const host::FileDone& f) {
      Out(f.dat + " -> " + f.table + ": " + Records(f.records) +
          (f.rolled_back ? " read; rolled back with the others, nothing imported" : ""));
    };
  const host::TransferResult result = host::ImportProject(r);
  if (result.refused) return kAnswerNo;
  if (quiet) return kDone;
  // Reached only when nothing was refused. Two files with one record in all read "imported 2
  // files, 1 record, into" and the database.
  Out("imported " + Files(result.files.size()) + ", " + Records(result.records) + ", into " +
      result.database);
  PrintCompletion(result);
  return kDone;
}

int RunExport(const host::FileRequest& r, bool quiet) {
  const host::TransferResult result = host::Export(r);
  if (result.refused) return kAnswerNo;
  if (quiet) return kDone;
  for (const host::FileDone& f : result.files)
    if (f.unchanged) Out(f.dat + ": unchanged");
  // With - as the DAT name the file itself goes to standard output, so the completion texts must
  // not mix with it.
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
  // The export is over by now; quiet drops only the summary.
  if (quiet) return kDone;
  Out("exported " + Files(result.files.size()) + ", " + Records(result.records) + ", from " +
      result.database);
  PrintCompletion(result);
  return kDone;
}

void PrintStatus(const host::FileStatus& s) {
  std::printf("%-14s %s (table %s)\n", host::SyncStateText(s.state), s.dat.c_str(),
              s.table.c_str());
  std::fflush(stdout);
}

int Answer(const std::vector<host::FileStatus>& states) {
  // One file out of sync is enough for the answer "no"; an empty list counts as in sync.
  for (const host::FileStatus& s : states)
    if (s.state != host::SyncState::kInSync) return kAnswerNo;
  return kDone;
}

// Each line as the diff finds it, so that a diff of many records holds none of them.
void PrintDiffLine(const host::FileDiffs& d, const std::string& line, bool several) {
  // The heading belongs before a file's first line. It is printed while d.diff.sent is 0, and
  // nothing here raises that count, so the sender has to do it after this call.
  if (several && d.diff.sent == 0)
    std::printf("== %s (table %s)\n", d.dat.c_str(), d.table.c_str());
  std::printf("%s\n", line.c_str());
}

void FileDiffDone(const host::FileDiffs&, bool) {
  // One flush per file; a flush per line would slow down a long diff.
  std::fflush(stdout);
}

int RunCheck(const host::FileRequest& r) {
  const host::CheckResult result = host::Check(r);
  for (const host::LineFinding& f : result.findings)
    std::printf("%s\n", host::DescribeFinding(r.dat, f).c_str());
  for (const host::Difference& d : result.differences)
    std::printf("%s\n", host::DescribeExportDifference(result.table, d).c_str());
  std::fflush(stdout);
  // The status comes from the result as a whole, not from which of the two lists printed
  // something.
  return result.Clean() ? kDone : kAnswerNo;
}

void PrintFound(const host::FoundFile& f) {
  // A file that was left out carries its reason in left_out, and its detection is not read.
  if (!f.left_out.empty()) {
    Out(f.name + ": " + f.left_out);
    return;
  }
  const host::Detection& d = f.detection;
  // Where the file goes when it is not the kind's own table, and the encoding to confirm.
  std::string more;
  // more collects additions for the two verdicts that name a kind or candidates; the other two do
  // not print it.
  if (!f.table.empty()) more += ", into table " + f.table + " (another file has the kind's)";
  if (f.code_page)
    more += "; its text is not UTF-8 (line " + std::to_string(f.non_utf8_line) + "), most likely " +
            *f.code_page + ": confirm the encoding in its entry";
  // There is no default branch, so a verdict added later prints nothing until it gets a case here.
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
  // Set only without quiet; the files are then reported through this callback during Init, before
  // the summary below.
  if (!o.quiet) r.feedback.found = PrintFound;
  const host::InitResult result = host::Init(r);
  if (o.quiet) return kDone;
  // The parts after the file count appear only when their number is not zero, for example "12
  // files (3 in subfolders), 2 to finish, 1 left out".
  std::printf("wrote %s: %s", result.written.c_str(), Files(result.listed).c_str());
  if (result.below > 0) std::printf(" (%zu in subfolders)", result.below);
  if (result.unfinished > 0) std::printf(", %zu to finish", result.unfinished);
  if (result.left_out > 0) std::printf(", %zu left out", result.left_out);
  std::printf("\n");
  return kDone;
}

// Shared by history and restore; for a restore, Run adds the version to it.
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
  // Having no versions is a valid answer, so the status is still kDone. Without a DAT name the
  // text says "any file".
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

int RunRestore(const host::RestoreRequest& r, bool quiet) {
  const host::RestoreResult result = host::Restore(r);
  // The restore has been carried out by now; quiet drops only the report.
  if (quiet) return kDone;
  const host::HistoryVersion& v = result.restored;
  if (result.unchanged) {
    Out(result.dat + ": unchanged; it holds version " + std::to_string(v.number) + " already");
    return kDone;
  }
  // The closing remark about undoing is added only when result.kept says that the replaced content
  // became a version itself.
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
      // The widths 22, 21 and 18 must match those of the rows below, or the columns shift. A
      // longer value is not cut and pushes the rest of its row to the right.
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

// A command line that cannot work: what is wrong, and where its forms and options are.
int UsageFailure(const UsageProblem& p) {
  // Without a command to name, the hint points to the general help.
  const std::string help = p.command.empty()
                               ? "'vorn help' shows the commands"
                               : "'vorn help " + p.command + "' shows its forms and options";
  std::fprintf(stderr, "%s%s\n%s%s\n", std::string(kErrorPrefix).c_str(), p.message.c_str(),
               std::string(PrefixOf(host::NoticeLevel::kNote)).c_str(), help.c_str());
  return kFailed;
}

// Prints the message and hands the status back, so that a handler can report and return in one
// statement.
int Fail(std::string_view prefix, const std::string& message, ExitStatus status) {
  std::fprintf(stderr, "%.*s%s\n", static_cast<int>(prefix.size()), prefix.data(), message.c_str());
  return status;
}

}  // namespace

// The order of steps matters: signal handling comes first, before a command can write a file; then
// the argument checks; then the parse, which fills o; and only then the package loader and the
// session, which read o.
int Run(int argc, char** argv) {
  // A file-size limit should fail a write with an error, not kill the process mid-way.
  os::IgnoreFileSizeSignal();
  // Ctrl+C or a termination request removes what the run has staged beside its files.
  CleanUpOnInterrupt();

  Args o;
  CommandLine line(o);
  CLI::App& app = line.App();
  const std::vector<std::string> args(argv + 1, argv + argc);
  // CheckArguments sees the raw arguments before CLI11 does, so the problems and help requests it
  // finds are settled without a parse.
  const Precheck pre = CheckArguments(line, args);
  if (pre.problem) return UsageFailure(*pre.problem);
  if (pre.help) {
    std::printf("%s", pre.help_of != nullptr ? pre.help_of->help().c_str() : app.help().c_str());
    return kDone;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for requests such as help, with exit code 0, and app.exit prints their
    // text. Other codes are real usage errors.
    if (e.get_exit_code() == 0) return app.exit(e);
    return UsageFailure(DescribeParseError(line, e));
  }
  CLI::App* imp = line.Command("import");
  CLI::App* exp = line.Command("export");
  CLI::App* sta = line.Command("status");
  CLI::App* dif = line.Command("diff");
  CLI::App* chk = line.Command("check");

  // Declared outside the try: an error raised inside a package is an object of that package, so
  // the package must stay loaded until the error has been reported.
  host::PackageLoader packages(o.package_dir);
  try {
    // schema, init and palette run without a Session, and so without its notices and progress
    // line.
    if (line.Command("schema")->parsed()) {
      std::printf("%s;\n", host::Schema(o.kind, o.package, o.table).c_str());
      return kDone;
    }
    if (line.Command("init")->parsed()) return RunInit(o);
    if (line.Command("palette")->parsed()) return RunPalette(o, packages);
    const Session session(o, packages);
    if (CLI::App* his = line.Command("history"); his->parsed())
      return RunHistory(HistoryRequestOf(o, *his, session));
    if (CLI::App* res = line.Command("restore"); res->parsed()) {
      host::RestoreRequest r;
      // Fills the HistoryRequest part just as the history command would; the version is all that a
      // restore adds.
      static_cast<host::HistoryRequest&>(r) = HistoryRequestOf(o, *res, session);
      r.version = o.version;
      return RunRestore(r, o.quiet);
    }
    // First pass, for the project form: a subcommand given without DATFILE works on the project.
    // With DATFILE it is skipped here and the second loop takes it. check is not in this list, so
    // it always takes the one-file form.
    for (CLI::App* cmd : {imp, exp, sta, dif}) {
      if (!cmd->parsed() || cmd->count("DATFILE") > 0) continue;
      // These options describe a single file, while a project names its own, so they are refused.
      // CLI::App::count throws for an option the subcommand does not define, so each of the four
      // subcommands must define all three.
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
        r.feedback.difference_line = PrintDiffLine;
        r.feedback.difference = FileDiffDone;
        // An empty list means no differences; the lines themselves have gone out through the
        // callbacks already.
        return host::DiffProject(r).files.empty() ? kDone : kAnswerNo;
      }
      // status and diff have returned above, so cmd is import or export here.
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
        r.feedback.difference_line = PrintDiffLine;
        r.feedback.difference = FileDiffDone;
        return host::Diff(r).files.empty() ? kDone : kAnswerNo;
      }
      if (cmd == imp) return RunImport(r, o.quiet);
      if (cmd == chk) return RunCheck(r);
      // Only export is left at this point.
      return RunExport(r, o.quiet);
    }
    return kDone;
  } catch (const host::HostError& e) {
    // EndingOf maps the error's class to both the prefix and the exit status, so errors of one
    // class end alike wherever they were thrown.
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
    // This handler must follow the one for filesystem_error, which derives from system_error and
    // would otherwise be caught here without its path. For the same reason std::exception comes
    // last.
    return Fail(kErrorPrefix,
                "the system refused: " + e.code().message() + "; nothing further was done",
                kFailed);
  } catch (const std::exception&) {
    // Prints a fixed text; the exception's own what() is not shown.
    return Fail(kErrorPrefix,
                "vorn stopped on an error of its own; what it had not finished was left as it "
                "was. Please report this, with the command you ran",
                kFailed);
  }
}

}  // namespace vorn::cli
