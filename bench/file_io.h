// Whole-file reading and a buffered writer, so that the benchmark programs
// spend their time on the work being measured rather than on small writes.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn_bench {

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

inline FilePtr open_file(const std::string& path, const char* mode) {
  FilePtr f(std::fopen(path.c_str(), mode));
  if (!f) throw std::runtime_error("cannot open " + path);
  return f;
}

inline std::string read_file(const std::string& path) {
  FilePtr f = open_file(path, "rb");
  std::string data;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) throw std::runtime_error("cannot seek " + path);
  long size = std::ftell(f.get());
  if (size < 0) throw std::runtime_error("cannot size " + path);
  std::rewind(f.get());
  data.resize(static_cast<std::size_t>(size));
  if (size > 0 && std::fread(data.data(), 1, data.size(), f.get()) != data.size()) {
    throw std::runtime_error("cannot read " + path);
  }
  return data;
}

// Collects output in memory and hands it to the file in large blocks.
class BufferedWriter {
 public:
  explicit BufferedWriter(const std::string& path) : path_(path), file_(open_file(path, "wb")) {
    buffer_.reserve(kBlock + 4096);
  }
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  std::string& buffer() { return buffer_; }
  void append(std::string_view text) { buffer_.append(text); }
  void maybe_flush() {
    if (buffer_.size() >= kBlock) flush();
  }
  void flush() {
    if (!buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_.get()) != buffer_.size()) {
      throw std::runtime_error("cannot write " + path_);
    }
    buffer_.clear();
  }
  // Flushes and closes; a failure here is reported, unlike in the destructor.
  void close() {
    flush();
    if (std::fclose(file_.release()) != 0) throw std::runtime_error("cannot close " + path_);
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  std::string path_;
  FilePtr file_;
  std::string buffer_;
};

}  // namespace vorn_bench
