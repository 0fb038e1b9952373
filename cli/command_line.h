// The vorn command line as one table: vorn's own options and every subcommand with its forms, its
// options and its help. The help texts, the man page and the shell completion are all made from
// it, so that none of them can name an option the command does not take.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/kinds.h"
#include "host/packages.h"
#include "host/project.h"

namespace vorn::cli {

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
  bool quiet = false;          // nothing on success but what the command answers
  bool allow_outside = false;  // the project file may name files and a database outside its folder
  int version = 1;             // restore: which kept version, 1 the newest
};

inline constexpr const char* kVersion = "vorn 1.0.0";

// The command line, its options bound to `args`.
class CommandLine {
 public:
  explicit CommandLine(Args& args);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  CLI::App& App() { return app_; }
  const CLI::App& App() const { return app_; }
  // The subcommands in the order the help lists them.
  std::vector<const CLI::App*> Commands() const;
  // nullptr when there is no such subcommand.
  CLI::App* Command(std::string_view name);

 private:
  CLI::App app_;
};

// A subcommand's forms, one usage line each ("vorn import KIND DATFILE [OPTIONS]").
std::vector<std::string> FormsOf(std::string_view command);

// A command line that cannot work, found before it is parsed, or a parse error, put in words.
struct UsageProblem {
  std::string message;  // without the "vorn: error: " prefix
  std::string command;  // the subcommand it is about; empty: vorn itself
};

// What the arguments ask for, when it is not an ordinary run: `vorn help [CMD]`, or a problem.
struct Precheck {
  std::optional<UsageProblem> problem;
  bool help = false;  // vorn help [CMD]: print the help of `help_of` (nullptr: vorn's)
  const CLI::App* help_of = nullptr;
};

// Looks at the arguments (without the program name) before they are parsed: an unknown command or
// option is named as such with the closest known one, and `vorn help` is recognised.
Precheck CheckArguments(CommandLine& line, const std::vector<std::string>& args);

// What a parse error of CLI11 means, in vorn's words.
UsageProblem DescribeParseError(CommandLine& line, const CLI::ParseError& e);

// The closest of `known` to `word` when it is close enough to be a likely slip; empty otherwise.
std::string ClosestMatch(std::string_view word, const std::vector<std::string>& known);

// The list of kinds for the help texts.
std::string KindsHelp();

}  // namespace vorn::cli
