// The framework's exception family. Every error that the processors or the table layer raise is
// one of these; the host catches them in one place and prints the message.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "platform/exports.h"
#include "platform/memory_file.h"

namespace vorn {

// Base of the framework's exceptions. Besides its message it can carry where it happened (a file
// and a 1-based line), which the import frame fills in on the way out.
//
// Each class has its key function in the framework library, so its type information lives there
// once: an error raised inside a package is caught by type in the host, and stays valid after the
// package that raised it has been unloaded.
class VORN_PLATFORM_API Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  ~Exception() override;

  // Records the file and line an error belongs to; the first location set wins, so the innermost
  // frame that knows the line decides.
  void SetLocation(const std::string& path, int line) {
    if (line_ > 0) return;
    path_ = path;
    line_ = line;
  }
  const std::string& Path() const { return path_; }
  int Line() const { return line_; }

  // `path:line: message` when a location is known, the bare message otherwise.
  std::string Describe() const {
    if (line_ <= 0) return what();
    return DisplayPath(path_) + ":" + std::to_string(line_) + ": " + what();
  }

 private:
  std::string path_;
  int line_ = 0;
};

// Text that is not a valid integer, or out of the 32-bit range. Carries the text that would not
// convert and, where a data set raised it for a field, the field's column.
class VORN_PLATFORM_API EConvertError : public Exception {
 public:
  explicit EConvertError(const std::string& message, std::string value = {},
                         std::string column = {})
      : Exception(message), value_(std::move(value)), column_(std::move(column)) {}
  ~EConvertError() override;

  // The text that is not a number (empty for other conversions, such as of UTF-8 text).
  const std::string& Value() const { return value_; }
  // The column whose declared type asked for a number, when the error names one.
  const std::string& Column() const { return column_; }

 private:
  std::string value_;
  std::string column_;
};
// A file could not be opened, read, written or closed.
class VORN_PLATFORM_API EInOutError : public Exception {
 public:
  using Exception::Exception;
  ~EInOutError() override;
};
// A list index out of range: a line list, a component's list, a data set's fields.
class VORN_PLATFORM_API EListError : public Exception {
 public:
  explicit EListError(int index)
      : Exception("List index out of bounds (" + std::to_string(index) + ")"), index_(index) {}
  ~EListError() override;

  int Index() const { return index_; }

 private:
  int index_;
};
// Anything the database layer refuses: a missing table or field, a table in use, a failed store.
class VORN_PLATFORM_API EDatabaseError : public Exception {
 public:
  using Exception::Exception;
  ~EDatabaseError() override;
};
// A record that a table storing on a thread of its own (TTable::DeferInserts) could not store:
// the failure shows some records after the one it is about, so the caller runs its work again with
// each record stored as it goes, for the error of the record itself.
class VORN_PLATFORM_API EDeferredStoreFailed : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
  ~EDeferredStoreFailed() override;
};
// A component package that cannot be loaded or lacks what a package must export.
class VORN_PLATFORM_API EPackageError : public Exception {
 public:
  using Exception::Exception;
  ~EPackageError() override;
};

}  // namespace vorn
