#include "platform/text_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/interrupt_cleanup.h"
#include "platform/long_text.h"
#include "platform/memory_file.h"
#include "platform/os/file.h"
#include "platform/os/path.h"
#include "platform/os/process.h"

namespace vorn {

namespace {
constexpr size_t kBufferSize = 1 << 20;
// A reader's first read is short: many read only a file's first lines (its header, the start of
// its body), and a large file's first megabyte would cost them more than the rest of their work.
constexpr size_t kFirstRead = 64 << 10;

// The system's reason for a missing file, as a memory path that names nothing reports it.
const char* const kNoSuchFile = "No such file or directory";

// The error with a message of the writer's or reader's own, naming the path it was given, and
// what to do where the system's reason does not say it.
[[noreturn]] void Rethrow(const std::string& head, const os::EOsError& e) {
  std::string message = head + ": " + e.Reason();
  if (e.Code() == os::Errc::kInUse)
    message +=
        "; another program holds it open (the game, an editor): close it there and try again";
  throw os::EOsError(message, e.Code(), e.Reason());
}

// The THeldText objects alive, by the path they hold back.
std::mutex held_mutex;
std::map<std::string, THeldText*>& HeldTexts() {
  static std::map<std::string, THeldText*> held;
  return held;
}

THeldText* HeldFor(const std::string& path) {
  const std::lock_guard<std::mutex> lock(held_mutex);
  const auto it = HeldTexts().find(path);
  return it == HeldTexts().end() ? nullptr : it->second;
}

// Whether the staged file `name` (NAME.vorn-new-PID-N) belongs to a process that is gone.
bool StagedByDeadProcess(const std::string& name, size_t prefix) {
  const char* pid_text = name.c_str() + prefix;
  char* end = nullptr;
  const long long pid = std::strtoll(pid_text, &end, 10);
  if (end == pid_text || *end != '-' || pid <= 0) return false;
  return !os::ProcessAlive(pid);
}

// Removes what runs that were killed left staged beside `target`: files of their own names that
// no live process writes. Only names go; a link under such a name is never followed.
void RemoveStaleStaging(const std::string& target) {
  const std::string folder = os::FolderOf(target);
  const std::string prefix = os::Utf8Path(os::FsPath(target).filename()) + kStagingInfix;
  std::vector<std::string> stale;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(os::FsPath(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = os::Utf8Path(it->path().filename());
    if (name.rfind(prefix, 0) == 0 && StagedByDeadProcess(name, prefix.size()))
      stale.push_back(os::Utf8Path(it->path()));
  }
  for (const std::string& path : stale) os::RemoveFile(path);
}

// Creates a staging file of this run's own beside `target`, never one that exists.
os::File OpenStaging(const std::string& target) {
  RemoveStaleStaging(target);
  return os::File::CreateBeside(target, "new");
}

// Removes the name of a staged or temporary file while it is still open, and forgets it for the
// cleanup after an interruption.
void Discard(os::File& file) {
  ForgetOnInterrupt(file.Path());
  file.RemoveName();
}

// Renames a staged or temporary file over its target; it is no leftover from then on.
void PutInPlace(os::File& file, const std::string& target) {
  const std::string staged = file.Path();
  file.RenameOver(target);
  ForgetOnInterrupt(staged);
}

// The path as a message shows it: quoted, or "(in memory)" for a memory file.
std::string Quoted(const std::string& path) {
  return IsMemoryPath(path) ? DisplayPath(path) : "'" + path + "'";
}
}  // namespace

TTextReader::~TTextReader() = default;

void TTextReader::Reset(const std::string& path) {
  Close();
  path_ = path;
  if (IsMemoryPath(path)) {
    memory_ = memory_file::Find(path);
    if (!memory_) throw EInOutError("cannot open " + Quoted(path) + " for reading: " + kNoSuchFile);
    // The whole content is the one buffer, already at its end: Fill never reads.
    data_ = memory_->data();
    pos_ = 0;
    len_ = memory_->size();
    at_end_ = true;
    unread_ = 0;
    return;
  }
  try {
    file_ = os::File::Open(path, os::File::Access::kRead);
  } catch (const os::EOsError& e) {
    Rethrow("cannot open " + Quoted(path) + " for reading", e);
  }
  // Uninitialised and no larger than the file: a reader of a small file touches few pages.
  if (const size_t size = os::PieceSize(file_, kBufferSize); !buf_ || buf_size_ < size) {
    buf_ = std::make_unique_for_overwrite<char[]>(size);
    buf_size_ = size;
  }
  data_ = buf_.get();
  pos_ = len_ = 0;
  at_end_ = false;
  const os::FileFacts facts = file_.Facts();
  unread_ = facts.kind == os::FileKind::kRegular ? facts.size : -1;
  first_read_ = true;
}

bool TTextReader::Fill() {
  if (at_end_) return false;
  size_t n = 0;
  try {
    n = file_.Read(buf_.get(), std::min(buf_size_, first_read_ ? kFirstRead : buf_size_));
    first_read_ = false;
  } catch (const os::EOsError& e) {
    Rethrow("cannot read " + Quoted(path_), e);
  }
  pos_ = 0;
  len_ = n;
  if (unread_ >= 0) unread_ = std::max<std::int64_t>(0, unread_ - static_cast<std::int64_t>(n));
  if (n == 0) at_end_ = true;
  return n > 0;
}

bool TTextReader::Eof() {
  if (!file_.IsOpen() && !memory_) throw EInOutError("file not open");
  return pos_ == len_ && !Fill();
}

void TTextReader::ReadLn(std::string& line) {
  if (!file_.IsOpen() && !memory_) throw EInOutError("file not open");
  line.clear();
  bool reserved = false;
  // A room reserved beyond what the line came to goes back: it was a guess.
  const auto done = [&] {
    if (reserved && line.capacity() > 2 * line.size()) line.shrink_to_fit();
  };
  for (;;) {
    if (pos_ == len_ && !Fill()) {
      // A CR that ends the file ends its last line, as CR LF would.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return done();
    }
    const char* start = data_ + pos_;
    const void* nl = std::memchr(start, '\n', len_ - pos_);
    if (nl != nullptr) {
      const size_t n = static_cast<size_t>(static_cast<const char*>(nl) - start);
      line.append(start, n);
      pos_ += n + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return done();
    }
    line.append(start, len_ - pos_);
    pos_ = len_;
    // A very long line gets room for as much of the rest of the file as it may take (at most
    // 64 times what it holds): grown by doubling, it would be copied at every step, the old
    // bytes held beside the new, and the allocator keep what it gave back.
    if (line.size() >= kLongTextBytes && unread_ > 0 && line.capacity() - line.size() < buf_size_) {
      const auto unread = static_cast<std::uint64_t>(unread_);
      line.reserve(line.size() +
                   static_cast<size_t>(std::min<std::uint64_t>(unread, 63 * line.size())));
      reserved = true;
    }
  }
}

void TTextReader::Close() {
  memory_.reset();
  try {
    file_.Close();
  } catch (const os::EOsError& e) {
    Rethrow("cannot close " + Quoted(path_), e);
  }
}

std::string TTextWriter::TempPathFor(const std::string& path) {
  return path + ".vorn-tmp";
}

// The temporary file is removed while it is still held, so that no waiting writer opens it.
TTextWriter::~TTextWriter() {
  if (file_.IsOpen() && !direct_) Discard(file_);
}

void TTextWriter::Fail(const std::string& what, const os::EOsError& error) {
  if (file_.IsOpen() && !direct_) Discard(file_);
  file_.CloseQuietly();
  Rethrow("cannot " + what + " " + Quoted(path_), error);
}

void TTextWriter::Rewrite(const std::string& path) {
  if (file_.IsOpen() && !direct_) Discard(file_);
  file_.CloseQuietly();
  in_memory_ = false;
  direct_ = false;
  sink_.reset();
  held_ = nullptr;
  path_ = path;
  if (IsMemoryPath(path)) {
    if (!memory_file::Find(path))
      throw EInOutError("cannot create " + Quoted(path) + ": " + kNoSuchFile);
    in_memory_ = true;
    sink_ = memory_file::SinkOf(path);
    buf_.clear();
    return;
  }
  // Replace the file a symbolic link points to, not the link itself.
  target_ = os::ResolvedPath(path);
  temp_ = TempPathFor(target_);
  const std::optional<os::FileFacts> st = os::FactsOf(target_);
  if (st && st->kind == os::FileKind::kDirectory)
    throw EInOutError("cannot write '" + path + "': Is a directory");
  // A pipe or a device is written into: there is no file to replace, and a rename would put a
  // regular file in its place.
  direct_ = st && st->kind != os::FileKind::kRegular;
  if (direct_) {
    try {
      file_ = os::File::Open(target_, os::File::Access::kWriteInPlace);
    } catch (const os::EOsError& e) {
      Fail("open", e);
    }
    buf_.clear();
    buf_.reserve(kBufferSize);
    return;
  }
  held_ = HeldFor(path_);
  try {
    // A held text goes into a file of this run's own, so that no other run ever takes it over;
    // a plain writer takes turns with the others on the one temporary name.
    if (held_ != nullptr) {
      file_ = OpenStaging(target_);
      temp_ = file_.Path();
    } else {
      file_ = os::File::OpenTemporary(temp_);
    }
    RemoveOnInterrupt(file_.Path());
  } catch (const os::EOsError& e) {
    held_ = nullptr;
    // The file itself may well be writable: what failed is the new file beside it. A link is
    // replaced where it leads, so that folder is the one named.
    if (e.Code() == os::Errc::kAccessDenied || e.Code() == os::Errc::kReadOnlyMedia) {
      const std::optional<os::FileFacts> link = os::LinkFactsOf(path);
      const bool is_link = link && link->kind == os::FileKind::kSymbolicLink;
      const std::string& shown = is_link ? target_ : path;
      throw os::EOsError(
          "cannot write " + Quoted(path) + ": its folder " + Quoted(os::FolderOf(shown)) +
              " is not writable (" + e.Reason() +
              "); vorn writes the new content into a new file beside it, then replaces "
              "the file with that: " +
              kUnwritableFolderHint,
          e.Code(), e.Reason());
    }
    Fail("create", e);
  }
  try {
    if (st) file_.SetPermissions(st->permissions);
  } catch (const os::EOsError& e) {
    Fail("write", e);
  }
  buf_.clear();
  buf_.reserve(kBufferSize);
}

void TTextWriter::Flush() {
  WriteOut(buf_);
  buf_.clear();
}

void TTextWriter::WriteOut(std::string_view bytes) {
  try {
    file_.Write(bytes);
  } catch (const os::EOsError& e) {
    Fail("write", e);
  }
}

void TTextWriter::Write(std::string_view bytes) {
  if (!file_.IsOpen()) {
    if (!in_memory_) throw EInOutError("file not open");
    buf_.append(bytes);
    Pass();
    return;
  }
  if (buf_.size() + bytes.size() <= kBufferSize) {
    buf_.append(bytes);
    return;
  }
  Flush();
  WriteOut(bytes);
}

void TTextWriter::Reserve(size_t bytes) {
  if (!file_.IsOpen() && in_memory_ && !sink_) buf_.reserve(buf_.size() + bytes);
}

void TTextWriter::Pass() {
  if (sink_ && buf_.size() >= kBufferSize) {
    (*sink_)(buf_);
    buf_.clear();
    // What a very long line made the buffer grow to goes back.
    if (buf_.capacity() > 2 * kBufferSize) std::string().swap(buf_);
  }
}

void TTextWriter::WriteLn(std::string_view line) {
  if (!file_.IsOpen()) {
    if (!in_memory_) throw EInOutError("file not open");
    if (sink_ && line.size() + 2 > kBufferSize) {
      // A line longer than the buffer goes to the sink as it stands, not copied; its line end
      // starts the next piece.
      if (!buf_.empty()) (*sink_)(buf_);
      buf_.clear();
      (*sink_)(line);
      buf_.append("\r\n");
      return;
    }
    // Room for the line end too: a long line appended alone would be moved once more for it.
    if (buf_.capacity() - buf_.size() < line.size() + 2)
      buf_.reserve(buf_.size() + line.size() + 2);
    buf_.append(line);
    buf_.append("\r\n");
    Pass();
    return;
  }
  if (buf_.size() + line.size() + 2 > kBufferSize) Flush();
  if (line.size() + 2 > kBufferSize) {
    // A line longer than the buffer goes out as it stands, not copied.
    WriteOut(line);
    WriteOut("\r\n");
    return;
  }
  buf_.append(line);
  buf_.append("\r\n");
}

void TTextWriter::Close() {
  if (!file_.IsOpen()) {
    if (!in_memory_) return;
    in_memory_ = false;
    if (sink_) {
      const auto sink = std::move(sink_);
      (*sink)(buf_);
      buf_.clear();
      return;
    }
    const bool stored = memory_file::Store(path_, std::move(buf_));
    buf_.clear();
    if (!stored) throw EInOutError("cannot write " + Quoted(path_) + ": " + kNoSuchFile);
    return;
  }
  Flush();
  if (direct_) {
    try {
      file_.Close();
    } catch (const os::EOsError& e) {
      Fail("write", e);
    }
    return;
  }
  if (held_ != nullptr) {
    // Still held; the holder syncs it before it renames it, and a text that goes no further (the
    // file holds it already, or it is only looked at) is never synced.
    if (held_->file_.IsOpen()) Discard(held_->file_);
    held_->target_ = target_;
    held_->temp_ = temp_;
    held_->file_ = std::move(file_);
    held_ = nullptr;
    return;
  }
  try {
    file_.Sync();
  } catch (const os::EOsError& e) {
    Fail("write", e);
  }
  // The file is held until it has its final name, so no other writer opens it meanwhile.
  try {
    PutInPlace(file_, target_);
  } catch (const os::EOsError& e) {
    Fail("replace", e);
  }
  // The content is synced and in place; closing only lets the file go.
  file_.CloseQuietly();
}

THeldText::THeldText(std::string path) : path_(std::move(path)) {
  const std::lock_guard<std::mutex> lock(held_mutex);
  HeldTexts()[path_] = this;
}

THeldText::~THeldText() {
  {
    const std::lock_guard<std::mutex> lock(held_mutex);
    const auto it = HeldTexts().find(path_);
    if (it != HeldTexts().end() && it->second == this) HeldTexts().erase(it);
  }
  if (file_.IsOpen()) Discard(file_);
}

void THeldText::Commit() {
  if (!file_.IsOpen()) throw EInOutError("cannot write " + Quoted(path_) + ": nothing was written");
  // Synced, and held until it has its final name, as in TTextWriter::Close.
  try {
    file_.Sync();
    PutInPlace(file_, target_);
  } catch (const os::EOsError& e) {
    Discard(file_);
    file_.CloseQuietly();
    Rethrow("cannot replace " + Quoted(path_), e);
  }
  file_.CloseQuietly();
}

std::string THeldText::Release() {
  if (!file_.IsOpen()) throw EInOutError("cannot write " + Quoted(path_) + ": nothing was written");
  file_.CloseQuietly();
  return std::exchange(temp_, std::string());
}

}  // namespace vorn
