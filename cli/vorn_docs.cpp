// Writes vorn's man page or its bash completion, both made from the command line's own table at
// build time, so that neither can drift from the options vorn takes.
//   vorn_docs man FILE | vorn_docs bash FILE
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "host/encoding.h"
#include "host/kinds.h"
#include "host/packages.h"

namespace {

using vorn::cli::Args;
using vorn::cli::CommandLine;

// Text for roff: backslashes and dashes escaped, no line taken for a request.
std::string Roff(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    // A leading dot or apostrophe would make roff read the line as a request, so the zero-width \&
    // goes before it: ".nf" comes out as "\&.nf" and prints as plain text. As line_start begins
    // true, a fragment that the caller appends in mid-line gets the mark too, where it prints
    // nothing.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

// An option's names and placeholder, as the help shows them: "-q, --quiet", "--db DB".
std::string OptionTitle(const CLI::Option& opt) {
  std::string names;
  // Short names come before long ones. The dashes are added here because the option keeps its
  // names without them, and Roff then escapes them.
  for (const std::string& s : opt.get_snames()) names += (names.empty() ? "" : ", ") + ("-" + s);
  for (const std::string& l : opt.get_lnames()) names += (names.empty() ? "" : ", ") + ("--" + l);
  std::string out = "\\fB" + Roff(names) + "\\fR";
  if (!opt.get_option_text().empty()) out += " \\fI" + Roff(opt.get_option_text()) + "\\fR";
  return out;
}

// Writes one .TP entry per named option: the tag line, then the description as its indented
// paragraph. Positionals are passed over because ManPositionals lists them, and --help gets no
// entry, neither among the global options nor under a command.
void ManOptions(std::ostream& out, const CLI::App& app) {
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_positional() || opt->check_name("--help")) continue;
    out << ".TP\n" << OptionTitle(*opt) << "\n" << Roff(opt->get_description()) << "\n";
  }
}

void ManPositionals(std::ostream& out, const CLI::App& app) {
  for (const CLI::Option* opt : app.get_options()) {
    if (!opt->get_positional()) continue;
    out << ".TP\n\\fI" << Roff(opt->get_name()) << "\\fR\n" << Roff(opt->get_description()) << "\n";
  }
}

// A block of text whose line breaks are its own.
void Verbatim(std::ostream& out, const std::string& text) {
  // The .fi request must begin a line of its own, so a newline is added when the text lacks one.
  // Without it the request would print as text and the rest of the page would stay unfilled.
  out << ".nf\n" << Roff(text) << (text.ends_with('\n') ? "" : "\n") << ".fi\n";
}

// Help text for roff: prose filled by the reader's width, indented lines (tables, examples) kept as
// they stand.
void ManText(std::ostream& out, const std::string& text) {
  std::istringstream lines(text);
  bool verbatim = false;
  for (std::string line; std::getline(lines, line);) {
    const bool indented = line.starts_with(' ');
    // Requests go out only where the text changes between prose and indented lines, so a run of
    // indented lines shares one .nf and .fi pair. An empty line counts as prose: it ends an
    // indented block and then becomes a .PP.
    if (indented != verbatim) out << (indented ? ".nf\n" : ".fi\n");
    verbatim = indented;
    out << (line.empty() ? ".PP" : Roff(line)) << "\n";
  }
  // Text that ends on an indented line has no later prose line to switch filling back on.
  if (verbatim) out << ".fi\n";
}

// Builds the whole page in memory from the parsed command table. Text taken from the table passes
// through Roff, while the literals here already hold roff markup and must not, or their requests
// and font changes would print as text.
std::string Man(CommandLine& line) {
  std::ostringstream out;
  const CLI::App& app = line.App();
  out << ".TH VORN 1 \"\" \"" << vorn::cli::kVersion << "\" \"User Commands\"\n"
      << ".SH NAME\nvorn \\- moves a strategy game's DAT files into SQLite tables and back\n"
      << ".SH SYNOPSIS\n.nf\n\\fBvorn\\fR \\fICOMMAND\\fR [\\fIARGUMENTS\\fR] [\\fIOPTIONS\\fR]\n";
  for (const CLI::App* cmd : line.Commands())
    for (const std::string& form : vorn::cli::FormsOf(cmd->get_name())) out << Roff(form) << "\n";
  out << ".fi\n.SH DESCRIPTION\n"
      << Roff(
             "vorn moves a game's plain-text DAT files into SQLite tables and back, so that the "
             "game's data can be edited with any database tool and written back into the game's "
             "files, byte for byte where nothing changed. A folder of DAT files is a project: vorn "
             "init writes its vorn.toml, and vorn import and vorn export then move every file.")
      << "\n.SH OPTIONS\nThese go before or after the command.\n";
  ManOptions(out, app);
  out << ".SH COMMANDS\n";
  for (const CLI::App* cmd : line.Commands()) {
    out << ".SS \"vorn " << cmd->get_name() << "\"\n" << Roff(cmd->get_description()) << "\n.PP\n";
    Verbatim(out, [&] {
      std::string forms;
      for (const std::string& form : vorn::cli::FormsOf(cmd->get_name())) forms += form + "\n";
      return forms;
    }());
    ManPositionals(out, *cmd);
    ManOptions(out, *cmd);
    // The footer without the list of kinds, which has its own section.
    std::string footer = cmd->get_footer();
    // Each erase cuts from its marker to the end of the footer, so whatever follows a marker goes
    // too. The second search runs on what the first one left. A footer without either marker stays
    // whole.
    if (const size_t kinds = footer.find("\nKinds:\n"); kinds != std::string::npos)
      footer.erase(kinds);
    if (const size_t more = footer.find("\nvorn help lists"); more != std::string::npos)
      footer.erase(more);
    if (!footer.empty()) {
      out << ".PP\n";
      ManText(out, footer);
    }
  }
  out << ".SH KINDS\n";
  // The section heading replaces the text's own first line. The cut is by length alone, so
  // KindsHelp must begin with exactly "Kinds:\n"; another heading there would lose its first seven
  // characters.
  Verbatim(out, vorn::cli::KindsHelp().substr(std::string("Kinds:\n").size()));
  out << ".SH EXIT STATUS\n"
      << Roff(vorn::cli::kExitStatusHelp) << "\n"
      << ".SH FILES\n.TP\n\\fIvorn.toml\\fR\nthe project file vorn init writes\n"
      << ".TP\n\\fIvorn.sqlite\\fR\nthe database, beside vorn.toml by default\n";
  return out.str();
}

// Joins with single blanks, the form compgen -W splits again. The set gives sorted words without
// duplicates, so the output does not depend on the order in which options were declared.
std::string Words(const std::set<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string Bash(CommandLine& line) {
  std::set<std::string> kinds;
  for (const vorn::host::Kind& k : vorn::host::Kinds()) kinds.insert(k.name);
  std::set<std::string> commands;
  for (const CLI::App* cmd : line.Commands()) commands.insert(cmd->get_name());
  // Options that take a value, by what the value is.
  std::set<std::string> valued;
  // Returns an app's option names and, as a side effect, adds to `valued` the long names of those
  // that take a value. A flag takes none, so one of its two maxima is zero and it stays out.
  auto options_of = [&](const CLI::App& app) {
    std::set<std::string> names;
    for (const CLI::Option* opt : app.get_options()) {
      if (opt->get_positional()) continue;
      for (const std::string& l : opt->get_lnames()) {
        names.insert("--" + l);
        if (opt->get_type_size_max() > 0 && opt->get_expected_max() > 0) valued.insert("--" + l);
      }
      for (const std::string& s : opt->get_snames()) names.insert("-" + s);
    }
    return names;
  };
  std::ostringstream out;
  out << "# bash completion of vorn; made from its command table when vorn is built.\n"
      << "_vorn() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      << "  local commands=\"" << Words(commands) << "\"\n"
      << "  local kinds=\"" << Words(kinds) << "\"\n"
      << "  local global=\"" << Words(options_of(line.App())) << "\"\n"
      << "  case $prev in\n"
      << "    --db|--project) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
      << "    --icons|--package-dir) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
      << "    --package) COMPREPLY=($(compgen -W \"" << vorn::host::kFirstPackage << " "
      << vorn::host::kSecondPackage << "\" -- \"$cur\")); return ;;\n"
      << "    --encoding) COMPREPLY=($(compgen -W \"cp1252 cp1250 cp437 cp850 latin1 utf-8\" -- "
         "\"$cur\")); return ;;\n";
  // Called for the side effect alone: `valued` must hold every command's options before `other` is
  // built from it. The calls that write the per-command lists come later, too late for that.
  for (const CLI::App* cmd : line.Commands()) options_of(*cmd);
  options_of(line.App());
  std::string other;
  for (const std::string& v : valued)
    if (v != "--db" && v != "--project" && v != "--icons" && v != "--package-dir" &&
        v != "--package" && v != "--encoding")
      other += (other.empty() ? "" : "|") + v;
  // With no such option the arm is left out, as a case arm with an empty pattern is a bash syntax
  // error.
  if (!other.empty()) out << "    " << other << ") return ;;\n";
  // The script's loop finds the command and counts the positionals before the cursor, stepping
  // over an option's value so that it is not taken for either. In "vorn --db my.sqlite import"
  // followed by the word being typed, --db skips my.sqlite, import becomes cmd and positional
  // stays 0, so kinds and files are offered.
  out << "  esac\n"
      << "  local i cmd= positional=0\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    case ${COMP_WORDS[i]} in\n"
      << "      --db|--project|--icons|--package-dir|--package|--encoding"
      << (other.empty() ? "" : "|" + other) << ") ((i++)) ;;\n"
      << "      -*) ;;\n"
      << "      *) if [[ -z $cmd ]]; then cmd=${COMP_WORDS[i]}; else ((positional++)); fi ;;\n"
      << "    esac\n"
      << "  done\n"
      << "  if [[ -z $cmd ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"$commands $global\" -- \"$cur\")); return\n"
      << "  fi\n"
      << "  local options\n"
      << "  case $cmd in\n";
  for (const CLI::App* cmd : line.Commands())
    out << "    " << cmd->get_name() << ") options=\"" << Words(options_of(*cmd)) << "\" ;;\n";
  out << "  esac\n"
      << "  if [[ $cur == -* ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"$options $global\" -- \"$cur\")); return\n"
      << "  fi\n"
      << "  case $cmd in\n"
      << "    help) COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\")) ;;\n"
      << "    init) COMPREPLY=($(compgen -d -- \"$cur\")) ;;\n"
      << "    import|export|status|diff|check|schema)\n"
      << "      if ((positional == 0)); then\n"
      << "        COMPREPLY=($(compgen -W \"$kinds\" -- \"$cur\") $(compgen -f -- \"$cur\"))\n"
      << "      else\n"
      << "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      << "      fi ;;\n"
      << "    *) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
      << "  esac\n"
      << "}\n"
      << "complete -o filenames -F _vorn vorn\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vorn_docs man|bash FILE\n");
    return 2;
  }
  Args args;
  CommandLine line(args);
  const std::string what = argv[1];
  // An unknown word gives an empty text, which the next check reports. This happens before the
  // output file is opened, since opening truncates it: a mistyped word leaves an existing file as
  // it was.
  const std::string text = what == "man" ? Man(line) : what == "bash" ? Bash(line) : "";
  if (text.empty()) {
    std::fprintf(stderr, "vorn_docs: unknown output '%s' (man or bash)\n", argv[1]);
    return 2;
  }
  // Binary mode keeps the line ends as "\n" on every platform.
  std::ofstream file(argv[2], std::ios::binary);
  file << text;
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows in
  // the stream state tested next.
  file.close();
  if (!file) {
    std::fprintf(stderr, "vorn_docs: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
