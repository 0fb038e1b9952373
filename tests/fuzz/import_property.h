// What every import must keep, whatever bytes it is given: it either succeeds, or fails with one
// of the framework's exceptions carrying a message and leaves the table exactly as it was. A file
// that imports must survive its own round trip: export (E1), import E1, export again (E2), and E2
// equals E1 byte for byte. The fuzzers and the replay test share this one check.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/string_list.h"

namespace vorn::fuzz {

// A kind under test. The id names its fuzzer (fuzz_import_ID), its seed corpus
// (tests/fuzz/corpus/ID) and its folder of past findings (tests/fuzz_regressions/ID). A kind of
// the second package (ID ending in _dat) reads the same text as its namesake and shares its seeds.
struct FuzzKind {
  std::string id;
  std::string package;
  std::string kind;     // as the command line names it
  std::string example;  // the kind's sample file in examples/
  // When set and false for the first export and the trailer it carries, the kind's own rules
  // keep that file from reading back unchanged, and the round trip is not compared.
  bool (*reads_back)(std::string_view exported, const TStringList& trailer) = nullptr;
};

std::span<const FuzzKind> FuzzKinds();
// The folder name of the kind's seeds under tests/fuzz/corpus.
std::string SeedFolder(const FuzzKind& kind);
// nullptr for an unknown id.
const FuzzKind* FindFuzzKind(std::string_view id);

// Imports `bytes` as a DAT file of the kind into a freshly seeded in-memory table with the kind's
// default layout, then runs the round trip when the import succeeded. Returns a description of
// what broke the property, or nothing when it held. Not thread-safe (the processors are not).
std::optional<std::string> CheckImport(const FuzzKind& kind, std::string_view bytes);

}  // namespace vorn::fuzz
