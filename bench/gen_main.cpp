// vorn_bench_gen: makes benchmark input, a DAT file and the CSV of the table
// an import of it must yield. With --schema it prints the default layout.
#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "dat_generator.h"
#include "dat_layouts.h"

namespace {

// The list of kinds comes from the layouts themselves, so it matches what find_layout accepts.
void usage() {
  std::fprintf(stderr,
               "usage: vorn_bench_gen KIND RECORDS SEED OUT.DAT OUT.CSV\n"
               "       vorn_bench_gen --schema KIND [TABLE]\n"
               "kinds: %s\n",
               vorn_bench::known_kinds().c_str());
}

// True only when the whole text is a number that fits T. 12x, an empty text and an overflow fail,
// and so does -1 for the unsigned types used here.
template <typename T>
bool parse_number(std::string_view text, T& out) {
  auto result = std::from_chars(text.data(), text.data() + text.size(), out);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 3 && argc <= 4 && std::string_view(argv[1]) == "--schema") {
      const vorn_bench::KindLayout* layout = vorn_bench::find_layout(argv[2]);
      if (layout == nullptr) {
        usage();
        return 2;
      }
      // Without TABLE the kind's name serves as the table name.
      std::printf("%s\n",
                  vorn_bench::create_table_sql(*layout, argc == 4 ? argv[3] : argv[2]).c_str());
      return 0;
    }
    if (argc != 6) {
      usage();
      return 2;
    }
    const vorn_bench::KindLayout* layout = vorn_bench::find_layout(argv[1]);
    std::size_t records = 0;
    std::uint64_t seed = 0;
    // The arguments are checked before the writers are made, since opening truncates both output
    // files.
    if (layout == nullptr || !parse_number(argv[2], records) || !parse_number(argv[3], seed)) {
      usage();
      return 2;
    }
    vorn_bench::BufferedWriter dat(argv[4]);
    vorn_bench::BufferedWriter csv(argv[5]);
    // generate closes both files itself, so a late write error still reaches the handler below and
    // gives status 1.
    vorn_bench::generate(*layout, records, seed, dat, csv);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn_bench_gen: %s\n", e.what());
    return 1;
  }
}
