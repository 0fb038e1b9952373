/*
 * Answers each message with mrOk, storing the first non-empty text that is not mere information.
 */
#include "host/quiet_messages.h"

#include <utility>

namespace vorn::host {

QuietMessages::QuietMessages() {
  previous_ =
      SetMessageHandler([this](const std::string& text, TMsgDlgType kind, TMsgDlgButtons, int) {
        if (kind != TMsgDlgType::mtInformation && warning_.empty()) warning_ = text;
        return mrOk;
      });
}

QuietMessages::~QuietMessages() {
  // Nested instances must end in reverse order, or a handler capturing a destroyed object is
  // reinstalled.
  SetMessageHandler(std::move(previous_));
}

}  // namespace vorn::host
