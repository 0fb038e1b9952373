// Line-oriented text files over byte strings, with no character-set conversion.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/file.h"

namespace vorn {

// What to do about a folder vorn may not write (a game under Program Files, a read-only share).
inline constexpr const char* kUnwritableFolderHint =
    "copy the folder to one you may write (under your home or Documents folder) and work there, "
    "or run vorn where it may write";

// The UTF-8 byte order mark that some editors put in front of a file's first line.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// A file's first line without the byte order mark in front of it, if it has one.
inline std::string_view AfterBom(std::string_view first_line) {
  if (first_line.starts_with(kUtf8Bom)) first_line.remove_prefix(kUtf8Bom.size());
  return first_line;
}

// Reads a file line by line. A line ends at LF; a CR right before the LF belongs to the line end,
// and so does a CR that is the file's last byte. A last line without a line end is still a line.
// Every failure raises EInOutError naming the path and the system's reason. Owns its descriptor;
// not copyable. A memory file's path (platform/memory_file.h) reads its content the same way.
class TTextReader {
 public:
  TTextReader() = default;
  ~TTextReader();
  TTextReader(const TTextReader&) = delete;
  TTextReader& operator=(const TTextReader&) = delete;

  void Reset(const std::string& path);  // open for reading from the start
  bool Eof();
  void ReadLn(std::string& line);  // the next line, without its line end
  void Close();

 private:
  bool Fill();

  std::string path_;
  os::File file_;
  std::unique_ptr<char[]> buf_;
  size_t buf_size_ = 0;
  std::shared_ptr<const std::string> memory_;  // the content of an open memory file
  const char* data_ = nullptr;                 // buf_, or the memory content
  size_t pos_ = 0;
  size_t len_ = 0;
  bool at_end_ = false;
  std::int64_t unread_ = -1;  // bytes of the file not read yet, where its size is known
  bool first_read_ = true;    // the next read is the file's first
};

// Writes lines, each followed by CR LF. The content goes to a temporary file beside the target
// (`NAME.vorn-tmp`), which Close syncs and renames over the target, so the target is either
// untouched or completely replaced; destroying an unclosed writer removes the temporary file.
// A temporary file left by a killed process is simply overwritten by the next writer. Writers of
// the same file in several processes take turns (each holds the temporary file alone until it has
// renamed it), so each leaves the target complete. For a memory file's path the lines are kept
// until Close, which replaces the memory file's content with them (a TMemorySink gets them in
// pieces instead). A target that exists and is no regular file (a pipe, a device such as /dev/null)
// is opened and written into directly, never replaced.
class THeldText;

class TTextWriter {
 public:
  TTextWriter() = default;
  ~TTextWriter();
  TTextWriter(const TTextWriter&) = delete;
  TTextWriter& operator=(const TTextWriter&) = delete;

  void Rewrite(const std::string& path);  // create or replace path
  void WriteLn(std::string_view line);
  // Appends bytes as they are, line ends included: a text built elsewhere.
  void Write(std::string_view bytes);
  // Room for `bytes` more bytes of content, when the caller knows them: a memory file's content is
  // held whole, and grown step by step it would hold up to twice its size at the end.
  void Reserve(size_t bytes);
  void Close();

  static std::string TempPathFor(const std::string& path);

 private:
  void Flush();
  void Pass();  // hands a full buffer to the sink
  void WriteOut(std::string_view bytes);
  [[noreturn]] void Fail(const std::string& what, const os::EOsError& error);

  std::string path_;
  std::string target_;
  std::string temp_;
  os::File file_;
  bool in_memory_ = false;  // open on a memory file: everything stays in buf_ until Close
  bool direct_ = false;     // a pipe or device, written into in place
  std::string buf_;
  std::shared_ptr<const std::function<void(std::string_view)>> sink_;  // of a TMemorySink
  THeldText* held_ = nullptr;  // Close leaves the content in the temporary file for it
};

// The staged files of held texts are named NAME.vorn-new-PID-N: unique to the run that writes
// them, so that a leftover of a killed run is known by its process being gone.
inline constexpr const char* kStagingInfix = ".vorn-new-";

// Holds back the replacement of a regular file: while it lives, a writer of exactly `path` writes
// its content into a staging file of its own beside the file (where a link leads), syncs it at
// Close and keeps it there instead of renaming it over the file; staging files that killed runs
// left beside the file are removed first. Commit renames it over the file; Release hands the
// staged file to the caller, who replaces the file with it (or removes it); destroying the holder
// otherwise removes it, so that the file stays as it was. A pipe or device is written into as
// ever. For looking at a text before it replaces the file, without holding it in memory.
class THeldText {
 public:
  explicit THeldText(std::string path);
  ~THeldText();
  THeldText(const THeldText&) = delete;
  THeldText& operator=(const THeldText&) = delete;

  // Whether a writer has closed its content into the temporary file, which TempPath names.
  bool Written() const { return file_.IsOpen(); }
  const std::string& Path() const { return path_; }
  const std::string& TempPath() const { return temp_; }
  // Where the file resolves (links followed), once written.
  const std::string& Target() const { return target_; }
  // Renames the temporary file over the file (raising EInOutError as Close would).
  void Commit();
  // The staged file's path, which the caller owns from now on (EInOutError when nothing was
  // written). Its content is not synced yet: the caller syncs it before it renames it.
  std::string Release();

 private:
  friend class TTextWriter;
  std::string path_;
  std::string target_;
  std::string temp_;
  os::File file_;
};

}  // namespace vorn
