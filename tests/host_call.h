// The host's commands called in process, as a front end calls them: in a folder that is the
// current directory while the command runs (as it is for vorn started there), with every notice
// and the error, if any, kept for the test to look at.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/errors.h"
#include "platform/exceptions.h"
#include "platform/os/console.h"

namespace vorn::test {

// Makes `dir` the current directory for as long as it lives, then puts the previous one back.
class InDir {
 public:
  explicit InDir(const std::filesystem::path& dir);
  ~InDir();
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  std::filesystem::path previous_;
};

// Sends what this process writes to standard output to nowhere while it lives: what a command
// writes there (an export to "-") is the command line's, and no test's output.
class DiscardedStdout {
 public:
  DiscardedStdout() : discarded_(os::Stream::kOut) {}

 private:
  os::StreamDiscarded discarded_;
};

// What a command came to: its result, or the error it raised.
template <class Result>
struct Called {
  std::optional<Result> result;
  std::optional<host::ErrorClass> error;  // a HostError's class
  bool framework_error = false;           // one of the framework's own errors
  std::string message;                    // the error as a front end shows it (Describe())
  host::ErrorFacts facts;                 // a HostError's facts
  std::string file;                       // the error's location, when it has one
  int line = 0;
  std::vector<host::Notice> notices;  // all of them, also those given before an error
  bool Done() const { return result.has_value(); }
  bool Failed() const { return error.has_value() || framework_error; }
  // The texts of the notices of that level, in order.
  std::vector<std::string> Texts(host::NoticeLevel level) const {
    std::vector<std::string> out;
    for (const host::Notice& n : notices)
      if (n.level == level) out.push_back(n.text);
    return out;
  }
  std::vector<std::string> Warnings() const { return Texts(host::NoticeLevel::kWarning); }
  std::vector<std::string> Notes() const { return Texts(host::NoticeLevel::kNote); }
};

// Calls `command` with `request` in `dir`, keeping the notices it gives and the error it raises.
template <class Result, class Request>
Called<Result> Call(const std::filesystem::path& dir, Result (*command)(const Request&),
                    Request request) {
  Called<Result> out;
  request.feedback.notice = [&out](const host::Notice& n) { out.notices.push_back(n); };
  const InDir in(dir);
  try {
    out.result = command(request);
  } catch (const host::HostError& e) {
    out.error = e.Class();
    out.message = e.Describe();
    out.facts = e.Facts();
    out.file = e.Path();
    out.line = e.Line();
  } catch (const Exception& e) {
    out.framework_error = true;
    out.message = e.Describe();
    out.file = e.Path();
    out.line = e.Line();
  }
  return out;
}

// A one-file request: KIND DATFILE, with the other fields left to the test.
inline host::FileRequest OneFile(std::string kind, std::string dat = "") {
  host::FileRequest r;
  r.kind = std::move(kind);
  r.dat = std::move(dat);
  return r;
}

// The same, forced.
inline host::FileRequest Forced(host::FileRequest r) {
  r.force = true;
  return r;
}

}  // namespace vorn::test
