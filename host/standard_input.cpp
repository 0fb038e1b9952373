/*
 * Copies standard input into a temporary file that lives as long as its SpooledInput object, and
 * takes that file's path out of messages shown to the user. The constructor makes a folder,
 * registers it for removal on an interrupt and then fills the file; Remove undoes all of this.
 */
#include "host/standard_input.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "platform/exceptions.h"
#include "platform/interrupt_cleanup.h"
#include "platform/os/path.h"
#include "platform/os/process.h"

namespace vorn::host {

namespace fs = std::filesystem;

SpooledInput::SpooledInput() {
  for (int n = 0; dir_.empty(); ++n) {
    std::error_code ec;
    const fs::path dir =
        fs::temp_directory_path(ec) /
        ("vorn-input-" + std::to_string(os::ProcessId()) + "-" + std::to_string(n));
    // A false result without an error means the folder exists already, so the next number is
    // tried: after "-0" comes "-1".
    if (!ec && fs::create_directory(dir, ec)) {
      dir_ = os::Utf8Path(dir);
    } else if (ec || n > 100) {
      throw EInOutError("cannot keep standard input for the import: " +
                        (ec ? ec.message() : std::string("no folder of its own could be made")));
    }
  }
  RemoveOnInterrupt(dir_);
  path_ = dir_ + "/input.dat";
  RemoveOnInterrupt(path_);
  std::ofstream out(os::FsPath(path_), std::ios::binary);
  char buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
    out.write(buffer, static_cast<std::streamsize>(n));
  // Closing flushes the last bytes, so a failed write shows in the check below; fread returns 0 on
  // an error as well as at the end, hence ferror.
  out.close();
  if (std::ferror(stdin) || !out) {
    // The destructor does not run when a constructor throws.
    Remove();
    throw EInOutError("cannot read standard input for the import");
  }
}

SpooledInput::~SpooledInput() {
  Remove();
}

void SpooledInput::Remove() noexcept {
  if (dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(os::FsPath(dir_), ec);
  // Forgotten only after the removal, so an interrupt during it still finds both paths registered.
  ForgetOnInterrupt(path_);
  ForgetOnInterrupt(dir_);
  dir_.clear();
}

std::string NameStandardInput(std::string text, const std::string& spooled) {
  // An empty search text would match at once every time, and the loop would not end.
  if (spooled.empty()) return text;
  for (size_t at; (at = text.find(spooled)) != std::string::npos;) {
    // This view points into the text, so it must be used before replace changes it. A path
    // followed by a backquote becomes "-".
    const std::string_view after = std::string_view(text).substr(at + spooled.size());
    const bool in_command =
        after.starts_with("`") || after.starts_with("\"") || after.starts_with(" --");
    text.replace(at, spooled.size(), in_command ? "-" : "standard input");
  }
  return text;
}

}  // namespace vorn::host
