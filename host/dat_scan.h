// What a DAT file holds besides the records its kind's processors read: the header as the host
// keeps it, and the facts that make an import refuse a file (NUL bytes, a body without its closing
// line) or warn about it (comment lines inside the body, which the format drops).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/sections.h"
#include "host/proof.h"
#include "platform/string_list.h"

namespace vorn::host {

// Every line of the file before the line that opens the body, byte for byte: empty lines and lines
// that do not begin with "/" included, which the processors' own header rule drops. A byte order
// mark in front of the opening line is a line of its own, as the processors keep it. Reads only
// as far as the opening line; a file without one is all header.
TStringList KeptHeader(const std::string& path);

// A body line that the format drops and the export does not write back.
struct BodyComment {
  int line = 0;  // 1-based line of the file
  std::string text;
};

// What ScanDat and DatScanner find.
struct DatFacts {
  int nul_line = 0;      // the first line that holds a NUL byte; 0: none
  int opening_line = 0;  // the line that opens the body; 0: none
  int last_line = 0;     // the number of lines of the file
  bool closed = true;    // the body has the closing line its kind needs
  std::int64_t comments = 0;
  std::vector<BodyComment> first_comments;  // the first kKeptComments of them

  static constexpr size_t kKeptComments = 8;
};

// Takes a file's lines in turn, as the section rules of a kind place them.
class DatScanner {
 public:
  explicit DatScanner(const KindFacts& facts);
  // `n` counts from 1.
  core::LinePlace Line(std::string_view line, int n);
  // Whether the last line given was a comment line inside the body.
  bool LastWasComment() const { return last_comment_; }
  // After the last line.
  DatFacts Finish();

 private:
  BodyShape shape_;
  core::SectionRule rule_;
  DatFacts facts_;
  bool in_body_ = false;
  bool ended_ = false;
  bool last_body_closes_ = false;
  bool last_comment_ = false;
};

// Scans the whole file (or memory file).
DatFacts ScanDat(const KindFacts& facts, const std::string& path);

// "the "}" line that ends the body" and the like, for the kind's shape.
std::string ClosingLineText(BodyShape shape);

}  // namespace vorn::host
