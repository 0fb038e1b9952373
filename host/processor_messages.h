// What the processors show while a command runs, taken as the command's own: a warning becomes a
// notice at once, naming the DAT file (and the project's entry) it is about, as the processor's
// own text does not; each completion text is kept once, however many files the command did, for a
// front end to show once the command's changes are committed.
#pragma once

#include <string>
#include <vector>

#include "host/notices.h"
#include "platform/dialogs.h"

namespace vorn::host {

// Installs its handler for its lifetime and puts the previous one back. `notices` must outlive
// it. Not copyable.
class ProcessorMessages {
 public:
  explicit ProcessorMessages(Notices& notices);
  ~ProcessorMessages();
  ProcessorMessages(const ProcessorMessages&) = delete;
  ProcessorMessages& operator=(const ProcessorMessages&) = delete;

  // Whether a processor warned: it refused to go on.
  bool Warned() const { return warned_; }
  // The file the next warnings are about (empty: none) and the project entry that names it (empty:
  // none).
  void SetFile(const std::string& file, const std::string& entry = "") {
    file_ = file;
    entry_ = entry;
  }
  // The completion texts, each once, in the order first shown.
  const std::vector<std::string>& Completion() const { return completion_; }

 private:
  Notices& notices_;
  std::string file_;
  std::string entry_;
  TMessageHandler previous_;
  std::vector<std::string> completion_;
  bool warned_ = false;
};

}  // namespace vorn::host
