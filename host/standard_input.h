// An import of "-": standard input copied into a file, which the import reads as any other (it
// reads its file more than once: the kind, the records, the proof), and messages that name it.
#pragma once

#include <string>

namespace vorn::host {

// All of standard input in a file of its own, in a folder of its own under the system's temporary
// folder; both go when the object does, or should the process be interrupted. Not copyable.
class SpooledInput {
 public:
  SpooledInput();
  ~SpooledInput();
  SpooledInput(const SpooledInput&) = delete;
  SpooledInput& operator=(const SpooledInput&) = delete;

  const std::string& Path() const { return path_; }

 private:
  void Remove() noexcept;
  std::string dir_, path_;
};

// `text` with the copy's path (`spooled`) named "standard input", and "-" where the text
// suggests a command (the path followed by a backquote, a double quote or an option).
std::string NameStandardInput(std::string text, const std::string& spooled);

}  // namespace vorn::host
