#include "host/content_hash.h"

#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/exceptions.h"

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

Hash128 HashFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EInOutError("cannot read " + path + ": " + std::strerror(errno));
  ContentHasher hasher;
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw EInOutError("cannot read " + path + ": " + std::strerror(err));
    }
    hasher.Update(buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return hasher.Digest();
}

}  // namespace vorn::host
