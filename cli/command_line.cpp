/*
 * Builds vorn's CLI11 parser, lays out its help text and words the messages for arguments that do
 * not fit. The CommandLine constructor declares the commands and binds their options to fields of
 * one Args, which the parse then fills. CheckArguments walks the raw arguments against those same
 * declarations without parsing, so it can name a mistyped command or option and suggest a near
 * one. DescribeParseError instead reads what a failed parse left in the CommandLine, so it is of
 * use only after that parse. FormsTable feeds both the usage lines and the message about a missing
 * argument, which keeps the two alike.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>

#include "cli/exit_status.h"
#include "cli/help.h"
#include "host/encoding.h"

namespace vorn::cli {

namespace {

// Option texts start at column 30 and so have 80 - 30 = 50 characters a line.
constexpr size_t kHelpWidth = 80;
constexpr size_t kOptionColumn = 30;

// The views do not own their text; the table fills them from string literals, which last as long
// as the program.
struct Forms {
  std::string_view command;
  std::vector<std::string_view> lines;
};

// Each subcommand's forms, as its usage shows them; the options each takes are its own list.
const std::vector<Forms>& FormsTable() {
  // Built on the first call and shared afterwards. A new command needs a row here, or FormsOf
  // falls back to a bare "vorn NAME [OPTIONS]" that shows no positional arguments.
  static const std::vector<Forms> table = {
      {"init", {"vorn init [DIR] [--force]"}},
      {"import", {"vorn import [NAME] [OPTIONS]", "vorn import KIND DATFILE [OPTIONS]"}},
      {"export", {"vorn export [NAME] [OPTIONS]", "vorn export KIND DATFILE [OPTIONS]"}},
      {"status", {"vorn status [NAME] [OPTIONS]", "vorn status KIND DATFILE [OPTIONS]"}},
      {"diff", {"vorn diff [NAME] [OPTIONS]", "vorn diff KIND DATFILE [OPTIONS]"}},
      {"check", {"vorn check KIND [DATFILE] [OPTIONS]"}},
      {"history", {"vorn history [FILE] [OPTIONS]"}},
      {"restore", {"vorn restore FILE [--version N] [OPTIONS]"}},
      {"schema", {"vorn schema KIND [--package NAME] [--table NAME]"}},
      {"palette", {"vorn palette [--icons DIR]"}},
      {"help", {"vorn help [COMMAND]"}},
  };
  return table;
}

// `text` broken into lines of at most `width` characters at blanks; its own line breaks kept.
std::vector<std::string> Wrapped(const std::string& text, size_t width) {
  // Empty text gives no lines at all, while a blank line inside the text gives one empty string,
  // so callers must not take lines[0] for granted. Reading by words also drops indentation and
  // folds runs of blanks.
  std::vector<std::string> lines;
  std::istringstream paragraphs(text);
  for (std::string paragraph; std::getline(paragraphs, paragraph);) {
    std::istringstream words(paragraph);
    std::string line;
    for (std::string word; words >> word;) {
      // The 1 is the blank before the word. At width 10, "import the" fits, as 6 + 1 + 3 is not
      // above 10, and a following "file" starts a new line. A word longer than the width is never
      // cut: it gets a line of its own, and the test for an empty line keeps a blank line from
      // being put before it.
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        lines.push_back(line);
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    lines.push_back(line);
  }
  return lines;
}

// CLI11's layout with vorn's forms as the usage and option texts wrapped to the terminal's usual
// width, so that no help line runs past 80 columns.
class HelpFormatter final : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(kOptionColumn); }

  // Only vorn itself has no parent, so it gets the general form with the name CLI11 passes in. A
  // subcommand ignores that name and prints its rows of FormsTable, which already begin with
  // "vorn".
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string out = "Usage:\n";
    if (app->get_parent() == nullptr) {
      out += "  " + name + " COMMAND [ARGUMENTS] [OPTIONS]\n  " + name + " help COMMAND\n";
      return out;
    }
    for (const std::string& form : FormsOf(app->get_name())) out += "  " + form + "\n";
    return out;
  }

  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    const std::string name = "  " + make_option_name(opt, is_positional) + make_option_opts(opt);
    const std::string pad(kOptionColumn, ' ');
    std::string out = name;
    std::vector<std::string> lines = Wrapped(make_option_desc(opt), kHelpWidth - kOptionColumn);
    // `first` is the first text line still to print. A name part of 12 characters is followed by
    // 18 blanks and lines[0], so the loop starts at 1; a name part of 30 or more leaves no room,
    // so the whole text goes below it, starting at 0.
    size_t first = 0;
    if (name.size() < kOptionColumn) {
      out += std::string(kOptionColumn - name.size(), ' ') + (lines.empty() ? "" : lines[0]);
      first = 1;
    }
    out += "\n";
    for (size_t i = first; i < lines.size(); ++i) out += pad + lines[i] + "\n";
    return out;
  }

  // Prose is filled into lines of 80 columns; indented lines (tables, examples) and lines that
  // end in a colon stand as they are.
  std::string make_footer(const CLI::App* app) const override {
    std::string out, paragraph;
    // Writes the gathered prose and empties it. Callers test for an empty paragraph or have just
    // added to it.
    const auto flush = [&] {
      for (const std::string& line : Wrapped(paragraph, kHelpWidth)) out += line + "\n";
      paragraph.clear();
    };
    std::istringstream lines(app->get_footer());
    for (std::string line; std::getline(lines, line);) {
      // Pending prose goes out first, so the order of the footer is kept. The line itself bypasses
      // Wrapped, which would strip the indentation that the tables and examples rely on.
      if (line.empty() || line.starts_with(' ')) {
        if (!paragraph.empty()) flush();
        out += line + "\n";
        continue;
      }
      paragraph += (paragraph.empty() ? "" : " ") + line;
      // The line has already joined the prose before it; flushing here makes whatever follows a
      // colon start on a new line.
      if (line.ends_with(':')) flush();
    }
    // Text that ends without a blank line after it is still pending here.
    if (!paragraph.empty()) flush();
    return out;
  }

  // Names are padded to 12 columns, "  restore" with 3 blanks, and a longer name still gets one.
  // After the first line the name is replaced by blanks, so further lines align under the text. A
  // command without a description prints nothing, since the loop has no line to carry its name.
  std::string make_subcommand(const CLI::App* sub) const override {
    std::string name = "  " + sub->get_name();
    name += std::string(name.size() < 12 ? 12 - name.size() : 1, ' ');
    std::string out;
    for (const std::string& line : Wrapped(sub->get_description(), kHelpWidth - 12)) {
      out += name + line + "\n";
      name = std::string(12, ' ');
    }
    return out;
  }
};

// Counts the fewest single-letter insertions, deletions and replacements that turn `a` into `b`,
// ignoring case. One row of the usual table is enough: before step i, row[j] holds the distance
// from the first i - 1 letters of `a` to the first j of `b`. Two swapped letters cost 2, so
// "improt" is 2 away from "import".
size_t Distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The value about to be overwritten is the next column's diagonal, so it must be saved
      // before row[j] changes.
      const size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Quoted(std::string_view s) {
  return "'" + std::string(s) + "'";
}

// No match gives an empty string, so callers can append the result to a message without a test.
std::string DidYouMean(const std::string& match) {
  return match.empty() ? "" : "; did you mean " + Quoted(match) + "?";
}

// The option names `cmd` takes, "--long" and "-s", with vorn's own after a subcommand's.
std::vector<std::string> OptionNames(const CLI::App& cmd) {
  // Climbs from the command to its parents, as options of vorn itself are also accepted after a
  // command. Positional arguments have neither long nor short names and so add nothing.
  std::vector<std::string> names;
  for (const CLI::App* app = &cmd; app != nullptr; app = app->get_parent())
    for (const CLI::Option* opt : app->get_options()) {
      for (const std::string& l : opt->get_lnames()) names.push_back("--" + l);
      for (const std::string& s : opt->get_snames()) names.push_back("-" + s);
    }
  return names;
}

// The option of `cmd` (or of vorn itself) that `name` ("--db", "-q") names.
const CLI::Option* FindOption(const CLI::App& cmd, const std::string& name) {
  // The command's own options are searched before vorn's. That order matters for "--version":
  // after restore it is the option that takes a number, elsewhere vorn's flag that prints the
  // version.
  for (const CLI::App* app = &cmd; app != nullptr; app = app->get_parent())
    for (const CLI::Option* opt : app->get_options())
      if (!opt->get_positional() && opt->check_name(name)) return opt;
  return nullptr;
}

// CheckArguments uses this to tell whether the next argument is a value to skip. A flag has a
// maximum of zero and so takes none.
bool TakesValue(const CLI::Option& opt) {
  return opt.get_type_size_max() > 0 && opt.get_expected_max() > 0;
}

// True for a minus sign and digits alone, such as "-5", which CheckArguments then treats as a
// plain word and not as an unknown option. A lone "-" is too short, and "-1.5" fails on the point.
bool IsNumber(std::string_view s) {
  if (s.size() < 2 || s[0] != '-') return false;
  return std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isdigit(c) != 0; });
}

// An option `word` names none of: a short one ("-V") may be the long one of its letter.
std::string ClosestOption(const std::string& word, const std::vector<std::string>& known) {
  // A single letter is too short for ClosestMatch to judge, so it is compared with the first
  // letter of the long names: after import, "-d" leads to "--db". With a second candidate, as for
  // "-p" with --project and --package, there is no suggestion rather than an arbitrary one.
  if (word.size() == 2 && word[0] == '-') {
    std::string found;
    for (const std::string& k : known)
      if (k.size() > 3 && k.starts_with("--") &&
          std::tolower(static_cast<unsigned char>(k[2])) ==
              std::tolower(static_cast<unsigned char>(word[1]))) {
        if (!found.empty()) return "";
        found = k;
      }
    return found;
  }
  return ClosestMatch(word, known);
}

std::string CommandNames(const CommandLine& line) {
  std::string out;
  for (const CLI::App* cmd : line.Commands()) out += (out.empty() ? "" : ", ") + cmd->get_name();
  return out;
}

}  // namespace

// The result has at least one form, as each row has one and an unknown command gets the fallback;
// DescribeParseError takes element 0 without a test.
std::vector<std::string> FormsOf(std::string_view command) {
  for (const Forms& f : FormsTable())
    if (f.command == command) return {f.lines.begin(), f.lines.end()};
  return {"vorn " + std::string(command) + " [OPTIONS]"};
}

// Picks the nearest known name, or an empty string if none is near enough. Leading dashes are left
// out of the comparison, so they neither bring two options closer nor make a short word look
// longer, but the name returned keeps its own.
std::string ClosestMatch(std::string_view word, const std::vector<std::string>& known) {
  std::string best;
  size_t best_distance = 0;
  const auto bare = [](std::string_view s) {
    while (s.starts_with('-')) s.remove_prefix(1);
    return s;
  };
  for (const std::string& k : known) {
    const size_t d = Distance(bare(word), bare(k));
    // Strictly less, so the first of several equally near names wins and the order of `known`
    // decides ties.
    if (best.empty() || d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  // A slip: a letter or two wrong, left out or swapped, in a word long enough to tell.
  const size_t length = bare(word).size();
  // One edit needs a word of two letters or more, as 2 < 3, and two edits one of four or more, as
  // 4 < 5. "improt" passes with distance 2 and length 6, as 4 < 7; a three-letter word with two
  // edits fails, as 4 >= 4.
  if (best.empty() || best_distance == 0 || best_distance > 2 || best_distance * 2 >= length + 1)
    return "";
  return best;
}

std::string KindsHelp() {
  std::string out = "Kinds:\n";
  std::string package;
  for (const host::Kind& k : host::Kinds()) {
    // A heading is printed whenever the package changes from one kind to the next, so the list
    // must keep the kinds of a package together. Those of the first package stand directly under
    // "Kinds:".
    if (k.package != package) {
      package = k.package;
      if (package != host::kFirstPackage) out += "  with --package " + package + ":\n";
    }
    // There is room for 159 characters; snprintf cuts off what goes beyond, the line break
    // included, so a kind's text has to stay short.
    char line[160];
    std::snprintf(line, sizeof line, "  %-11s %s (table %s)\n", k.name.c_str(), k.what.c_str(),
                  k.DefaultTable().c_str());
    out += line;
  }
  return out;
}

// The options hold references into `o`, so it must outlive the parse. Several commands write the
// same field, such as o.dat for both DATFILE and FILE, or o.kind for both KIND and COMMAND; this
// works because one parse accepts a single command.
CommandLine::CommandLine(Args& o)
    : app_("vorn: moves a strategy game's DAT files into SQLite tables and back.", "vorn") {
  // The formatter, the help flag and fallthrough are set before the first add_subcommand, because
  // CLI11 copies them from the parent when a subcommand is created. Set later, they would not
  // reach the commands below.
  app_.formatter(std::make_shared<HelpFormatter>());
  app_.set_version_flag("--version", kVersion, "print vorn's version and exit");
  app_.set_help_flag("-h,--help", "print this help and exit");
  app_.require_subcommand(1);
  // Options of vorn itself (--package-dir, -q) may also follow the command.
  app_.fallthrough();
  // Built once and reused in the footer of vorn and of each command that takes a kind.
  const std::string kinds = KindsHelp();
  app_.footer(kinds +
              "\nExamples:\n"
              "  vorn init                      write vorn.toml for the DAT files here\n"
              "  vorn import                    read every file of vorn.toml into vorn.sqlite\n"
              "  vorn diff                      what an export would change in each file\n"
              "  vorn export                    write every changed table back into its file\n"
              "  vorn import unit UNIT.DAT      read UNIT.DAT into table unit of vorn.sqlite\n"
              "  vorn export unit UNIT.DAT      write table unit back into UNIT.DAT\n"
              "  vorn check unit                would table unit come back? (writes nothing)\n"
              "  vorn history UNIT.DAT          what exports replaced, to restore\n"
              "  vorn help import               the forms and options of vorn import\n"
              "\n" +
              kExitStatusHelp);

  const std::string second = std::string(host::kSecondPackage);
  const std::string packages = std::string(host::kFirstPackage) + " or " + second;
  const std::string table_help =
      "the table (default: the entry's, else the kind, KIND_dat for " + second + ")";
  const std::string package_help = "the component package: " + packages +
                                   " (default: the entry's, else " +
                                   std::string(host::kFirstPackage) + ")";
  const std::string project_help =
      "the project file, or its folder (default: vorn.toml here or in a folder above)";
  const std::string db_help = "the SQLite database (default: the project's, else vorn.sqlite)";
  // A project's file and whether it may reach outside its folder.
  auto add_project = [&](CLI::App* cmd, const std::string& project_text) {
    cmd->add_option("--project", o.project, project_text)->option_text("FILE");
    cmd->add_flag("--allow-outside", o.allow_outside,
                  "let the project file name files and a database outside its folder");
  };
  // Joins a command's own text, the list of kinds where asked for, and the closing pointer to vorn
  // help. An empty text adds no line break of its own.
  auto sub_footer = [&](CLI::App* cmd, const std::string& text, bool with_kinds) {
    cmd->footer(text + (text.empty() ? "" : "\n") + (with_kinds ? "\n" + kinds : "") +
                "\nvorn help lists every command.\n");
  };
  // `project_form` changes only the help text. The argument stays optional here, and commands that
  // cannot do without a kind call required() on the result.
  auto add_kind = [&](CLI::App* cmd, bool project_form) {
    CLI::Option* kind = cmd->add_option(
        "KIND", o.kind,
        project_form ? "the DAT file's kind (the list below); alone, in a project: NAME, the path "
                       "of the one entry of vorn.toml to do"
                     : "the DAT file's kind (the list below)");
    // An empty type name keeps CLI11 from printing its type label after the argument in the help.
    kind->type_name("");
    return kind;
  };
  // The arguments that import, export, status and diff share. KIND and DATFILE are both optional,
  // so that a bare command can stand for the whole project.
  auto add_one_file = [&](CLI::App* cmd, bool project_form) {
    add_kind(cmd, project_form);
    cmd->add_option("DATFILE", o.dat, "the DAT file; left out, every file of the project")
        ->type_name("");
    add_project(cmd, project_help +
                         "; with DATFILE, its database and the options of the entry that names "
                         "the file");
    cmd->add_option("--db", o.db, db_help + "; with KIND and DATFILE")->option_text("DB");
    cmd->add_option("--table", o.table, table_help + "; with KIND and DATFILE")
        ->option_text("NAME");
    cmd->add_option("--package", o.package, package_help + "; with KIND and DATFILE")
        ->option_text("NAME");
  };
  auto add_encoding = [&](CLI::App* cmd, const std::string& default_text) {
    cmd->add_option("--encoding", o.encoding,
                    "the DAT file's text encoding: " + std::string(host::Encoding::KnownNames()) +
                        " (default: " + default_text + ")")
        ->option_text("NAME");
  };

  CLI::App* ini = app_.add_subcommand("init", "write vorn.toml for the DAT files of a folder");
  ini->add_option("DIR", o.dir, "the game's data folder (default: the current directory)")
      ->type_name("");
  ini->add_flag("--force", o.force, "write over an existing vorn.toml");
  sub_footer(ini,
             "Each file's kind is found from its content, in the folder and its subfolders two\n"
             "levels deep, and each file is said on a line. A file whose content several kinds\n"
             "read (numbers only) is written commented out, with its candidates, for you to\n"
             "finish; a second file of a kind gets a table of its own, and text that is not\n"
             "UTF-8 a commented encoding to confirm.",
             false);

  CLI::App* imp =
      app_.add_subcommand("import", "read DAT files into tables (replacing their rows)");
  add_one_file(imp, true);
  add_encoding(imp, "the entry's or project's, else none: text is stored as the file's bytes");
  imp->add_flag("--force", o.force,
                "import even a file whose content the table would not give back, a file that "
                "looks like another kind, over changes not yet exported, or dropping values of "
                "a column of your own that have no record to go to");
  sub_footer(
      imp,
      "DATFILE - reads standard input. The table is created with the kind's layout when\n"
      "missing. The file's header and trailer lines are kept in the database for the next\n"
      "export, with the encoding. Before the import commits, it compares the file's lines\n"
      "with those the table's export would write; where content would be lost (or the file\n"
      "holds a NUL byte, or its body is not closed), it changes nothing and names the line.\n"
      "Values of columns the format does not write go to the records that keep their name.\n"
      "Without KIND and DATFILE, every file of the project is imported in one transaction:\n"
      "all or none.\n" +
          std::string(kImportGuardHelp),
      true);

  CLI::App* exp = app_.add_subcommand("export", "write tables back into their DAT files");
  add_one_file(exp, true);
  add_encoding(exp, "the one the table was imported with");
  exp->add_flag("--force", o.force,
                "write even records that would not read back, over a file changed on disk, or "
                "with an --encoding other than the import's");
  sub_footer(
      exp,
      "DATFILE - writes to standard output. Before anything is written, the text is read\n"
      "back through the kind's own import and compared with the table; where a record\n"
      "would not come back, nothing is written and the record and column are named. The\n"
      "file is replaced only once the new content is complete, and what it held is kept in\n"
      "the database (vorn history); a file that would not change is left untouched. Without\n"
      "KIND and DATFILE, every file of the project is built first, and none is replaced\n"
      "before all are.\n" +
          std::string(kExportGuardHelp),
      true);

  CLI::App* sta = app_.add_subcommand(
      "status", "what changed in the tables or the DAT files since they were synchronised");
  add_one_file(sta, true);
  sub_footer(sta, kStatusHelp, true);

  CLI::App* dif = app_.add_subcommand("diff", "show what an export would change in DAT files");
  add_one_file(dif, true);
  add_encoding(dif, "the one the table was imported with");
  dif->add_flag("--force", o.force, "read the file with an --encoding other than the import's");
  sub_footer(dif, kDiffHelp, true);

  CLI::App* chk = app_.add_subcommand(
      "check", "prove that a table (or a DAT file) comes back, without writing anything");
  // Unlike the four commands above, check has no form for a whole project, so KIND is required.
  add_kind(chk, false)->required();
  chk->add_option("DATFILE", o.dat,
                  "a DAT file to check instead of the table: lists every line that an import and "
                  "export would not give back byte for byte")
      ->type_name("");
  add_project(chk, project_help + ", whose database and entry for DATFILE the check takes");
  chk->add_option("--db", o.db, db_help)->option_text("DB");
  chk->add_option("--table", o.table, table_help)->option_text("NAME");
  chk->add_option("--package", o.package, package_help)->option_text("NAME");
  add_encoding(chk, "for a table, the one it was imported with");
  chk->add_flag("--force", o.force, "check a table with an --encoding other than the import's");
  sub_footer(chk,
             "Exit status: 0 it comes back, 1 it does not (each difference on a line), 2 error.",
             true);

  CLI::App* his = app_.add_subcommand(
      "history", "list the earlier contents of DAT files that exports replaced");
  his->add_option("FILE", o.dat, "the DAT file (default: every file the database keeps some of)")
      ->type_name("");
  his->add_option("--db", o.db, db_help)->option_text("DB");
  add_project(his, project_help);
  sub_footer(his,
             "Before an export (or a restore) replaces a DAT file, what the file held is kept in\n"
             "the database: the last 10 versions of each file (history = N in vorn.toml).\n"
             "Version 1 is the newest. vorn restore FILE --version N writes one back.",
             false);

  CLI::App* res = app_.add_subcommand("restore", "write an earlier content of a DAT file back");
  res->add_option("FILE", o.dat, "the DAT file")->type_name("")->required();
  // This reuses the name of vorn's own version flag. Its number is the one DescribeParseError
  // means when a value does not convert.
  res->add_option("--version", o.version,
                  "which version, 1 the newest (default 1; vorn history FILE lists them)")
      ->option_text("N");
  res->add_option("--db", o.db, db_help)->option_text("DB");
  add_project(res, project_help);
  sub_footer(res,
             "The file is replaced as an export replaces it (only if nobody changed it\n"
             "meanwhile), and what it held goes into the history, so a restore is undone by\n"
             "restoring version 1. The table keeps its rows: vorn status shows the file as\n"
             "changed until you import it.",
             false);

  CLI::App* sch = app_.add_subcommand("schema", "print the CREATE TABLE an import would use");
  add_kind(sch, false)->required();
  sch->add_option("--table", o.table, "the table (default: the kind, KIND_dat for " + second + ")")
      ->option_text("NAME");
  sch->add_option("--package", o.package,
                  "the component package: " + packages + " (default " +
                      std::string(host::kFirstPackage) + ")")
      ->option_text("NAME");
  sub_footer(sch, "", true);

  CLI::App* pal =
      app_.add_subcommand("palette", "list the components the packages put on the palette");
  pal->add_option("--icons", o.icons, "write each component's palette bitmap into this folder")
      ->option_text("DIR");
  sub_footer(pal, "", false);

  CLI::App* hlp = app_.add_subcommand("help", "show the help of vorn or of one command");
  // CheckArguments recognises help by itself and looks up the command named after it; the
  // declaration here gives the command its place in the list and its own help page.
  hlp->add_option("COMMAND", o.kind, "the command (default: vorn's own help)")->type_name("");
  sub_footer(hlp, "", false);

  // Has to follow the last add_subcommand, or a command added later would be listed outside this
  // group.
  for (CLI::App* cmd : app_.get_subcommands([](CLI::App*) { return true; })) cmd->group("Commands");
  app_.add_option("--package-dir", o.package_dir,
                  "load the component packages from this folder (default: beside vorn)")
      ->option_text("DIR");
  app_.add_flag("-q,--quiet", o.quiet,
                "print nothing on success but what the command answers (no progress line, no "
                "line per file, no summary); warnings, notes and errors still print");
}

std::vector<const CLI::App*> CommandLine::Commands() const {
  // The filter that accepts everything is needed: without one, CLI11 returns just the subcommands
  // found by the last parse, which is none before it.
  return app_.get_subcommands([](const CLI::App*) { return true; });
}

// The name must match exactly, case included; otherwise the result is null, which CheckArguments
// turns into its message about an unknown command.
CLI::App* CommandLine::Command(std::string_view name) {
  for (CLI::App* cmd : app_.get_subcommands([](CLI::App*) { return true; }))
    if (cmd->get_name() == name) return cmd;
  return nullptr;
}

// Goes through the arguments once, from left to right, and stops at the first problem. `cmd` stays
// null until the first plain word, which must be a command; before that, options are looked up in
// vorn itself, afterwards in the command and then in vorn. Surplus or missing positional arguments
// are not noticed here but left to the parse.
Precheck CheckArguments(CommandLine& line, const std::vector<std::string>& args) {
  Precheck out;
  CLI::App* cmd = nullptr;
  std::vector<std::string> commands;
  for (const CLI::App* c : line.Commands()) commands.push_back(c->get_name());
  // The problem carries the command reached so far, or an empty name if there is none yet.
  const auto problem = [&](std::string message) {
    out.problem = UsageProblem{std::move(message), cmd != nullptr ? cmd->get_name() : ""};
    return out;
  };
  const auto unknown = [&](const CLI::App& scope, const std::string& name,
                           const std::string& within) {
    const std::string where = cmd != nullptr ? " for vorn " + cmd->get_name() : "";
    return problem("unknown option " + Quoted(name) + within + where +
                   DidYouMean(ClosestOption(name, OptionNames(scope))));
  };
  bool help_asked = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // What follows "--" is positional by convention, so nothing after it is checked as an option.
    if (arg == "--") break;
    // A lone "-" counts as a plain word, since DATFILE may be "-" for standard input or output.
    const bool option = arg.size() > 1 && arg[0] == '-' && !IsNumber(arg);
    if (option) {
      const CLI::App& scope = cmd != nullptr ? *cmd : line.App();
      // Several short flags in one ("-qh"), the last of which may take the rest as its value.
      if (arg[1] != '-' && arg.size() > 2) {
        for (size_t k = 1; k < arg.size(); ++k) {
          const std::string flag = std::string("-") + arg[k];
          const CLI::Option* opt = FindOption(scope, flag);
          if (opt == nullptr) return unknown(scope, flag, " (in " + Quoted(arg) + ")");
          // The letters after this one are its value and not flags, so they must not be looked up.
          if (TakesValue(*opt)) break;
        }
        continue;
      }
      // "--db=x.sqlite" is looked up as "--db". Without an equals sign find returns npos and
      // substr keeps the whole argument.
      const std::string name = arg.substr(0, arg.find('='));
      const CLI::Option* opt = FindOption(scope, name);
      if (opt == nullptr) return unknown(scope, name, "");
      if (opt->check_name("--help")) help_asked = true;
      // Equal sizes mean there was no "=", so the value is the next argument. It is skipped, or
      // the folder in "--package-dir DIR import" would be taken for the command.
      if (TakesValue(*opt) && name.size() == arg.size()) {
        if (i + 1 == args.size())
          return problem(name + " needs a value: " + name + " " + opt->get_option_text());
        ++i;
      }
      continue;
    }
    if (cmd != nullptr) continue;
    cmd = line.Command(arg);
    if (cmd == nullptr)
      return problem("unknown command " + Quoted(arg) + DidYouMean(ClosestMatch(arg, commands)));
    if (arg == "help") {
      out.help = true;
      // Only the first word after help that does not start with a dash counts, and the rest is not
      // looked at. With no such word help_of stays unset.
      for (size_t j = i + 1; j < args.size(); ++j) {
        if (args[j].starts_with("-")) continue;
        const CLI::App* of = line.Command(args[j]);
        if (of == nullptr) {
          // Cleared so that the problem is reported for vorn as a whole and not for the help
          // command.
          cmd = nullptr;
          return problem("unknown command " + Quoted(args[j]) +
                         DidYouMean(ClosestMatch(args[j], commands)));
        }
        out.help_of = of;
        break;
      }
      return out;
    }
  }
  // A line without a command is complete if it asks for the help or the version, as "vorn
  // --version" does.
  if (cmd == nullptr && !help_asked &&
      std::find(args.begin(), args.end(), "--version") == args.end())
    return problem("no command given: vorn COMMAND, one of " + CommandNames(line));
  return out;
}

// Puts CLI11's exception into vorn's own words. The kind of exception picks the message, and the
// command comes from the parsed state in `line`, so this must be the same object whose parse
// threw.
UsageProblem DescribeParseError(CommandLine& line, const CLI::ParseError& e) {
  const CLI::App* cmd = nullptr;
  for (const CLI::App* c : line.Commands())
    if (c->parsed()) cmd = c;
  UsageProblem out;
  out.command = cmd != nullptr ? cmd->get_name() : "";
  const std::string of = cmd != nullptr ? "vorn " + cmd->get_name() : "vorn";
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && cmd != nullptr) {
    // Names the first required argument that was not given: "vorn restore" alone yields "vorn
    // restore needs FILE: " and the command's first form. If none is found, control goes on to the
    // general message at the end.
    for (const CLI::Option* opt : cmd->get_options())
      if (opt->get_required() && opt->count() == 0) {
        out.message = of + " needs " + opt->get_name() + ": " + FormsOf(cmd->get_name())[0];
        return out;
      }
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    std::string list;
    // The argument true also collects what was left over in subcommands. "vorn init a b" leaves
    // 'b', as init takes one folder.
    for (const std::string& x : line.App().remaining(true))
      list += (list.empty() ? "" : ", ") + Quoted(x);
    out.message = "too many arguments for " + of + (list.empty() ? "" : ": " + list + " left over");
    return out;
  }
  // The one option that takes a number.
  if (dynamic_cast<const CLI::ConversionError*>(&e) != nullptr) {
    out.message = of + " --version takes a whole number, 1 the newest";
    return out;
  }
  // Any other parse error ends here, including a missing argument when no command was parsed.
  out.message = "the arguments do not fit " + of;
  return out;
}

}  // namespace vorn::cli
