/*
 * Stores the list's lines back to back in growing blocks, with very long ones kept in shared
 * buffers instead. Each add pushes one place and one tag, so the two vectors stay in step by
 * index. Places point into the blocks or buffers, which must therefore outlive them.
 */
#include "platform/string_list.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace vorn {

namespace {

// Blocks grow from small (a token list) to a size past which doubling saves nothing.
constexpr size_t kFirstBlock = 1024;
constexpr size_t kLargestBlock = 1 << 20;

}  // namespace

TStringList::TStringList(const TStringList& other) {
  for (int i = 0; i < other.Count(); ++i) AddObject(other[i], other.Objects(i));
}

TStringList& TStringList::operator=(const TStringList& other) {
  if (this == &other) return *this;
  TStringList copy(other);
  Swap(copy);
  return *this;
}

void TStringList::OutOfRange(int index) {
  throw EListError(index);
}

void TStringList::NewBlock(size_t at_least) {
  const size_t last = blocks_.empty() ? 0 : blocks_.back().size;
  // Doubles the last block within the limits, but a longer line gets its full size: after a
  // 1024-byte block, a 5000-byte line gets 5000, not 2048. Room left in the old block goes unused.
  const size_t size = std::max(at_least, std::clamp(last * 2, kFirstBlock, kLargestBlock));
  blocks_.push_back({std::make_unique<char[]>(size), size});
  next_ = blocks_.back().bytes.get();
  room_ = size;
}

void TStringList::AddTaking(std::string&& line, std::intptr_t tag) {
  if (line.size() < kTakenLine) return AddObject(std::string_view(line), tag);
  // A string this long keeps its bytes where they are when it moves.
  taken_.push_back(ShareLongText(std::move(line)));
  // A moved-from string has unspecified contents, so it is emptied explicitly.
  line.clear();
  lines_.push_back({taken_.back()->data(), taken_.back()->size()});
  tags_.push_back(tag);
}

bool TStringList::AddShared(std::string_view line, std::intptr_t tag) {
  LongText shared = LongTextOf(line);
  if (!shared) return false;
  taken_.push_back(std::move(shared.owner));
  lines_.push_back({line.data(), line.size()});
  tags_.push_back(tag);
  return true;
}

void TStringList::Clear() {
  lines_.clear();
  tags_.clear();
  std::vector<std::shared_ptr<const std::string>>().swap(taken_);
  if (lines_.capacity() > kReuseLimit || blocks_.size() > 1) {
    std::vector<Block>().swap(blocks_);
    std::vector<Place>().swap(lines_);
    std::vector<std::intptr_t>().swap(tags_);
    next_ = nullptr;
    room_ = 0;
    return;
  }
  // The sole block is rewound, so new lines overwrite the bytes earlier views point to.
  if (!blocks_.empty()) {
    next_ = blocks_.front().bytes.get();
    room_ = blocks_.front().size;
  }
}

}  // namespace vorn
