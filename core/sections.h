// The three sections of a DAT file: header comment lines, the body that holds the records, and
// the trailer after it. Only the rule that ends the body differs between the kinds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/string_list.h"

namespace vorn::core {

enum class BodyEnd : std::uint8_t {
  kFirstClose,     // ends at its first "}" line; neither "{" nor "}" is kept
  kSeventhClose,   // keeps "{" and "}" lines, ends with the 7th "}" line (kept)
  kEleventhClose,  // the same with the 11th
  kGroup91,        // unit: "}" lines stay until group 91 has opened; the next "}" ends (kept)
};

struct Sections {
  TStringList& FirstText;
  TStringList& DataText;
  TStringList& SecondText;
};

// Where the section rules put a line of a file.
enum class LinePlace : std::uint8_t {
  kHeader,   // a header line that FirstText keeps
  kOpening,  // the line that opens the body (kept as a body line unless the rule is kFirstClose)
  kBody,     // a body line
  kClosing,  // the line that ends the body (kept as a body line unless the rule is kFirstClose)
  kTrailer,  // a trailer line
  kDropped,  // a line no section keeps
};

// The section rules as a state machine, without the lists: the place of each line in turn, for
// callers that only look at lines.
class SectionRule {
 public:
  explicit SectionRule(BodyEnd rule) : rule_(rule) {}
  // `line_number` counts from 1; on line 1 a byte order mark is looked past.
  LinePlace Place(std::string_view line, int line_number);
  BodyEnd Rule() const { return rule_; }

 private:
  enum class State : std::uint8_t { kHeader, kBody, kUnitGroups, kUnitLast, kTrailer };

  BodyEnd rule_;
  State state_ = State::kHeader;
  std::uint8_t closing_lines_ = 0;
};

// Feeds lines one at a time into the section lists. Each body line is tagged with the 1-based
// number of the line it came from.
class SectionSplitter {
 public:
  SectionSplitter(BodyEnd rule, Sections sections) : rule_(rule), s_(sections) {}
  LinePlace Line(const std::string& line, int line_number);
  // The same for a line the caller gives up: a long body line moves into DataText uncopied.
  LinePlace Line(std::string&& line, int line_number);

 private:
  LinePlace Put(const std::string& line, int n, std::string* taken);

  SectionRule rule_;
  Sections s_;
};

// Reads the file into the lists (cleared first). An empty path or a missing file shows the warning
// "File not found!" and leaves the lists as they were. A byte order mark in front of the first
// line stays with the header: with the header line it starts, or as a header line of its own
// when the line behind it opens the body.
void LoadDataFromFile(const std::string& path, BodyEnd rule, Sections sections);

// Replaces the file with header, body and trailer, each line ending in CR LF. The old file stays
// as it was unless the new content was written completely. A header whose first line is the byte
// order mark alone (what the load keeps of a mark in front of the body's opening line) writes the
// mark in front of the next line, so the file starts as it was read.
void SaveDataToFile(const std::string& path, const Sections& sections);

}  // namespace vorn::core
