#include "host/processor_messages.h"

#include <algorithm>

namespace vorn::host {

ProcessorMessages::ProcessorMessages(Notices& notices) : notices_(notices) {
  previous_ =
      SetMessageHandler([this](const std::string& text, TMsgDlgType kind, TMsgDlgButtons, int) {
        if (kind == TMsgDlgType::mtInformation) {
          if (std::find(completion_.begin(), completion_.end(), text) == completion_.end())
            completion_.push_back(text);
        } else {
          warned_ = true;
          // The processor's text as it stands, with the file (and the project's entry) it is about.
          std::string line = (file_.empty() ? "" : file_ + ": ") + text;
          if (!entry_.empty()) line += " (the entry on " + entry_ + ")";
          notices_.Warn(std::move(line));
        }
        return mrOk;
      });
}

ProcessorMessages::~ProcessorMessages() {
  SetMessageHandler(std::move(previous_));
}

}  // namespace vorn::host
