// Files held in memory under a path no real file can have, so that a processor's own commands
// (which read and write through FileExists, TTextReader and TTextWriter) can run on text the host
// holds: to prove an export reads back before anything is written, or to read converted text.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/exports.h"

namespace vorn {

// A memory file's path begins with a NUL byte. The system takes a path only up to its first NUL,
// so such a path is the empty name to it and can never open, create or replace a real file.
inline bool IsMemoryPath(const std::string& path) {
  return !path.empty() && path[0] == '\0';
}

// How a path is shown in a message: itself, or "(in memory)" for a memory file.
inline std::string DisplayPath(const std::string& path) {
  return IsMemoryPath(path) ? std::string("(in memory)") : path;
}

// Registers a fresh memory path for its lifetime. FileExists is true for it; TTextReader reads its
// content with the line ends of a real file; TTextWriter::Close replaces its content with every
// line written (each followed by CR LF), and an unclosed writer leaves it as it was. A reader
// keeps reading the content it opened even if the content is replaced meanwhile. Once the object
// is gone the path names nothing: opening it fails like a missing file. Not copyable or movable,
// so Path() stays valid for the object's lifetime.
class VORN_PLATFORM_API TMemoryFile {
 public:
  explicit TMemoryFile(std::string content = {});
  ~TMemoryFile();
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  const std::string& Path() const { return path_; }
  void SetContent(std::string content);
  std::string Content() const;

 private:
  std::string path_;
};

// A memory file that keeps nothing: a writer's content goes to `sink` in pieces as it is written
// (each piece a run of whole lines with their CR LF, the last one at Close; a line longer
// than the writer's buffer comes alone, its CR LF starting the next piece), and the memory file
// stays empty. For comparing a text with another without holding it. Like TMemoryFile, its path
// is valid for the object's lifetime.
class VORN_PLATFORM_API TMemorySink {
 public:
  using Sink = std::function<void(std::string_view piece)>;
  explicit TMemorySink(Sink sink);
  ~TMemorySink();
  TMemorySink(const TMemorySink&) = delete;
  TMemorySink& operator=(const TMemorySink&) = delete;

  const std::string& Path() const { return file_.Path(); }

 private:
  TMemoryFile file_;
};

namespace memory_file {
// For the text-file classes: the content registered under path, or null when none is.
VORN_PLATFORM_API std::shared_ptr<const std::string> Find(const std::string& path);
// Replaces the content registered under path; false when path is not registered (any more).
VORN_PLATFORM_API bool Store(const std::string& path, std::string content);
// For the writer: the sink registered under path (a TMemorySink), or null.
VORN_PLATFORM_API std::shared_ptr<const TMemorySink::Sink> SinkOf(const std::string& path);
}  // namespace memory_file

}  // namespace vorn
