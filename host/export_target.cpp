#include "host/export_target.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "host/errors.h"
#include "host/file_stamp.h"
#include "host/kind_detect.h"
#include "platform/interrupt_cleanup.h"
#include "platform/os/console.h"
#include "platform/os/file.h"
#include "platform/os/path.h"
#include "platform/os/process.h"
#include "platform/text_file.h"

namespace vorn::host {

namespace {

std::string Normalised(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(os::FsPath(path), ec);
  if (ec) return path;
  std::filesystem::path n = std::filesystem::weakly_canonical(p, ec);
  return os::Utf8Path(ec ? p.lexically_normal() : n);
}

bool SameFile(const std::string& a, const std::string& b) {
  if (os::FactsOf(a) && os::FactsOf(b)) return os::SameFile(a, b);
  return os::SameFileName(Normalised(a), Normalised(b));
}

// The process id the holder of a lock file wrote into it; empty when it cannot be read.
std::string HolderOf(const std::string& path) {
  try {
    os::File file = os::File::Open(path, os::File::Access::kRead);
    char pid[32] = {};
    const size_t n = file.Read(pid, sizeof pid - 1);
    return std::string(pid, n);
  } catch (const os::EOsError&) {
    return "";
  }
}

// How to lift what keeps a file from being written, as the system the user has does it.
const char* MakeWritableHint() {
#ifdef _WIN32
  return "clear its Read-only attribute (attrib -r)";
#else
  return "chmod u+w";
#endif
}

}  // namespace

void CheckExportTarget(const std::string& dat, const std::string& database) {
  if (dat == kStandardOutput) return;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string file = database + suffix;
    if (SameFile(dat, file))
      throw HostError(
          ErrorClass::kRefused,
          dat + " is " + (*suffix == '\0' ? "the database file " : "") +
              (*suffix == '\0' ? database
                               : "a file of the database " + database + " (" + file + ")") +
              "; an export writes a DAT file: give it another name");
  }
  // A link that leads nowhere: a rename would put a file in place of the link, and writing where
  // it points would create a file in a place nobody named (a link from someone else's folder may
  // point anywhere).
  const std::optional<os::FileFacts> link = os::LinkFactsOf(dat);
  if (link && link->kind == os::FileKind::kSymbolicLink && !os::FactsOf(dat)) {
    std::error_code ec;
    const std::string to = os::Utf8Path(std::filesystem::read_symlink(os::FsPath(dat), ec));
    throw HostError(ErrorClass::kRefused,
                    dat + " is a link to " + (ec ? std::string("a file") : "'" + to + "'") +
                        ", which does not exist; vorn does not replace the link, nor create a "
                        "file where it points, and nothing was written. Create the file it points "
                        "to, remove the link, or name another file",
                    {.value = to, .reason = "a link to nothing"}, dat);
  }
  const std::optional<os::FileFacts> facts = os::FactsOf(dat);
  if (!facts) return;  // a new file; its directory decides
  if (facts->kind == os::FileKind::kDirectory)
    throw HostError(ErrorClass::kRefused,
                    "cannot write '" + dat + "': Is a directory; name the DAT file to write");
  if (!os::IsWritableFile(dat))
    throw HostError(ErrorClass::kRefused, dat +
                                              " is read-only; vorn does not replace it. Make it "
                                              "writable (" +
                                              MakeWritableHint() + ") or export to another file");
}

void CheckExportOverFile(const std::string& dat, const std::string& kind) {
  if (dat == kStandardOutput) return;
  const std::optional<FileStamp> stamp = StatFile(dat);
  if (!stamp || stamp->size == 0) return;  // a new file, a pipe or device, or an empty file
  const Detection d = DetectKindOfFile(os::FsPath(dat));
  // A body without records is what an export of an empty table writes, whatever its kind.
  if (d.verdict != Detection::Verdict::kNoBody && d.no_records) return;
  const auto& c = d.candidates;
  const auto refuse = [&](const std::string& message, const std::string& reason) {
    return HostError(ErrorClass::kRefused, message, {.reason = reason}, dat);
  };
  switch (d.verdict) {
    case Detection::Verdict::kDecided:
      if (d.kind == kind) return;
      throw refuse(dat + " looks like a " + d.kind + " file, not " + kind +
                       "; nothing was written. Export it as `vorn export " + d.kind + " " + dat +
                       "`, name another file for the " + kind +
                       " table, or give --force to write over it anyway",
                   "looks like a " + d.kind + " file");
    case Detection::Verdict::kUndecided:
      if (std::find(c.begin(), c.end(), kind) != c.end()) return;
      throw refuse(dat + " looks like a " + CandidateList(c) + " file, not " + kind +
                       "; nothing was written. Name another file for the " + kind +
                       " table, or give --force to write over it anyway",
                   "looks like a " + CandidateList(c) + " file");
    case Detection::Verdict::kUnknown:
      throw refuse(dat + " has a body of no kind vorn knows, so it is no " + kind +
                       " file; nothing was written. Name another file, or give --force to write "
                       "over it anyway",
                   "a body of no kind vorn knows");
    case Detection::Verdict::kNoBody:
      throw refuse(dat + " is no DAT file (" + d.reason + "), so it is no " + kind +
                       " file; nothing was written. Name another file, or give --force to write "
                       "over it anyway",
                   d.reason);
  }
}

void WriteExport(const std::string& dat, std::string_view text) {
  if (dat != kStandardOutput) {
    TTextWriter file;
    file.Rewrite(dat);
    file.Write(text);
    file.Close();
    return;
  }
  os::WriteOut(os::Stream::kOut, text);
}

std::string TemporaryPath(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) throw EInOutError("cannot find the folder for temporary files: " + ec.message());
  return os::Utf8Path(folder / os::FsPath(name));
}

std::string ScratchTextPath() {
  return TemporaryPath("vorn-text-" + std::to_string(os::ProcessId()) + ".dat");
}

void CopyExport(const std::string& dat, const std::string& from) {
  std::string piece;
  std::optional<TTextWriter> out;
  if (dat != kStandardOutput) {
    out.emplace();
    out->Rewrite(dat);
  }
  try {
    os::File in = os::File::Open(from, os::File::Access::kRead);
    piece.resize(os::PieceSize(in, 1 << 20));
    for (size_t n; (n = in.Read(piece.data(), piece.size())) > 0;) {
      const std::string_view bytes(piece.data(), n);
      if (out)
        out->Write(bytes);
      else
        WriteExport(dat, bytes);
    }
  } catch (const os::EOsError& e) {
    throw EInOutError("cannot read " + from + ": " + e.Reason());
  }
  if (out) out->Close();
}

void CheckReplaceable(const std::string& target, const std::string& shown) {
  namespace fs = std::filesystem;
  const fs::path parent = os::FsPath(target).parent_path();
  const fs::path shown_parent = os::FsPath(shown).parent_path();
  try {
    os::RequireWritableFolder(parent.empty() ? "." : os::Utf8Path(parent));
  } catch (const os::EOsError& e) {
    throw HostError("cannot replace " + shown + ": its folder '" +
                    (shown_parent.empty() ? "." : os::Utf8Path(shown_parent)) +
                    "' is not writable (" + e.Reason() +
                    "); vorn writes the new content beside the file, then replaces the file "
                    "with it: " +
                    kUnwritableFolderHint);
  }
  const std::optional<os::FileFacts> facts = os::LinkFactsOf(target);
  if (!facts) return;  // a new file
  if (facts->kind == os::FileKind::kDirectory)
    throw HostError("cannot replace " + shown + ": it is a directory; name the DAT file to write");
  const std::optional<os::Protection> p = os::ProtectionOf(target);
  if (!p) return;
  if (p->immutable || p->append_only)
    throw HostError("cannot replace " + shown + ": it is marked " +
                    (p->immutable ? "immutable" : "append-only") +
                    " (lsattr shows it; chattr -i or -a lifts it)");
  if (p->in_use)
    throw HostError("cannot replace " + shown +
                    ": another program holds it open (the game, or an editor); close it and run "
                    "the export again");
}

TargetState ObserveTarget(const std::string& path) {
  TargetState t;
  if (const std::optional<FileStamp> stamp = SettledStat(path)) {
    t.exists = true;
    t.stamp = *stamp;
  }
  return t;
}

std::shared_future<TargetState> ObserveTargetSoon(const std::string& path) {
  const std::optional<FileStamp> seen = StatFile(path);
  if (seen && WithinTick(*seen))
    return std::async(std::launch::async, [path] { return ObserveTarget(path); }).share();
  std::promise<TargetState> now;
  now.set_value(ObserveTarget(path));
  return now.get_future().share();
}

StagedFile::~StagedFile() {
  if (path_.empty()) return;
  os::RemoveFile(path_);
  ForgetOnInterrupt(path_);
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) {
      os::RemoveFile(path_);
      ForgetOnInterrupt(path_);
    }
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

// The caller puts the file in place under a TInterruptHold, or removes it.
std::string StagedFile::Take() {
  ForgetOnInterrupt(path_);
  return std::exchange(path_, {});
}

namespace {

enum class Swap {
  kReplaced,
  kChanged,       // the target is not the expected file; it was kept, the finished file removed
  kChangedTwice,  // and it changed again while vorn put it back: `from` holds a version of it
};

// The file as the system sees it still is the one `expected` describes. A rename (ours) changes
// the change time, so a file swapped out is known by its identity, size and modification time.
bool IsExpected(const std::optional<os::FileFacts>& f, const FileStamp& expected, bool with_ctime) {
  return f && f->kind == os::FileKind::kRegular &&
         static_cast<std::int64_t>(f->id.index) == expected.inode && f->size == expected.size &&
         f->modified_ns == expected.mtime_ns && (!with_ctime || f->changed_ns == expected.ctime_ns);
}

Swap SwapIn(const Replacement& f) {
  // A staged file is synced only now that it replaces its target: one that turned out to hold
  // what the target holds already cost no wait for the disk. One that has gone fails below, in
  // the same words on every system.
  if (os::FactsOf(f.from)) os::SyncFile(f.from);
  // A file that did not exist must not exist now: nothing overwrites one that appeared.
  if (!f.expected.exists)
    return os::RenameNoReplace(f.from, f.to) ? Swap::kReplaced : Swap::kChanged;
  // Looked at once more with its change time, which only the swap itself may move from here on.
  const std::optional<os::FileFacts> before = os::FactsOf(f.to);
  if (!IsExpected(before, f.expected.stamp, true)) return Swap::kChanged;
  const std::optional<os::FileFacts> mine = os::FactsOf(f.from);
  if (!mine)
    throw os::EOsError("cannot replace " + f.to + ": No such file or directory",
                       os::Errc::kNotFound, "No such file or directory");
  if (!os::ExchangeFiles(f.from, f.to)) {
    // No exchange here: the layer checks the target once more just before a plain rename.
    return os::ReplaceIfUnchanged(f.from, f.to, before) ? Swap::kReplaced : Swap::kChanged;
  }
  if (IsExpected(os::FactsOf(f.from), f.expected.stamp, false)) {
    os::RemoveFile(f.from);
    return Swap::kReplaced;
  }
  // Someone saved the file since it was looked at: theirs goes back in place.
  if (!os::ExchangeFiles(f.from, f.to))
    throw os::EOsError("cannot put " + f.to + " back", os::Errc::kOther,
                       "the file system no longer exchanges names");
  const std::optional<os::FileFacts> back = os::FactsOf(f.from);
  if (back && back->id == mine->id) {
    os::RemoveFile(f.from);
    return Swap::kChanged;
  }
  return Swap::kChangedTwice;
}

// For tests: VORN_TEST_REPLACE_HOOK "pause:MS" pauses before each replacement, so that a test
// can save the file at that very moment; "kill:N" ends the process at once once N files are in
// place (0: before the first), as a kill in the rename phase would.
void TestHook(size_t replaced, size_t total) {
  const std::optional<std::string> value = os::GetEnv("VORN_TEST_REPLACE_HOOK");
  if (!value) return;
  const char* hook = value->c_str();
  const std::string_view h(hook);
  if (h.starts_with("pause:") && replaced < total)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hook + 6)));
  if (h.starts_with("kill:") && static_cast<size_t>(std::atoi(hook + 5)) == replaced)
    os::KillThisProcess();
}

}  // namespace

void ReplaceAll(const std::vector<Replacement>& files,
                const std::function<void(size_t)>& replaced) {
  auto discard = [&](size_t from) {
    for (size_t j = from; j < files.size(); ++j) os::RemoveFile(files[j].from);
  };
  try {
    for (const Replacement& f : files) CheckReplaceable(f.to, f.shown);
  } catch (...) {
    discard(0);
    throw;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    std::string reason;
    Swap outcome = Swap::kChanged;
    TestHook(i, files.size());
    try {
      outcome = SwapIn(files[i]);
    } catch (const os::EOsError& e) {
      reason = e.Code() == os::Errc::kInUse
                   ? "another program holds it open (the game, or an editor); close it"
                   : e.Reason();
    }
    if (reason.empty() && outcome == Swap::kReplaced) {
      // Its new name is durable before its sync record says it is there.
      os::SyncFolderOf(files[i].to);
      if (replaced) replaced(i);
      if (i + 1 == files.size()) TestHook(files.size(), files.size());
      continue;
    }
    const bool changed = reason.empty();
    if (changed)
      reason =
          "it changed while vorn exported it (an editor or another program saved it meanwhile); "
          "what it holds now is kept";
    if (outcome == Swap::kChangedTwice)
      reason += ", and the version saved before that is in " + files[i].from;
    discard(i + (outcome == Swap::kChangedTwice ? 1 : 0));
    std::string done;
    for (size_t j = 0; j < i; ++j) done += (j == 0 ? "" : ", ") + files[j].shown;
    std::string text = "cannot replace " + files[i].shown + ": " + reason + "; ";
    if (files.size() == 1)
      text = text.substr(0, text.size() - 2) + ", and nothing was written";
    else if (i == 0)
      text += "no file was replaced before it";
    else
      text += "already replaced: " + done + " (" + std::to_string(i) + " of " +
              std::to_string(files.size()) + " files)";
    if (files.size() > 1) {
      text += "; " + files[i].shown;
      if (i + 1 < files.size())
        text += " and the " + std::to_string(files.size() - i - 1) +
                (files.size() - i - 1 == 1 ? " file" : " files") + " after it kept their content";
      else
        text += " kept its content";
    }
    text += changed ? ": look at the change (vorn diff) and run the export again"
                    : ": fix what keeps " + files[i].shown +
                          " from being replaced and run the export again";
    throw HostError(text);
  }
}

ExportLock::ExportLock(const std::string& dir, int wait_ms)
    : path_((dir.empty() ? std::string(".") : dir) + "/" + kExportLockName) {
  for (int waited = 0;;) {
    std::optional<os::FileLock> lock;
    try {
      lock = os::FileLock::TryAcquire(path_);
    } catch (const os::EOsError&) {
      // A folder where the lock file cannot be made, or a file system without locks: the
      // compare-and-swap alone guards the files.
      return;
    }
    if (lock) {
      // The holder before removed the file as it let go: a lock on that one guards nothing.
      const std::optional<os::FileFacts> named = os::LinkFactsOf(path_);
      if (named && named->id == lock->Held().Facts().id) {
        lock_ = std::move(lock);
        break;
      }
      continue;
    }
    if (waited >= wait_ms) {
      std::string holder = HolderOf(path_);
      while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
      const int seconds = (wait_ms + 999) / 1000;
      throw HostError("another vorn" + (holder.empty() ? "" : " (process " + holder + ")") +
                      " is exporting files of " + (dir.empty() ? "." : dir) +
                      ", and vorn gave up after waiting " + std::to_string(seconds) +
                      (seconds == 1 ? " second" : " seconds") +
                      "; nothing was written. Run the export again when it is done");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    waited += 20;
  }
  RemoveOnInterrupt(path_);
  // The process id only serves the message of a run that waits.
  try {
    lock_->Held().Truncate();
    lock_->Held().Write(std::to_string(os::ProcessId()) + "\n");
  } catch (const os::EOsError&) {
  }
}

ExportLock::~ExportLock() {
  if (!lock_) return;
  // Removed while still held, so that a run that waits for it finds it gone and starts over.
  os::RemoveFile(path_);
  ForgetOnInterrupt(path_);
  lock_.reset();
}

}  // namespace vorn::host
