#include "host/export_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/errors.h"
#include "platform/text_file.h"

namespace vorn::host {

namespace {

std::string Normalised(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return path;
  std::filesystem::path n = std::filesystem::weakly_canonical(p, ec);
  return (ec ? p.lexically_normal() : n).string();
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool has_a = ::stat(a.c_str(), &sa) == 0, has_b = ::stat(b.c_str(), &sb) == 0;
  if (has_a && has_b) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return Normalised(a) == Normalised(b);
}

}  // namespace

void CheckExportTarget(const std::string& dat, const std::string& database) {
  if (dat == kStandardOutput) return;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string file = database + suffix;
    if (SameFile(dat, file))
      throw HostError(
          dat + " is " + (*suffix == '\0' ? "the database file " : "") +
          (*suffix == '\0' ? database : "a file of the database " + database + " (" + file + ")") +
          "; an export writes a DAT file: give it another name");
  }
  struct stat st;
  if (::stat(dat.c_str(), &st) != 0) return;  // a new file; its directory decides
  if (S_ISDIR(st.st_mode))
    throw HostError("cannot write '" + dat + "': Is a directory; name the DAT file to write");
  const bool writable = ::access(dat.c_str(), W_OK) == 0 && (st.st_mode & 0222) != 0;
  if (!writable)
    throw HostError(dat +
                    " is read-only; vorn does not replace it. Make it writable "
                    "(chmod u+w) or export to another file");
}

void WriteExport(const std::string& dat, std::string_view text) {
  if (dat != kStandardOutput) {
    TTextWriter file;
    file.Rewrite(dat);
    file.Write(text);
    file.Close();
    return;
  }
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace vorn::host
