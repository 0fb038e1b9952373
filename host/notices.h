// What a command says beside its result: warnings (what went on anyway: a --force, a processor's
// warning, a comment line the format drops) and notes (hints). The host composes their texts;
// a front end shows them with their level.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorn::host {

enum class NoticeLevel : std::uint8_t { kWarning, kNote };

struct Notice {
  NoticeLevel level = NoticeLevel::kWarning;
  std::string text;
};

// Collects a command's notices in order and passes each on as it is given (`on_notice`, when set),
// so that a front end can show them while the command runs, and still has them when an error ends
// the command early.
class Notices {
 public:
  explicit Notices(std::function<void(const Notice&)> on_notice = {})
      : on_notice_(std::move(on_notice)) {}
  void Warn(std::string text) { Add({NoticeLevel::kWarning, std::move(text)}); }
  void Note(std::string text) { Add({NoticeLevel::kNote, std::move(text)}); }
  void Add(Notice notice) {
    if (on_notice_) on_notice_(notice);
    all_.push_back(std::move(notice));
  }
  const std::vector<Notice>& All() const { return all_; }

 private:
  std::function<void(const Notice&)> on_notice_;
  std::vector<Notice> all_;
};

}  // namespace vorn::host
