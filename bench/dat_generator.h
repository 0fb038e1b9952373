// Writes a DAT file of n random records of one kind, byte for byte as the
// export writes it, and a CSV of exactly the values an import of that file
// leaves in the default table. The same seed gives the same two files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dat_layouts.h"
#include "file_io.h"

namespace vorn_bench {

void generate(const KindLayout& layout, std::size_t records, std::uint64_t seed,
              BufferedWriter& dat, BufferedWriter& csv);

}  // namespace vorn_bench
