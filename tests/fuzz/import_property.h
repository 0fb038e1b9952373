// What every import must keep, whatever bytes it is given: it either succeeds, or fails with one
// of the framework's exceptions carrying a message and leaves the table exactly as it was. A file
// that imports is either refused by the host's import proof (the command then rolls the import
// back) or must survive its own round trip: export it with the header the host keeps (E1), import
// E1 to the very records the file gave, export again (E2), and E2 equals E1 byte for byte. The
// fuzzers and the replay test share this one check.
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
