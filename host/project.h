// A game's data folder as one project: the file vorn.toml in that folder names the database and
// every DAT file with its kind, package and table, so that one command imports or exports them
// all.
//
//   database = "vorn.sqlite"
//   encoding = "cp1252"          # optional: the files' text encoding
//   history = 10                 # optional: earlier versions kept per file
//
//   [[file]]
//   path = "FILE.DAT"
//   kind = "KIND"                # a kind of formats/kinds.def
//   package = "VornComponents"   # optional
//   table = "TABLE"              # optional
//   encoding = "cp850"           # optional: this file's own
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/history.h"
#include "platform/exceptions.h"
#include "platform/os/path.h"

namespace vorn::host {

inline constexpr std::string_view kProjectFileName = "vorn.toml";
inline constexpr std::string_view kDefaultDatabase = "vorn.sqlite";

// A fault of the project file; carries the file and line it was found on.
class EProjectError : public Exception {
 public:
  EProjectError(const std::string& path, int line, const std::string& message)
      : Exception(message) {
    SetLocation(path, line);
  }
};

struct ProjectEntry {
  std::string path;     // as written: relative to the project file's folder
  std::string kind;     // as the command line names it
  std::string package;  // canonical spelling
  std::string table;    // the default when the file names none
  // The file's own text encoding, which wins over the project's; nullopt: the project's.
  std::optional<std::string> encoding;
  int line = 0;       // where the entry begins in the project file
  int path_line = 0;  // where its path is written
};

struct Project {
  std::filesystem::path file;                            // the project file itself, absolute
  std::string database = std::string(kDefaultDatabase);  // as written, relative to the folder
  int database_line = 0;                                 // where it is written; 0: the default
  std::optional<std::string> encoding;
  // How many earlier versions of each file an export keeps in the database (0: none).
  int history = kDefaultHistory;
  std::vector<ProjectEntry> entries;

  // The encoding of an entry's file: its own, else the project's.
  std::optional<std::string> EncodingOf(const ProjectEntry& entry) const {
    return entry.encoding ? entry.encoding : encoding;
  }
  std::filesystem::path Dir() const { return file.parent_path(); }
  std::filesystem::path DatabasePath() const { return Dir() / os::FsPath(database); }
  std::filesystem::path PathOf(const ProjectEntry& entry) const {
    return Dir() / os::FsPath(entry.path);
  }
  // The entry whose path is `name` (as written in the project file, or naming the same file
  // from the current directory); nullptr when there is none.
  const ProjectEntry* Find(std::string_view name) const;
  // The entry whose file is the one at `path` (from the current directory, through links);
  // nullptr when there is none.
  const ProjectEntry* FindFile(const std::filesystem::path& path) const;
};

// The table a kind's file goes to when the project file names none: the kind, KIND_dat for the
// second package.
std::string DefaultTable(std::string_view kind, std::string_view package);

// Reads and checks a project file: every key known, every kind served by its package, no path or
// table twice, and every path (the files' and the database's) inside the project's folder: not
// absolute, not out through ".." or a link, unless `allow_outside`. A project folder travels
// from modder to modder, so what its file names must not reach beyond it unasked. Raises
// EProjectError naming the file and line of the first fault.
Project ReadProject(const std::filesystem::path& file, bool allow_outside = false);
// The same from text already read; `file` names it in errors and anchors its paths.
Project ParseProject(std::string_view text, const std::filesystem::path& file,
                     bool allow_outside = false);

// The project file of `dir` or of the nearest folder above it that has one.
std::optional<std::filesystem::path> FindProjectFile(const std::filesystem::path& dir);

// A path as the person would type it from the current directory: relative when it lies in or
// below it, absolute otherwise.
std::string ShownPath(const std::filesystem::path& path);

// The project file that `--project` names: the file itself, or vorn.toml in the folder it names.
std::filesystem::path ProjectFileOf(const std::filesystem::path& given);

// A TOML basic string: `text` in double quotes, escaped where TOML needs it.
std::string TomlString(std::string_view text);

}  // namespace vorn::host
