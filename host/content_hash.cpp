#include "host/content_hash.h"

#include <xxhash.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/exceptions.h"
#include "platform/os/file.h"

namespace vorn::host {

struct ContentHasher::State {
  XXH3_state_t* xxh = XXH3_createState();
  ~State() { XXH3_freeState(xxh); }
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {
  if (state_->xxh == nullptr) throw std::bad_alloc();
  XXH3_128bits_reset(state_->xxh);
}

ContentHasher::~ContentHasher() = default;

void ContentHasher::Update(const void* data, std::size_t size) {
  if (size > 0) XXH3_128bits_update(state_->xxh, data, size);
}

Hash128 ContentHasher::Digest() const {
  const XXH128_hash_t h = XXH3_128bits_digest(state_->xxh);
  return Hash128{h.high64, h.low64};
}

std::string Hash128::Bytes() const {
  std::string out(16, '\0');
  for (int i = 0; i < 8; ++i) {
    out[static_cast<size_t>(i)] = static_cast<char>(high >> (56 - 8 * i));
    out[static_cast<size_t>(8 + i)] = static_cast<char>(low >> (56 - 8 * i));
  }
  return out;
}

Hash128 Hash128::FromBytes(std::string_view bytes) {
  Hash128 h;
  if (bytes.size() != 16) return h;
  for (int i = 0; i < 8; ++i) {
    h.high = (h.high << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    h.low = (h.low << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(8 + i)]);
  }
  return h;
}

void LinesHasher::Update(const char* p, std::size_t n) {
  if (n == 0) return;
  any_ = true;
  if (pending_cr_) {
    pending_cr_ = false;
    if (p[0] != '\n') hasher_.Update("\r", 1);
  }
  while (n > 0) {
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', n));
    if (cr == nullptr) {
      hasher_.Update(p, n);
      last_ = p[n - 1];
      return;
    }
    const std::size_t k = static_cast<std::size_t>(cr - p);
    hasher_.Update(p, k);
    if (k > 0) last_ = p[k - 1];
    if (k + 1 == n) {
      pending_cr_ = true;
      return;
    }
    // A CR before an LF belongs to the line end; any other is a byte of the line.
    if (p[k + 1] != '\n') {
      hasher_.Update("\r", 1);
      last_ = '\r';
    }
    p += k + 1;
    n -= k + 1;
  }
}

Hash128 LinesHasher::Digest() {
  // A CR as the last byte ends the last line; a last line without a line end still is one.
  if (pending_cr_ || (any_ && last_ != '\n')) hasher_.Update("\n", 1);
  pending_cr_ = false;
  last_ = '\n';
  return hasher_.Digest();
}

namespace {

// Reads the whole file at `path` in pieces, handing each to `take`.
template <typename Take>
void ReadWhole(const std::string& path, Take take) {
  os::File file;
  try {
    file = os::File::Open(path, os::File::Access::kRead);
  } catch (const os::EOsError& e) {
    throw EInOutError("cannot read " + path + ": " + e.Reason());
  }
  // A piece that stays in the cache while it is hashed, left uninitialised: it is read into.
  const size_t size = os::PieceSize(file, 256 << 10);
  const std::unique_ptr<char[]> buf = std::make_unique_for_overwrite<char[]>(size);
  for (;;) {
    size_t n = 0;
    try {
      n = file.Read(buf.get(), size);
    } catch (const os::EOsError& e) {
      throw EInOutError("cannot read " + path + ": " + e.Reason());
    }
    if (n == 0) break;
    take(buf.get(), n);
  }
}

}  // namespace

Hash128 HashFile(const std::string& path) {
  ContentHasher hasher;
  ReadWhole(path, [&](const char* data, std::size_t n) { hasher.Update(data, n); });
  return hasher.Digest();
}

FileHashes HashFileAndLines(const std::string& path) {
  ContentHasher bytes;
  LinesHasher lines;
  ReadWhole(path, [&](const char* data, std::size_t n) {
    bytes.Update(data, n);
    lines.Update(data, n);
  });
  return {bytes.Digest(), lines.Digest()};
}

}  // namespace vorn::host
