// A 128-bit content hash (XXH3): fast enough to run over a whole DAT file or table, and stable
// across runs and machines, so that a hash kept in the database can be compared later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vorn::host {

struct Hash128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  bool operator==(const Hash128&) const = default;
  // 16 bytes, high half first (big-endian), as the database keeps it.
  std::string Bytes() const;
  static Hash128 FromBytes(std::string_view bytes);  // all zero unless exactly 16 bytes
};

// Feeds bytes in any number of pieces; the digest depends on the bytes alone, not on how they were
// cut. Owns its state; not copyable.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void Update(const void* data, std::size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  Hash128 Digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The hash of a text's lines as an import reads them: a CR right before an LF, or as the last
// byte, belongs to the line end, and every line ends in one LF, the last one too. Two files that
// differ only in their line ends (CR LF or LF, a final line end or none) have the same lines hash.
// Fed in pieces like ContentHasher.
class LinesHasher {
 public:
  void Update(const char* data, std::size_t size);
  Hash128 Digest();

 private:
  ContentHasher hasher_;
  bool pending_cr_ = false;  // the last piece ended in a CR: whether it ends a line is not known
  bool any_ = false;
  char last_ = '\n';
};

// The hash of a whole file's bytes; raises EInOutError naming the path when it cannot be read.
Hash128 HashFile(const std::string& path);

struct FileHashes {
  Hash128 bytes;
  Hash128 lines;  // see LinesHasher
};
// Both hashes of a file, in one read.
FileHashes HashFileAndLines(const std::string& path);

}  // namespace vorn::host
