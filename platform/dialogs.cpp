/*
 * Passes each message to the handler the host installed, or prints it when there is none, and
 * returns the modal result.
 */
#include "platform/dialogs.h"

#include <cstdio>
#include <utility>

namespace vorn {

namespace {
// Built on first use, so it is ready even for a caller that runs during static initialization.
TMessageHandler& Handler() {
  static TMessageHandler handler;
  return handler;
}
}  // namespace

int DefaultMessageHandler(const std::string& text, TMsgDlgType kind, TMsgDlgButtons, int) {
  std::FILE* out = kind == TMsgDlgType::mtInformation ? stdout : stderr;
  std::fprintf(out, "%s\n", text.c_str());
  std::fflush(out);
  return mrOk;
}

int MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons,
               int help_context) {
  const TMessageHandler& h = Handler();
  if (h) return h(text, kind, buttons, help_context);
  return DefaultMessageHandler(text, kind, buttons, help_context);
}

TMessageHandler SetMessageHandler(TMessageHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

}  // namespace vorn
