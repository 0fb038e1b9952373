// Line-oriented text files over byte strings, with no character-set conversion.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vorn {

// Reads a file line by line. A line ends at LF; a CR right before the LF belongs to the line end.
// A last line without a line end is still a line. Every failure raises EInOutError naming the
// path and the system's reason. Owns its descriptor; not copyable.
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
  int fd_ = -1;
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool at_end_ = false;
};

// Writes lines, each followed by CR LF. The content goes to a temporary file beside the target
// (`NAME.vorn-tmp`), which Close syncs and renames over the target, so the target is either
// untouched or completely replaced; destroying an unclosed writer removes the temporary file.
// A temporary file left by a killed process is simply overwritten by the next writer. Writers of
// the same file in several processes take turns (a lock on the temporary file), so each leaves
// the target complete.
class TTextWriter {
 public:
  TTextWriter() = default;
  ~TTextWriter();
  TTextWriter(const TTextWriter&) = delete;
  TTextWriter& operator=(const TTextWriter&) = delete;

  void Rewrite(const std::string& path);  // create or replace path
  void WriteLn(std::string_view line);
  void Close();

  static std::string TempPathFor(const std::string& path);

 private:
  void Flush();
  int OpenTemp();
  [[noreturn]] void Fail(const std::string& what, int err);

  std::string path_;
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::string buf_;
};

}  // namespace vorn
