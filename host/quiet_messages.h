// While a processor runs for the host's own purposes (reading a text back to prove it), what it
// shows is no message for the user: the completion text is dropped, a warning kept for the host.
#pragma once

#include <string>

#include "platform/dialogs.h"

namespace vorn::host {

// Installs its handler for its lifetime and puts the previous one back. Not copyable.
class QuietMessages {
 public:
  QuietMessages();
  ~QuietMessages();
  QuietMessages(const QuietMessages&) = delete;
  QuietMessages& operator=(const QuietMessages&) = delete;

  // The first warning shown, or empty.
  const std::string& Warning() const { return warning_; }

 private:
  TMessageHandler previous_;
  std::string warning_;
};

}  // namespace vorn::host
