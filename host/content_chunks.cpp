#include "host/content_chunks.h"

#include <algorithm>
#include <array>

namespace vorn::host {

namespace {

// One 64-bit value for each byte, fixed for good: pieces cut today must be cut alike tomorrow
// for the history to find them again.
constexpr std::array<std::uint64_t, 256> MakeGear() {
  std::array<std::uint64_t, 256> gear{};
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (std::uint64_t& g : gear) {
    // splitmix64
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    g = z ^ (z >> 31);
  }
  return gear;
}
constexpr std::array<std::uint64_t, 256> kGear = MakeGear();

// The hash shifts one place a byte, so its top bits depend on the last 64 bytes alone; a piece
// ends where the top 18 are clear, about every 256 KiB past the least length.
constexpr int kCutBits = 18;
constexpr std::size_t kWindow = 64;

}  // namespace

std::size_t ChunkCutter::Take(std::string_view bytes, bool& cut) {
  cut = false;
  std::size_t i = 0;
  // No cut comes before the least length, and the hash forgets all but its last 64 bytes: what
  // comes before those need not be hashed.
  if (length_ + kWindow < kLeast) {
    i = std::min(bytes.size(), kLeast - kWindow - length_);
    length_ += i;
  }
  for (; i < bytes.size(); ++i) {
    hash_ = (hash_ << 1) + kGear[static_cast<unsigned char>(bytes[i])];
    ++length_;
    if ((length_ >= kLeast && (hash_ >> (64 - kCutBits)) == 0) || length_ == kMost) {
      cut = true;
      hash_ = 0;
      length_ = 0;
      return i + 1;
    }
  }
  return bytes.size();
}

}  // namespace vorn::host
