// The host's own errors: what the host decides (a command asked wrongly, data that would not come
// back, changes it will not overwrite), as opposed to what the framework raised. Each carries its
// class, by which a front end decides how to show it, and the facts it is about as fields, so that
// nothing needs to read them back from the message.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions.h"
#include "platform/text_file.h"

namespace vorn::host {

enum class ErrorClass : std::uint8_t {
  kUsage,     // the command was asked wrongly: an unknown kind, a missing file, a bad option
  kRefused,   // vorn will not do it: data would not come back, or the input is not what it takes
  kConflict,  // vorn will not overwrite changes the other side has not seen (a file, a table)
  kFailed,    // it could not be done: a file, a database or the content of a file failed
};

// Where an error is and what it is about; empty (0 for the line) where it does not apply. The
// file and line are the exception's location (Path(), Line()).
struct ErrorFacts {
  std::string table{};
  std::string record{};  // the record's key as a modder finds it: "ID 5", "rowid 3"
  std::string column{};
  std::string value{};   // the value at fault, as the table or file holds it
  std::string reason{};  // why, in a few words, where the message says more than that
};

class HostError : public Exception {
 public:
  // `message` is the whole text, without the location, which SetLocation (or `file` and `line`)
  // adds in front of it (see Exception::Describe).
  HostError(ErrorClass cls, const std::string& message, ErrorFacts facts = {},
            const std::string& file = "", int line = 0)
      : Exception(message), class_(cls), facts_(std::move(facts)) {
    if (!file.empty()) SetLocation(file, line);
  }
  // An error the host raises about a file's content or a table's rows: it could not be done.
  explicit HostError(const std::string& message) : HostError(ErrorClass::kFailed, message) {}

  ErrorClass Class() const { return class_; }
  const ErrorFacts& Facts() const { return facts_; }

 private:
  ErrorClass class_;
  ErrorFacts facts_;
};

}  // namespace vorn::host
