#include "host/export_target.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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

void CheckReplaceable(const std::string& target, const std::string& shown) {
  namespace fs = std::filesystem;
  const fs::path parent = fs::path(target).parent_path();
  const fs::path shown_parent = fs::path(shown).parent_path();
  if (::access(parent.empty() ? "." : parent.c_str(), W_OK | X_OK) != 0)
    throw HostError("cannot replace " + shown + ": its folder '" +
                    (shown_parent.empty() ? "." : shown_parent.string()) + "' is not writable (" +
                    std::strerror(errno) +
                    "); vorn writes the new content beside the file, then replaces the file "
                    "with it");
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0) return;  // a new file
  if (S_ISDIR(st.st_mode))
    throw HostError("cannot replace " + shown + ": it is a directory; name the DAT file to write");
  const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  int flags = 0;
  const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  if (known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0)
    throw HostError("cannot replace " + shown + ": it is marked " +
                    ((flags & FS_IMMUTABLE_FL) != 0 ? "immutable" : "append-only") +
                    " (lsattr shows it; chattr -i or -a lifts it)");
}

void ReplaceAll(const std::vector<Replacement>& files,
                const std::function<void(size_t)>& replaced) {
  auto discard = [&](size_t from) {
    for (size_t j = from; j < files.size(); ++j) ::unlink(files[j].from.c_str());
  };
  try {
    for (const Replacement& f : files) CheckReplaceable(f.to, f.shown);
  } catch (...) {
    discard(0);
    throw;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (std::rename(files[i].from.c_str(), files[i].to.c_str()) == 0) {
      if (replaced) replaced(i);
      continue;
    }
    const std::string reason = std::strerror(errno);
    discard(i);
    std::string replaced;
    for (size_t j = 0; j < i; ++j) replaced += (j == 0 ? "" : ", ") + files[j].shown;
    std::string text = "cannot replace " + files[i].shown + ": " + reason + "; ";
    if (i == 0)
      text += "no file was replaced before it";
    else
      text += "already replaced: " + replaced + " (" + std::to_string(i) + " of " +
              std::to_string(files.size()) + " files)";
    text += "; " + files[i].shown;
    if (i + 1 < files.size())
      text += " and the " + std::to_string(files.size() - i - 1) +
              (files.size() - i - 1 == 1 ? " file" : " files") + " after it";
    text += " kept their old content: fix what keeps " + files[i].shown +
            " from being replaced and run the export again";
    throw HostError(text);
  }
}

}  // namespace vorn::host
