// TStringList: an ordered, zero-based list of byte-string lines; duplicates allowed, no sorting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// Each line can carry a tag (the framework's "object" per line); the section splitter uses it for
// the line's number in the file it came from, so that errors can point back to the source.
class TStringList {
 public:
  int Count() const { return static_cast<int>(lines_.size()); }
  // Raises EListError when index is out of range.
  const std::string& operator[](int index) const;
  const std::string& Strings(int index) const { return (*this)[index]; }
  std::intptr_t Objects(int index) const;

  void Add(std::string_view line) { AddObject(line, 0); }
  void AddObject(std::string_view line, std::intptr_t tag) {
    lines_.emplace_back(line);
    tags_.push_back(tag);
  }
  void Clear() {
    lines_.clear();
    tags_.clear();
  }

  std::vector<std::string>::const_iterator begin() const { return lines_.begin(); }
  std::vector<std::string>::const_iterator end() const { return lines_.end(); }

 private:
  void Check(int index) const;

  std::vector<std::string> lines_;
  std::vector<std::intptr_t> tags_;
};

}  // namespace vorn
