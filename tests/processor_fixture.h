// A processor of the first package bound to an in-memory table of its kind's default layout, with
// byte-exact import and export through scratch files, and the same cycle through the vorn command.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "tests/test_support.h"

namespace vorn::test {

template <class P>
struct ProcessorFixture {
  ProcessorFixture(const std::string& kind, std::string P::*file_name)
      : t(kind), file_name(file_name) {
    proc.DataTableName = t.table.get();
  }

  void Import(const std::string& bytes) {
    WriteFile(dir.Path("in.dat"), bytes);
    proc.*file_name = dir.Path("in.dat");
    proc.ProcessTextFile();
  }
  std::string Export() {
    proc.*file_name = dir.Path("out.dat");
    proc.ProcessDataBase();
    return ReadFile(dir.Path("out.dat"));
  }
  // Imports a body of the given record lines; returns the error as "line N: message".
  std::string ImportError(const std::vector<std::string>& body) {
    std::vector<std::string> lines{"/ h", "{"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back("}");
    try {
      Import(CrLf(lines));
    } catch (const Exception& e) {
      EXPECT_EQ(e.Path(), dir.Path("in.dat"));
      return "line " + std::to_string(e.Line()) + ": " + e.what();
    }
    return "no error";
  }

  ScratchDir dir;
  KindTable t;
  MessageLog log;
  P proc{nullptr};
  std::string P::*file_name;
};

// `vorn import KIND` of the bytes and `vorn export KIND` in a second run, on a database of its
// own in `dir`; returns what the export wrote.
inline std::string CommandLineCycle(const ScratchDir& dir, const std::string& kind,
                                    const std::string& bytes) {
  WriteFile(dir.Path("cycle.dat"), bytes);
  const RunResult imported = RunVorn({"import", kind, "cycle.dat"}, dir.Dir().string());
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  const RunResult exported = RunVorn({"export", kind, "cycle.dat"}, dir.Dir().string());
  EXPECT_EQ(exported.exit_code, 0) << exported.err;
  return ReadFile(dir.Path("cycle.dat"));
}

// The lists joined in order.
inline std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The bytes of a file under examples/.
inline std::string ExampleFile(const std::string& name) {
  return ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/" + name);
}

}  // namespace vorn::test
