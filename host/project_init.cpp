/*
 * Walks a data folder, judges each entry by its content and renders the result as the text of a
 * project file, which is returned and not written here. ScanFolder has Look collect the entries
 * recursively, sorts them, and only then lets ChooseTables hand out table names, since the order
 * decides who gets a kind's default table. NewProjectText takes that list as it stands. Listed is
 * the shared test that keeps the steps in agreement about which files get a table and an entry; a
 * file with a reason in left_out fails it whatever its verdict.
 */
#include "host/project_init.h"

#include <algorithm>
#include <cctype>

#include "formats/kinds.h"
#include "host/encoding.h"
#include "host/export_target.h"
#include "host/history.h"
#include "host/project.h"
#include "host/sync_record.h"
#include "platform/classes.h"
#include "platform/exceptions.h"
#include "platform/os/file.h"
#include "platform/os/path.h"
#include "platform/text_file.h"

namespace vorn::host {

namespace fs = std::filesystem;

namespace {

// vorn's own files: the project file, databases, and what an export or a first import stages.
bool VornsOwn(const std::string& name) {
  if (name == kProjectFileName || name == kExportLockName) return true;
  if (name.find(kStagingInfix) != std::string::npos) return true;
  if (name.find(".vorn-tmp-") != std::string::npos) return true;
  for (std::string_view suffix :
       {".sqlite", ".sqlite-wal", ".sqlite-shm", ".sqlite-journal", ".vorn-tmp", ".vorn-new"})
    if (name.ends_with(suffix)) return true;
  return false;
}

bool NamedLikeDat(const std::string& name) {
  // The size test asks for a name before the extension, so ".dat" alone does not count.
  return name.size() > 4 && SameText(std::string_view(name).substr(name.size() - 4), ".dat");
}

// The code page that text which is not UTF-8 most likely is: the five bytes Windows-1252 leaves
// undefined are letters in the DOS code pages (0x81 is ü there), else Windows-1252, the usual
// one of western games. Looks at the first lines that are not UTF-8.
void GuessCodePage(const fs::path& file, FoundFile& found) {
  TTextReader in;
  in.Reset(os::Utf8Path(file));
  std::string line;
  int seen = 0;
  bool dos = false;
  // The limit of 100 counts only lines that are not UTF-8, so a file that is UTF-8 throughout is
  // read to its end and gets no code page. The line number counts every line, because it is shown
  // to the user.
  for (int number = 1; !in.Eof() && seen < 100; ++number) {
    in.ReadLn(line);
    if (IsUtf8(line)) continue;
    if (seen++ == 0) found.non_utf8_line = number;
    for (const char c : line) {
      // Where char is signed, byte 0x81 would be negative and match none of these values without
      // the cast.
      const auto u = static_cast<unsigned char>(c);
      dos = dos || u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D;
    }
  }
  if (seen > 0) found.code_page = dos ? "cp850" : "cp1252";
}

// Lowercase letters and digits of `path` without its extension, other characters as "_".
std::string TableWord(const std::string& path) {
  std::string stem = path;
  const size_t slash = stem.rfind('/'), dot = stem.rfind('.');
  // A dot counts as the start of an extension only in the last part of the path: "mod/FILE.DAT"
  // loses ".DAT" and ends as "mod_file", while "a.b/FILE" keeps its dot and ends as "a_b_file".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.erase(dot);
  std::string out;
  for (const char c : stem) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 && u < 0x80)
      out += static_cast<char>(std::tolower(u));
    else if (!out.empty() && out.back() != '_')
      out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  // A name without a single ASCII letter or digit leaves nothing, and a table name needs some
  // word.
  return out.empty() ? "file" : out;
}

// The kind an entry (or a commented one) is written with.
std::string EntryKind(const Detection& d) {
  // Call it only for a file that is Listed: an undecided one must have at least one candidate, as
  // front() of an empty list is undefined.
  return d.verdict == Detection::Verdict::kDecided ? d.kind : d.candidates.front();
}

// Gives every file after the first of a kind a table of its own.
void ChooseTables(std::vector<FoundFile>& files) {
  std::vector<std::string> used;
  auto taken = [&](const std::string& t) {
    // Names of vorn's own tables count as taken from the start, so no data file is sent to one of
    // them.
    if (SameText(t, kSyncTable) || SameText(t, "vorn_sections") || IsHistoryTable(t)) return true;
    return std::any_of(used.begin(), used.end(), [&](const auto& u) { return SameText(u, t); });
  };
  for (FoundFile& f : files) {
    if (!Listed(f)) continue;
    const std::string kind = EntryKind(f.detection);
    const std::string own = DefaultTable(kind, kFirstPackage);
    std::string table = own;
    if (taken(table)) {
      const std::string base = kind + "_" + TableWord(f.name);
      table = base;
      // Different paths can give the same word. After a first file has the kind's own table,
      // "a-b.dat" gets KIND_a_b and "a_b.dat" gets KIND_a_b_2.
      for (int n = 2; taken(table); ++n) table = base + "_" + std::to_string(n);
    }
    used.push_back(table);
    // An empty table means the kind's default, and NewProjectText then writes no table line.
    if (table != own) f.table = table;
  }
}

// Recursion changes dir, prefix and depth, while root stays the scanned folder, against which
// links are checked. With a max_depth of 2, a folder met at depth 2 is reported and not entered.
void Look(const fs::path& dir, const fs::path& root, const std::string& prefix, int depth,
          int max_depth, std::vector<FoundFile>& found) {
  std::error_code ec;
  // An error on opening or advancing ends the walk of this folder alone; what was found before
  // stays in the list.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string base = os::Utf8Path(it->path().filename());
    const std::string name = prefix + base;
    const std::string path = os::Utf8Path(it->path());
    if (VornsOwn(base)) continue;
    FoundFile f;
    f.name = name;
    f.depth = depth;
    // The first facts describe the entry itself, the second what it leads to, so a link that has
    // only the first points to nothing.
    const std::optional<os::FileFacts> link = os::LinkFactsOf(path);
    const std::optional<os::FileFacts> facts = os::FactsOf(path);
    const bool is_link = link && link->kind == os::FileKind::kSymbolicLink;
    if (is_link && !facts) {
      std::error_code link_ec;
      const std::string to = os::Utf8Path(fs::read_symlink(it->path(), link_ec));
      f.left_out = "a link to '" + to + "', which does not exist; left out";
    } else if (!facts) {
      continue;  // gone meanwhile
    } else if (facts->kind == os::FileKind::kDirectory) {
      if (base[0] == '.') continue;  // .git and the like
      if (is_link) {
        f.left_out = "a link to a folder, which vorn init does not follow; left out";
      } else if (depth + 1 > max_depth) {
        f.left_out = "a folder deeper than vorn init looks (" + std::to_string(max_depth) +
                     " levels); add its files to vorn.toml yourself";
      } else {
        if (NamedLikeDat(base)) {
          f.left_out = "a folder, not a DAT file; looked into as any other";
          // Only the note about the folder is added here; the continue below skips the common
          // push_back at the end.
          found.push_back(f);
        }
        Look(it->path(), root, name + "/", depth + 1, max_depth, found);
        continue;
      }
    } else if (facts->kind != os::FileKind::kRegular) {
      f.left_out = "not a regular file (a pipe or device); left out";
    } else {
      // A link to a file outside the folder: a project's files stay inside it.
      if (is_link) {
        std::error_code real_ec;
        // Both sides are resolved, so a link in the path of root itself does not make its files
        // look foreign. With root /game, a target /game/mod/A.DAT gives "mod/A.DAT" and stays;
        // /other/A.DAT gives "../other/A.DAT" and is left out.
        const fs::path real = fs::weakly_canonical(it->path(), real_ec);
        const fs::path rel = real.lexically_relative(fs::weakly_canonical(root, real_ec));
        if (!real_ec && (rel.empty() || *rel.begin() == ".."))
          f.left_out = "a link to " + os::Utf8Path(real) +
                       ", outside this folder; left out (vorn.toml names files inside it)";
      }
      // A link already ruled out is never opened for detection.
      if (f.left_out.empty()) {
        try {
          f.detection = DetectKindOfFile(it->path());
          if (f.detection.verdict == Detection::Verdict::kDecided ||
              f.detection.verdict == Detection::Verdict::kUndecided)
            GuessCodePage(it->path(), f);
        } catch (const EInOutError&) {
          // The code page is read after the verdict is set, so a failure there must discard that
          // verdict too.
          f.detection = Detection();
          f.detection.reason = "it cannot be read";
        }
        if (base[0] == '.') {
          // A hidden file is left out; one that is a DAT file is said, in case it was meant.
          if (!Listed(f)) continue;
          // Listed has to be asked before this assignment, because it is false once left_out is
          // filled.
          f.left_out = "a hidden file that reads as " +
                       (f.detection.verdict == Detection::Verdict::kDecided
                            ? "a " + f.detection.kind + " file"
                            : CandidateList(f.detection.candidates)) +
                       "; left out (add it to vorn.toml yourself if the game reads it)";
        }
      }
    }
    found.push_back(std::move(f));
  }
}

}  // namespace

bool Listed(const FoundFile& f) {
  return f.left_out.empty() && (f.detection.verdict == Detection::Verdict::kDecided ||
                                f.detection.verdict == Detection::Verdict::kUndecided);
}

std::vector<FoundFile> ScanFolder(const fs::path& dir, int depth) {
  std::vector<FoundFile> found;
  Look(dir, dir, "", 0, depth, found);
  // Directory order is unspecified; sorting makes the result repeatable and lets files of the
  // folder itself claim default tables before those in subfolders.
  std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) {
    return a.depth != b.depth ? a.depth < b.depth : a.name < b.name;
  });
  ChooseTables(found);
  return found;
}

std::string NewProjectText(const std::vector<FoundFile>& files) {
  // The database key must stay ahead of the first [[file]], since TOML assigns later keys to that
  // table.
  std::string text =
      "# The DAT files of this folder and the tables they go to. `vorn import` reads them all\n"
      "# into the database, `vorn export` writes them all back; `vorn import PATH` does one.\n"
      "# An entry may also name its package (VornComponents, the default, or\n"
      "# VornDATComponents), its table (default: the kind, KIND_dat for VornDATComponents) and\n"
      "# its text encoding. An export keeps the last 10 versions of each file it replaces in the\n"
      "# database (vorn history, vorn restore); history = N keeps N.\n"
      "database = " +
      TomlString(kDefaultDatabase) + "\n";
  for (const FoundFile& f : files) {
    if (!Listed(f)) continue;
    const Detection& d = f.detection;
    const bool decided = d.verdict == Detection::Verdict::kDecided;
    std::string entry =
        "[[file]]\npath = " + TomlString(f.name) + "\nkind = " + TomlString(EntryKind(d)) + "\n";
    if (!f.table.empty()) entry += "table = " + TomlString(f.table) + "\n";
    text += "\n";
    if (decided) {
      text += entry;
    } else {
      text += "# " + f.name +
              (d.numbers_only ? " holds numbers only, which reads as " : " reads as ") +
              CandidateList(d.candidates) +
              ":\n# choose its kind, then remove the \"# \" before the lines of its entry.\n";
      // Every line of entry ends in a newline, so find succeeds each time. Keep it so: with npos,
      // at would wrap to 0 and the loop would not end.
      for (size_t at = 0; at < entry.size();) {
        const size_t end = entry.find('\n', at);
        text += "# " + entry.substr(at, end - at + 1);
        at = end + 1;
      }
    }
    // This follows the entry directly, so that the encoding line, once uncommented, belongs to
    // this file's [[file]] table and not to the next.
    if (f.code_page)
      text += "# Its text is not UTF-8 (line " + std::to_string(f.non_utf8_line) +
              "), most likely " + *f.code_page + ": to confirm, remove the \"# \" below.\n" +
              "# encoding = " + TomlString(*f.code_page) + "\n";
  }
  return text;
}

}  // namespace vorn::host
