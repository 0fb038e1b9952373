#include "host/project_init.h"

#include <algorithm>

#include "host/project.h"

namespace vorn::host {

namespace fs = std::filesystem;

namespace {

bool LeftOut(const std::string& name) {
  if (name.empty() || name[0] == '.' || name == kProjectFileName) return true;
  // What an export or a first import stages beside its file.
  if (name.find(".vorn-new-") != std::string::npos) return true;
  if (name.find(".vorn-tmp-") != std::string::npos) return true;
  for (std::string_view suffix :
       {".sqlite", ".sqlite-wal", ".sqlite-shm", ".sqlite-journal", ".vorn-tmp", ".vorn-new"})
    if (name.ends_with(suffix)) return true;
  return false;
}

}  // namespace

std::vector<FoundFile> ScanFolder(const fs::path& dir) {
  std::vector<FoundFile> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    std::error_code ec;
    if (!entry.is_regular_file(ec) || LeftOut(name)) continue;
    Detection d;
    try {
      d = DetectKindOfFile(entry.path());
    } catch (const EInOutError&) {
      d.reason = "it cannot be read";
    }
    found.push_back({name, std::move(d)});
  }
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
}

std::string NewProjectText(const std::vector<FoundFile>& files) {
  std::string text =
      "# The DAT files of this folder and the tables they go to. `vorn import` reads them all\n"
      "# into the database, `vorn export` writes them all back; `vorn import PATH` does one.\n"
      "# An entry may also name its package (VornComponents, the default, or\n"
      "# VornDATComponents) and its table (default: the kind, KIND_dat for VornDATComponents).\n"
      "database = " +
      TomlString(kDefaultDatabase) + "\n";
  for (const FoundFile& f : files) {
    const Detection& d = f.detection;
    if (d.verdict == Detection::Verdict::kDecided) {
      text += "\n[[file]]\npath = " + TomlString(f.name) + "\nkind = " + TomlString(d.kind) + "\n";
    } else if (d.verdict == Detection::Verdict::kUndecided) {
      text += "\n# " + f.name +
              (d.numbers_only ? " holds numbers only, which reads as " : " reads as ") +
              CandidateList(d.candidates) +
              ":\n# choose its kind, then remove the \"# \" before the three lines below.\n";
      text += "# [[file]]\n# path = " + TomlString(f.name) +
              "\n# kind = " + TomlString(d.candidates.front()) + "\n";
    }
  }
  return text;
}

}  // namespace vorn::host
