// Where the history cuts a file into pieces: at places its content chooses (a rolling hash over
// the last 64 bytes), not at fixed offsets, so that an edit changes only the pieces around it even
// where it makes the file longer or shorter. The pieces of two versions of a file are then mostly
// the same, and the history keeps each once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn::host {

class ChunkCutter {
 public:
  // No piece is shorter, save the last; none is longer.
  static constexpr std::size_t kLeast = 64 << 10;
  static constexpr std::size_t kMost = 1 << 20;

  // How many of `bytes`, the next of the content, the current piece takes: up to and including
  // the place it ends (then `cut` is set and the next piece starts after it), or all of them.
  std::size_t Take(std::string_view bytes, bool& cut);

 private:
  std::uint64_t hash_ = 0;
  std::size_t length_ = 0;  // of the current piece so far
};

}  // namespace vorn::host
