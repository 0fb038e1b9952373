// TStringList: an ordered, zero-based list of byte-string lines; duplicates allowed, no sorting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

// Each line can carry a tag (the framework's "object" per line); the section splitter uses it for
// the line's number in the file it came from, so that errors can point back to the source.
class TStringList {
 public:
  int Count() const { return static_cast<int>(count_); }
  // Raises EListError when index is out of range.
  const std::string& operator[](int index) const {
    if (index < 0 || index >= Count()) OutOfRange(index);
    return lines_[static_cast<size_t>(index)];
  }
  const std::string& Strings(int index) const { return (*this)[index]; }
  std::intptr_t Objects(int index) const {
    if (index < 0 || index >= Count()) OutOfRange(index);
    return tags_[static_cast<size_t>(index)];
  }

  void Add(std::string_view line) { AddObject(line, 0); }
  // A list refilled for every record reuses its strings: that path stays small enough to inline.
  void AddObject(std::string_view line, std::intptr_t tag) {
    if (count_ == lines_.size()) return Append(line, tag);
    lines_[count_].assign(line);
    tags_[count_] = tag;
    ++count_;
  }
  // A short list keeps its strings for reuse (token lists are refilled for every record); a long
  // one gives its memory back.
  void Clear() {
    if (lines_.size() > kReuseLimit) {
      lines_.clear();
      tags_.clear();
    }
    count_ = 0;
  }

  // Exchanges the two lists' lines and tags without copying any.
  void Swap(TStringList& other) noexcept {
    lines_.swap(other.lines_);
    tags_.swap(other.tags_);
    std::swap(count_, other.count_);
  }

  std::vector<std::string>::const_iterator begin() const { return lines_.begin(); }
  std::vector<std::string>::const_iterator end() const {
    return lines_.begin() + static_cast<std::ptrdiff_t>(count_);
  }

 private:
  static constexpr size_t kReuseLimit = 256;
  [[noreturn]] static void OutOfRange(int index);
  void Append(std::string_view line, std::intptr_t tag);  // a line beyond the strings kept

  std::vector<std::string> lines_;
  std::vector<std::intptr_t> tags_;
  size_t count_ = 0;
};

}  // namespace vorn
