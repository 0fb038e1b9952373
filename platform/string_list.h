// TStringList: an ordered, zero-based list of byte-string lines; duplicates allowed, no sorting.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/long_text.h"

namespace vorn {

// Each line can carry a tag (the framework's "object" per line); the section splitter uses it for
// the line's number in the file it came from, so that errors can point back to the source.
//
// The lines live one after the other in blocks of memory, with their places and tags beside: a
// list of a million lines costs the bytes of the lines and 24 more per line, not a string object
// and a heap block each, and it grows a block at a time, never copying what it holds. A line read
// is a view into its block, valid until the list is cleared (adding lines moves none).
class TStringList {
 public:
  TStringList() = default;
  TStringList(const TStringList& other);
  TStringList& operator=(const TStringList& other);
  TStringList(TStringList&& other) noexcept { Swap(other); }
  TStringList& operator=(TStringList&& other) noexcept {
    Swap(other);
    return *this;
  }

  int Count() const { return static_cast<int>(lines_.size()); }
  // Raises EListError when index is out of range.
  std::string_view operator[](int index) const {
    if (index < 0 || index >= Count()) OutOfRange(index);
    return Line(static_cast<size_t>(index));
  }
  std::string_view Strings(int index) const { return (*this)[index]; }
  std::intptr_t Objects(int index) const {
    if (index < 0 || index >= Count()) OutOfRange(index);
    return tags_[static_cast<size_t>(index)];
  }

  void Add(std::string_view line) { AddObject(line, 0); }
  void AddObject(std::string_view line, std::intptr_t tag) {
    if (line.size() >= kTakenLine && AddShared(line, tag)) return;
    if (line.size() > room_) NewBlock(line.size());
    char* at = next_;
    if (!line.empty()) std::memcpy(at, line.data(), line.size());
    next_ += line.size();
    room_ -= line.size();
    lines_.push_back({at, line.size()});
    tags_.push_back(tag);
  }
  // The same for a line the caller gives up: a very long one becomes a block of its own without
  // being copied (and `line` is left empty), which a very long line added from it (a token that
  // is most of it, a copy of the list) shares; any other is copied as above.
  void AddTaking(std::string&& line, std::intptr_t tag = 0);
  // A short list keeps its first block for reuse (token lists are refilled for every record); a
  // long one gives its memory back.
  void Clear();

  // Exchanges the two lists' lines and tags without copying any.
  void Swap(TStringList& other) noexcept {
    blocks_.swap(other.blocks_);
    lines_.swap(other.lines_);
    tags_.swap(other.tags_);
    taken_.swap(other.taken_);
    std::swap(next_, other.next_);
    std::swap(room_, other.room_);
  }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    const_iterator(const TStringList* list, size_t at) : list_(list), at_(at) {}
    std::string_view operator*() const { return list_->Line(at_); }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }
    bool operator!=(const const_iterator& o) const { return at_ != o.at_; }

   private:
    const TStringList* list_;
    size_t at_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, lines_.size()}; }

 private:
  struct Place {
    const char* data;
    size_t size;
  };
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t size;
  };
  static constexpr size_t kReuseLimit = 256;
  // From this length on a line given up is kept as it came: copying it would hold it twice.
  static constexpr size_t kTakenLine = kLongTextBytes;
  [[noreturn]] static void OutOfRange(int index);
  std::string_view Line(size_t i) const { return {lines_[i].data, lines_[i].size}; }
  void NewBlock(size_t at_least);
  // Keeps a very long line that lies in a shared buffer as a share of it; false where it does not.
  bool AddShared(std::string_view line, std::intptr_t tag);

  std::vector<Block> blocks_;
  std::vector<std::shared_ptr<const std::string>> taken_;  // the buffers of the long lines
  std::vector<Place> lines_;
  std::vector<std::intptr_t> tags_;
  char* next_ = nullptr;
  size_t room_ = 0;
};

}  // namespace vorn
