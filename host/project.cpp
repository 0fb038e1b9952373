/*
 * Turns a project file's TOML text into a checked Project, or throws EProjectError with the file's
 * name and a line. ReadProject loads the bytes and hands them to ParseProject, which reads the
 * top-level keys, passes each [[file]] table to ReadEntry, then tests the paths against the
 * project's folder and the entries against one another. Reader carries the file name for the
 * messages through these steps. The remaining functions locate the project file, look entries up,
 * shorten paths for display and quote text for TOML.
 */
#include "host/project.h"

#include <toml++/toml.h>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "formats/kinds.h"
#include "host/encoding.h"
#include "platform/classes.h"
#include "platform/os/path.h"

namespace vorn::host {

namespace fs = std::filesystem;

namespace {

class Reader {
 public:
  explicit Reader(const fs::path& file) : name_(os::Utf8Path(file.filename())) {}

  // Being noreturn, it lets callers use a pointer right after the check that failed on null.
  [[noreturn]] void Fail(const toml::node& at, const std::string& message) const {
    throw EProjectError(name_, static_cast<int>(at.source().begin.line), message);
  }

  // Refuses an empty text as well as a wrong type, so an empty field in an entry can only mean
  // that its key was not given.
  std::string Text(const toml::node& value, std::string_view key) const {
    if (!value.is_string()) Fail(value, std::string(key) + " must be a text in double quotes");
    const std::string text = value.as_string()->get();
    if (text.empty()) Fail(value, std::string(key) + " must not be empty");
    return text;
  }

  const std::string& Name() const { return name_; }

 private:
  std::string name_;  // errors name the file as the person sees it in the folder
};

// An encoding the project cannot be read with is named where the project file says it.
void CheckEncoding(const Reader& r, const toml::node& value, const std::string& encoding) {
  // The call is made only to see whether it throws; its result is dropped.
  try {
    Encoding::Named(encoding);
  } catch (const EEncodingError& e) {
    r.Fail(value, "encoding = \"" + encoding + "\": " + e.what());
  }
}

// Collects the keys first and judges them afterwards: a kind can be looked up only once the
// package is known, and the table need not yield the two in that order. The nodes are remembered
// so that a late refusal still points at the right line.
ProjectEntry ReadEntry(const Reader& r, const toml::table& t) {
  ProjectEntry e;
  e.line = static_cast<int>(t.source().begin.line);
  e.package = std::string(kFirstPackage);
  const toml::node* kind_node = nullptr;
  const toml::node* package_node = nullptr;
  for (const auto& [key, value] : t) {
    const std::string_view k = key.str();
    if (k == "path") {
      e.path = r.Text(value, k);
      e.path_line = static_cast<int>(value.source().begin.line);
    } else if (k == "kind") {
      e.kind = r.Text(value, k);
      kind_node = &value;
    } else if (k == "package") {
      e.package = r.Text(value, k);
      package_node = &value;
    } else if (k == "table") {
      e.table = r.Text(value, k);
    } else if (k == "encoding") {
      e.encoding = r.Text(value, k);
      CheckEncoding(r, value, *e.encoding);
    } else {
      r.Fail(value, "unknown key '" + std::string(k) +
                        "' in a [[file]] entry (known: path, kind, package, table, encoding)");
    }
  }
  // The path is checked first because the message about a missing kind quotes it.
  if (e.path.empty()) r.Fail(t, "a [[file]] entry needs a path");
  if (kind_node == nullptr) r.Fail(t, "the entry for " + e.path + " needs a kind");
  if (package_node != nullptr) {
    // The constant's own spelling replaces the written one, because DefaultTable later compares
    // the package with ==, which is stricter than SameText.
    if (SameText(e.package, kFirstPackage)) {
      e.package = std::string(kFirstPackage);
    } else if (SameText(e.package, kSecondPackage)) {
      e.package = std::string(kSecondPackage);
    } else {
      r.Fail(*package_node, "unknown package '" + e.package + "' (use " +
                                std::string(kFirstPackage) + " or " + std::string(kSecondPackage) +
                                ")");
    }
  }
  const KindInfo* kind = FindKindInfo(e.package, e.kind);
  if (kind == nullptr)
    r.Fail(*kind_node, "unknown kind '" + e.kind + "' for " + e.package +
                           " (known: " + KindNames(e.package) + ")");
  // The default table is built from the kind's listed name, not from the spelling in the file, so
  // this must come before DefaultTable.
  e.kind = std::string(kind->name);
  if (e.table.empty()) e.table = DefaultTable(e.kind, e.package);
  return e;
}

// Whether two entries name one file: their paths after "." and ".." are resolved, or, where both
// files exist, the same file on the disk (a link, another spelling on a folder that ignores case).
bool SameFile(const Project& p, const ProjectEntry& a, const ProjectEntry& b) {
  // Comparing the normalised texts needs no disk access, so it also catches duplicates among files
  // that do not exist yet.
  const fs::path x = p.PathOf(a).lexically_normal(), y = p.PathOf(b).lexically_normal();
  // Windows names files without regard to letter case: UNIT.DAT and unit.dat are one file.
  if (x == y || os::SameFileName(os::Utf8Path(x), os::Utf8Path(y))) return true;
  std::error_code ec;
  // A lookup that fails sets ec and counts as two different files.
  return fs::equivalent(x, y, ec) && !ec;
}

// Why `written` (a path of the project file, `key` = "path" or "database") reaches outside the
// project's folder `dir`; empty when it stays inside.
std::string OutsideReason(const fs::path& dir, const std::string& key, const std::string& written) {
  const fs::path given(written);
  const std::string head = key + " = " + TomlString(written);
  // On Windows "C:x" and "\x" are not absolute, yet joining them to dir can replace part or all of
  // it, so a root name or root directory alone is refused too.
  if (given.is_absolute() || given.has_root_name() || given.has_root_directory())
    return head + " is an absolute path";
  const fs::path normal = given.lexically_normal();
  // After normalising, only a leading ".." can climb out: "a/../b" becomes "b" and stays,
  // "a/../../b" becomes "../b" and is refused.
  if (!normal.empty() && *normal.begin() == "..")
    return head + " leads out of the folder through ..";
  // Links in the folder (or the file itself) may lead elsewhere.
  std::error_code ec;
  // The folder is resolved as well, since it may itself be reached through a link. The weak form
  // resolves the part that exists and keeps the rest, so a file not yet created can be tested.
  const fs::path root = fs::weakly_canonical(dir, ec);
  if (ec) return "";
  const fs::path real = fs::weakly_canonical(dir / given, ec);
  if (ec) return "";
  const fs::path rel = real.lexically_relative(root);
  // With root /p, a target /q/x gives "../q/x". An empty result means that no relative path
  // exists, as between two drives; it must be tested before begin() is dereferenced.
  if (rel.empty() || *rel.begin() == "..")
    return head + " leads out of the folder through a link, to " + os::Utf8Path(real);
  return "";
}

[[noreturn]] void FailOutside(const Reader& r, int line, const std::string& reason) {
  throw EProjectError(r.Name(), line,
                      reason + "; a project's files and database stay inside the folder of its " +
                          std::string(kProjectFileName) +
                          ", so that a project folder from someone else cannot make vorn "
                          "replace or empty anything elsewhere. Move it into the folder, or, if "
                          "you trust this " +
                          std::string(kProjectFileName) + ", give --allow-outside");
}

// Line `number` (from 1) of `text`, without its line end.
std::string_view LineOf(std::string_view text, int number) {
  // Drops one line per round: for "a\nb" and number 2, one round leaves "b". A number past the end
  // gives an empty view.
  for (int n = 1; n < number && !text.empty(); ++n) {
    const size_t end = text.find('\n');
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

// What the TOML parser found wrong, said as what the line should look like. `description` is the
// parser's own account, which only picks the sentence.
std::string SyntaxFault(std::string_view description, std::string_view line) {
  // The tests run from the top and the first match wins, so moving a branch can change the
  // sentence for a description that holds several of these phrases.
  auto has = [&](std::string_view part) {
    return description.find(part) != std::string_view::npos;
  };
  std::string said;
  if (has("redefine")) {
    // Takes the last quoted word. Here open is the closing quote and first the one before it: in
    // "redefine 'path'" they are 14 and 9, so 14 - 9 - 1 = 4 characters are copied.
    const size_t open = description.rfind('\''), first = description.rfind('\'', open - 1);
    const std::string key = open != std::string_view::npos && first != std::string_view::npos
                                ? std::string(description.substr(first + 1, open - first - 1))
                                : "a key";
    said = key +
           " is set twice; each key is set once at the top and once in each [[file]] entry "
           "(every [[file]] line starts a new entry)";
  } else if (has("parsing string") || has("literal string")) {
    said = has("escape sequence")
               ? "a backslash in double quotes starts an escape (\\\\ for one backslash); write "
                 "paths with /"
               : "a text in quotes must close on the same line: the closing \" is missing";
  } else if (has("table header")) {
    said = "an entry begins with a line [[file]], two brackets on each side";
  } else if (has("could not determine value type") || has("parsing value")) {
    said =
        "the value after = must be a text in double quotes (path = \"FILE.DAT\") or a "
        "number (history = 10)";
  } else if (has("integer") || has("digit") || has("floating")) {
    said = "a number is written in digits alone (history = 10)";
  } else if (has("expected '='")) {
    said = "a setting is written as name = value (path = \"FILE.DAT\")";
  } else if (has("comment or whitespace")) {
    said = "one value goes after =; what follows it on the line must be a comment, after #";
  } else if (has("end-of-file")) {
    said = "the file ends inside a value: a quote or bracket is not closed";
  } else {
    said =
        "this is no TOML vorn reads: a line is a setting (name = \"text\" or name = number), "
        "an entry header [[file]], or a comment after #";
  }
  // The faulty line is quoted only when it has 1 to 80 bytes; otherwise the sentence stands alone.
  if (line.empty() || line.size() > 80) return said;
  return "'" + std::string(line) + "': " + said;
}

}  // namespace

// The suffix keeps the same kind from both packages apart, as two entries may not share a table.
std::string DefaultTable(std::string_view kind, std::string_view package) {
  return package == kSecondPackage ? std::string(kind) + "_dat" : std::string(kind);
}

// The path as written in the project file wins, whatever the current folder; only then is the name
// tried as a path from the current folder. The pointer leads into entries and goes stale when that
// vector changes.
const ProjectEntry* Project::Find(std::string_view name) const {
  for (const ProjectEntry& e : entries)
    if (os::SameFileName(e.path, std::string(name))) return &e;
  return FindFile(os::FsPath(std::string(name)));
}

const ProjectEntry* Project::FindFile(const fs::path& path) const {
  std::error_code ec;
  const fs::path wanted = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return nullptr;
  // Each call sets ec afresh, so an entry whose path cannot be resolved is passed over and the
  // search goes on.
  for (const ProjectEntry& e : entries)
    if (fs::weakly_canonical(PathOf(e), ec) == wanted && !ec) return &e;
  return nullptr;
}

Project ParseProject(std::string_view text, const fs::path& file, bool allow_outside) {
  const Reader r(file);
  toml::table doc;
  try {
    doc = toml::parse(text, os::Utf8Path(file.filename()));
  } catch (const toml::parse_error& e) {
    const int line = static_cast<int>(e.source().begin.line);
    throw EProjectError(r.Name(), line, SyntaxFault(e.description(), LineOf(text, line)));
  }
  Project p;
  // Made absolute so that a later change of the current folder does not move the project.
  p.file = fs::absolute(file);
  for (const auto& [key, value] : doc) {
    const std::string_view k = key.str();
    if (k == "database") {
      p.database = r.Text(value, k);
      p.database_line = static_cast<int>(value.source().begin.line);
    } else if (k == "encoding") {
      p.encoding = r.Text(value, k);
      CheckEncoding(r, value, *p.encoding);
    } else if (k == "history") {
      const std::optional<std::int64_t> n = value.value<std::int64_t>();
      // value() can also convert a float such as 10.0, which is_integer() refuses. The range is
      // tested before the cast to int, so nothing is cut off.
      if (!value.is_integer() || !n || *n < 0 || *n > 1000)
        r.Fail(value,
               "history must be a whole number from 0 to 1000: how many earlier versions "
               "of each file an export keeps (0: none)");
      p.history = static_cast<int>(*n);
    } else if (k == "file") {
      const toml::array* files = value.as_array();
      if (files == nullptr || !files->is_array_of_tables())
        r.Fail(value, "file entries are written as [[file]] tables");
      // The test above ensures that each element is a table, so as_table() is not null here.
      for (const toml::node& entry : *files) p.entries.push_back(ReadEntry(r, *entry.as_table()));
    } else {
      r.Fail(value,
             "unknown key '" + std::string(k) + "' (known: database, encoding, history, [[file]])");
    }
  }
  if (!allow_outside) {
    // The line is filled in only where the key is read, so a database the file does not set is not
    // tested.
    if (p.database_line > 0) {
      const std::string why = OutsideReason(p.Dir(), "database", p.database);
      if (!why.empty()) FailOutside(r, p.database_line, why);
    }
    for (const ProjectEntry& e : p.entries) {
      const std::string why = OutsideReason(p.Dir(), "path", e.path);
      if (!why.empty()) FailOutside(r, e.path_line, why);
    }
  }
  // Compares each entry with those before it, so each pair is met once and the error falls on the
  // later entry while naming the earlier one.
  for (size_t i = 0; i < p.entries.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      const ProjectEntry& a = p.entries[j];
      const ProjectEntry& b = p.entries[i];
      if (SameFile(p, a, b))
        throw EProjectError(r.Name(), b.line,
                            b.path + " is listed twice (first on line " + std::to_string(a.line) +
                                (a.path == b.path ? "" : ", as " + a.path) + ")");
      // Two entries of one kind and package that both omit the table get the same default and end
      // here. The file test comes first, since a file listed twice would often share its table
      // too.
      if (SameText(a.table, b.table))
        throw EProjectError(r.Name(), b.line,
                            b.path + " and " + a.path + " (line " + std::to_string(a.line) +
                                ") both go to table " + b.table +
                                "; give one of them another table");
    }
  }
  return p;
}

Project ReadProject(const fs::path& file, bool allow_outside) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw EInOutError("cannot read the project file " + os::Utf8Path(file));
  std::ostringstream text;
  // An empty file sets the fail bit on text, but str() still returns an empty string, which parses
  // to a project without entries.
  text << in.rdbuf();
  return ParseProject(text.str(), file, allow_outside);
}

std::optional<fs::path> FindProjectFile(const fs::path& dir) {
  std::error_code ec;
  const fs::path start = fs::absolute(dir, ec);
  if (ec) return std::nullopt;
  // Walks from the folder up to the root, so the nearest project file wins: from /a/b it tries
  // /a/b, /a and /.
  for (fs::path at = start.lexically_normal(); !at.empty(); at = at.parent_path()) {
    const fs::path candidate = at / kProjectFileName;
    if (fs::is_regular_file(candidate, ec)) return candidate;
    // The parent of a root is the root itself; without this break the loop would not end.
    if (at == at.root_path()) break;
  }
  return std::nullopt;
}

std::string ShownPath(const fs::path& path) {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  if (!ec) {
    const fs::path rel = path.lexically_normal().lexically_relative(here);
    // With the current folder /w, /w/p/a.dat is shown as p/a.dat, while /x/a.dat would begin with
    // ".." and is shown in full.
    if (!rel.empty() && *rel.begin() != "..") return os::Utf8Path(rel);
  }
  return os::Utf8Path(path.lexically_normal());
}

fs::path ProjectFileOf(const fs::path& given) {
  const fs::path file = fs::absolute(given);
  std::error_code ec;
  // A path that does not exist is no directory, so it is taken as the project file itself and left
  // for the caller to open.
  return fs::is_directory(file, ec) ? file / kProjectFileName : file;
}

std::string TomlString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, the bytes of UTF-8 letters are negative and would pass the test for
    // control characters below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace vorn::host
