// The two commands every processor offers, with their checks and messages. The processor passes
// its own operations in, so that each command runs exactly the steps its class defines.
#pragma once

#include <string>

#include "core/accessors.h"
#include "core/messages.h"
#include "core/sections.h"
#include "platform/dialogs.h"
#include "platform/sysutils.h"

namespace vorn::core {

// Holds the section lists as they were and gives them back unless Keep is called: a failed import
// leaves header, body and trailer matching the table it left. Swaps, so a list of any length
// costs nothing to hold.
class SectionsBackup {
 public:
  explicit SectionsBackup(Sections sections) : s_(sections) { SwapAll(); }
  ~SectionsBackup() {
    if (!kept_) SwapAll();
  }
  SectionsBackup(const SectionsBackup&) = delete;
  SectionsBackup& operator=(const SectionsBackup&) = delete;
  void Keep() { kept_ = true; }

 private:
  void SwapAll() noexcept {
    s_.FirstText.Swap(first_);
    s_.DataText.Swap(data_);
    s_.SecondText.Swap(second_);
  }
  Sections s_;
  TStringList first_, data_, second_;
  bool kept_ = false;
};

// Import: refuse an empty or missing file with the class's warning, else load the sections, run
// the import driver, close the table and report completion. A failure after the checks restores
// the section lists to what they held before.
template <class Load, class Import>
void ProcessTextFile(const std::string& file_name, const char* warning, TDataSet* table, Load load,
                     Import import, Sections sections) {
  if (file_name.empty() || !FileExists(file_name)) {
    MessageDlg(warning, TMsgDlgType::mtWarning, mbOK, 0);
    return;
  }
  SectionsBackup backup(sections);
  load();
  import();
  backup.Keep();
  Bound(table).Close();
  MessageDlg(kImportDone, TMsgDlgType::mtInformation, mbOK, 0);
}

// Export: refuse an empty file name, else rebuild the body from the table, write the file, close
// the table and report completion. The file need not exist.
template <class Export, class Save>
void ProcessDataBase(const std::string& file_name, TDataSet* table, Export export_body, Save save) {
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
