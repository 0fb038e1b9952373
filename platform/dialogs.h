// MessageDlg: the modal message box of the framework. There is no screen here: the host installs a
// handler that decides how a message reaches the user; the default handler prints it.
#pragma once

#include <functional>
#include <string>

namespace vorn {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Button set, as bit flags.
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
};
using TMsgDlgButtons = unsigned;

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;

using TMessageHandler =
    std::function<int(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons, int help)>;

// Shows the message through the installed handler and returns its result.
int MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons, int help_context);

// Installs a handler (an empty one restores the default) and returns the previous one.
TMessageHandler SetMessageHandler(TMessageHandler handler);

// The default: information to stdout, every other kind to stderr, one line each; returns mrOk.
int DefaultMessageHandler(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                          int help_context);

}  // namespace vorn
