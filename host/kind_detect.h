// Which kind a DAT file is, from its content: the body lines of every kind have their own shape
// and keywords (the signatures of formats/kinds.def). Used by `vorn init` to write the project
// file, and by whatever wants to know whether a file plainly looks like another kind than the one
// it is imported as.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::host {

struct Detection {
  enum class Verdict {
    kDecided,    // the body looks like `kind` and nothing else
    kUndecided,  // it reads as each of `candidates`, and its content does not tell them apart
    kUnknown,    // it looks like no kind
    kNoBody,     // no line begins with "{": no DAT file
  };
  Verdict verdict = Verdict::kNoBody;
  std::string kind;                     // when decided
  std::vector<std::string> candidates;  // when undecided, the likeliest first
  bool numbers_only = false;            // the records hold nothing but integers
  bool no_records = false;              // a body of framing lines alone, which any kind may write
  std::string reason;                   // no body: why the file is no DAT file, for a person
};

// What of a file's lines the detection looks at, gathered one line at a time, so that a large file
// is judged without holding its lines: from the first line that begins with "{" to the last that
// begins with "}", the framing lines and the first records.
class BodySample {
 public:
  // The file's next line, without its line end.
  void Add(std::string_view line);

 private:
  friend Detection DetectKind(const BodySample& sample, std::string_view file_name);
  friend std::optional<std::string> PlainOtherKind(const BodySample& sample, std::string_view kind);
  bool open_ = false;  // a line beginning with "{" has come
  std::vector<std::string> framing_;
  std::vector<std::string> records_;
  // How many of each stood before the last line beginning with "}", when one has come.
  bool closed_ = false;
  size_t framing_closed_ = 0;
  size_t records_closed_ = 0;
};

// `lines` are a file's lines without their line ends; `file_name`, when given, only orders the
// candidates of an undecided file (a file named like a kind's example puts that kind first).
Detection DetectKind(const BodySample& sample, std::string_view file_name = "");
Detection DetectKind(std::span<const std::string> lines, std::string_view file_name = "");
// The same for a file; raises EInOutError when it cannot be read.
Detection DetectKindOfFile(const std::filesystem::path& file);

// The kind the body of `lines` plainly looks like; nothing when the content does not decide.
std::optional<std::string> PlainKind(std::span<const std::string> lines);
std::optional<std::string> PlainKind(const BodySample& sample);
// The kind the body plainly looks like when that is not `kind`; nothing when the content does not
// decide or decides for `kind`.
std::optional<std::string> PlainOtherKind(const BodySample& sample, std::string_view kind);
// The same for a file; raises EInOutError when it cannot be read.
std::optional<std::string> PlainKindOfFile(const std::filesystem::path& file);

// Whether a line of the body matches one of the shapes of `signature` (formats/kinds.def).
bool MatchesSignature(std::string_view signature, std::string_view line);

// "a, b or c" of the kinds' names.
std::string CandidateList(const std::vector<std::string>& kinds, std::string_view last = "or");

}  // namespace vorn::host
