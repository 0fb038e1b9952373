// The README's first session, run as it is written: its commands, taken from the README itself, in
// a copy of the examples, each with the output the README shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using vorn::test::ReadFile;
using vorn::test::ScratchDir;
using vorn::test::WriteFile;

struct Step {
  std::string command;
  std::string shown;  // the lines the README shows under it
};

// The commands of a README section ("$ " lines of its code blocks) with the code lines that follow
// each.
std::vector<Step> StepsOf(const std::string& readme, const std::string& section) {
  std::vector<Step> steps;
  std::istringstream in(readme);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("## ")) {
      inside = line == "## " + section;
      continue;
    }
    if (!inside) continue;
    if (!line.starts_with("    ")) {
      if (!line.empty()) steps.emplace_back();  // prose ends a command's output
      continue;
    }
    const std::string code = line.substr(4);
    if (code.starts_with("$ ")) {
      steps.push_back({code.substr(2), ""});
    } else if (!steps.empty() && !steps.back().command.empty()) {
      steps.back().shown += code + "\n";
    }
  }
  std::erase_if(steps, [](const Step& s) { return s.command.empty(); });
  return steps;
}

// Runs the commands in one shell in `dir`, the built vorn first on PATH; what each printed (both
// streams) and its exit status.
std::vector<std::pair<std::string, int>> RunSteps(const std::vector<Step>& steps,
                                                  const std::string& dir) {
  constexpr const char* kMark = "@@vorn-readme-step@@";
  std::string script;
  for (const Step& s : steps) script += s.command + "\necho \"" + kMark + " $?\"\n";
  WriteFile(dir + "/walkthrough.sh", script);
  const std::string bin = fs::path(VORN_BIN).parent_path().string();
  const std::string command = "cd '" + dir + "' && PATH='" + bin +
                              "':\"$PATH\" NO_COLOR=1 sh walkthrough.sh 2>&1 </dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  std::vector<std::pair<std::string, int>> results;
  std::istringstream lines(out);
  std::string chunk;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(kMark)) {
      results.emplace_back(chunk, std::stoi(line.substr(std::string(kMark).size() + 1)));
      chunk.clear();
    } else {
      chunk += line + "\n";
    }
  }
  return results;
}

TEST(Readme, TheFirstSessionPrintsWhatItShows) {
  VORN_POSIX_ONLY("a POSIX shell (sh, cp -r) to run the README's session in");
  const std::string readme = ReadFile(std::string(VORN_SOURCE_DIR) + "/README.md");
  const std::vector<Step> steps = StepsOf(readme, "A first session");
  // A copy of the examples, then init, import, an edit, diff and export.
  ASSERT_EQ(steps.size(), 6u) << readme;
  EXPECT_EQ(steps[0].command, "cp -r examples mymod && cd mymod");
  EXPECT_TRUE(steps[3].command.starts_with("sqlite3 vorn.sqlite \"UPDATE unit"))
      << steps[3].command;

  ScratchDir dir;
  fs::copy(std::string(VORN_SOURCE_DIR) + "/examples", dir.Path("examples"),
           fs::copy_options::recursive);
  const auto results = RunSteps(steps, dir.Dir().string());
  ASSERT_EQ(results.size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].command);
    // A diff that finds a difference answers "no".
    const bool answers = steps[i].command.starts_with("vorn diff");
    EXPECT_EQ(results[i].second, answers ? 1 : 0) << results[i].first;
    EXPECT_EQ(results[i].first, steps[i].shown);
  }
  // The edit reached the file: the export wrote the new armour where the old one stood.
  const std::string unit = ReadFile(dir.Path("mymod/UNIT.DAT"));
  EXPECT_NE(unit, ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/UNIT.DAT"));
}

}  // namespace
