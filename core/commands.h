// The two commands every processor offers, with their checks and messages. The processor passes
// its own operations in, so that each command runs exactly the steps its class defines.
#pragma once

#include <string>

#include "core/accessors.h"
#include "core/messages.h"
#include "platform/dialogs.h"
#include "platform/sysutils.h"

namespace vorn::core {

// Import: refuse an empty or missing file with the class's warning, else load the sections, run
// the import driver, close the table and report completion.
template <class Load, class Import>
void ProcessTextFile(const std::string& file_name, const char* warning, TTable* table, Load load,
                     Import import) {
  if (file_name.empty() || !FileExists(file_name)) {
    MessageDlg(warning, TMsgDlgType::mtWarning, mbOK, 0);
    return;
  }
  load();
  import();
  Bound(table).Close();
  MessageDlg(kImportDone, TMsgDlgType::mtInformation, mbOK, 0);
}

// Export: refuse an empty file name, else rebuild the body from the table, write the file, close
// the table and report completion. The file need not exist.
template <class Export, class Save>
void ProcessDataBase(const std::string& file_name, TTable* table, Export export_body, Save save) {
  if (file_name.empty()) {
    MessageDlg(kExportWarning, TMsgDlgType::mtWarning, mbOK, 0);
    return;
  }
  export_body();
  save();
  Bound(table).Close();
  MessageDlg(kExportDone, TMsgDlgType::mtInformation, mbOK, 0);
}

}  // namespace vorn::core
