// vorn init: vorn.toml for the DAT files of a folder.
#include <filesystem>

#include "host/commands.h"
#include "host/errors.h"
#include "host/file_options.h"
#include "host/project_init.h"
#include "platform/os/error.h"
#include "platform/os/file.h"
#include "platform/os/path.h"

namespace vorn::host {

namespace fs = std::filesystem;

namespace {

// Why a file cannot be created in the folder of `file`: the folder when rights or the medium
// keep it from being written, else the system's reason.
std::string FolderReason(const fs::path& file, bool not_writable, const std::string& reason) {
  if (!not_writable) return reason;
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  return "its folder '" + Shown(fs::absolute(folder)) + "' is not writable (" + reason + ")";
}

bool NotWritable(const os::EOsError& e) {
  return e.Code() == os::Errc::kAccessDenied || e.Code() == os::Errc::kReadOnlyMedia;
}

std::string FolderReason(const fs::path& file, const os::EOsError& e) {
  return FolderReason(file, NotWritable(e), e.Reason());
}

// Writes the project file: with `replace`, over an existing one (through a file beside it that
// is renamed over it once complete), else only if it still does not exist, so that a file that
// appeared meanwhile is kept.
void WriteProjectFile(const fs::path& target, const std::string& text, bool replace) {
  os::File file;
  try {
    file = replace ? os::File::CreateBeside(os::Utf8Path(target), "tmp")
                   : os::File::CreateNew(os::Utf8Path(target));
  } catch (const os::EOsError& e) {
    throw EInOutError("cannot write " + Shown(target) + ": " + FolderReason(target, e));
  }
  const std::string path = file.Path();
  try {
    file.Write(text);
    file.Close();
  } catch (const EInOutError&) {
    file.CloseQuietly();
    os::RemoveFile(path);
    throw EInOutError("cannot write " + Shown(path));
  }
  if (!replace) return;
  try {
    os::RenameFile(path, os::Utf8Path(target));
  } catch (const os::EOsError& e) {
    os::RemoveFile(path);
    throw EInOutError("cannot replace " + Shown(target) + ": " + e.Reason());
  }
}

}  // namespace

InitResult Init(const InitRequest& request) {
  const fs::path dir = request.dir.empty() ? fs::path(".") : os::FsPath(request.dir);
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    throw HostError(ErrorClass::kUsage, "'" + os::Utf8Path(dir) + "' is not a folder");
  const fs::path target = dir / kProjectFileName;
  InitResult out;
  out.written = Shown(fs::absolute(target));
  if (fs::exists(target, ec) && !request.force)
    throw HostError(ErrorClass::kRefused,
                    out.written +
                        " already exists; vorn init leaves it as it is (--force writes a new one "
                        "over it)",
                    {}, out.written);
  // A folder vorn.toml cannot go into is said before the files are.
  try {
    os::RequireWritableFolder(os::Utf8Path(dir));
  } catch (const os::EOsError& e) {
    throw HostError(ErrorClass::kFailed,
                    "cannot write " + out.written + ": " + FolderReason(target, e) +
                        "; vorn init writes vorn.toml into the folder it looks at" +
                        (NotWritable(e) ? std::string(": ") + kUnwritableFolderHint : ""),
                    {}, out.written);
  }
  out.files = ScanFolder(dir);
  for (const FoundFile& f : out.files) {
    if (!f.left_out.empty()) {
      ++out.left_out;
      if (request.feedback.found) request.feedback.found(f);
      continue;
    }
    switch (f.detection.verdict) {
      case Detection::Verdict::kDecided:
        ++out.listed;
        break;
      case Detection::Verdict::kUndecided:
        ++out.listed;
        ++out.unfinished;
        break;
      case Detection::Verdict::kUnknown:
      case Detection::Verdict::kNoBody:
        ++out.left_out;
        break;
    }
    if (Listed(f) && f.depth > 0) ++out.below;
    if (request.feedback.found) request.feedback.found(f);
  }
  if (out.listed == 0)
    throw HostError(ErrorClass::kRefused, "no DAT file in " + Shown(fs::absolute(dir)) + "; no " +
                                              std::string(kProjectFileName) + " written");
  WriteProjectFile(target, NewProjectText(out.files), request.force);
  return out;
}

}  // namespace vorn::host
