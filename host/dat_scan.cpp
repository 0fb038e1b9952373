#include "host/dat_scan.h"

#include "platform/text_file.h"

namespace vorn::host {

TStringList KeptHeader(const std::string& path) {
  TStringList header;
  TTextReader file;
  file.Reset(path);
  std::string line;
  // A first line that is the byte order mark alone would read back as the mark in front of the
  // next line (the way a mark in front of the opening line is kept), so it goes there.
  bool bom = false;
  for (int n = 1; !file.Eof(); ++n) {
    file.ReadLn(line);
    const std::string_view text = n == 1 ? AfterBom(line) : std::string_view(line);
    if (n == 1 && text.empty() && line.size() == kUtf8Bom.size()) {
      bom = true;
      continue;
    }
    if (!text.empty() && text[0] == '{') {
      if (bom || text.size() != line.size()) header.Add(kUtf8Bom);
      return header;
    }
    header.Add(bom ? std::string(kUtf8Bom) + line : line);
    bom = false;
  }
  if (bom) header.Add(kUtf8Bom);
  return header;
}

DatScanner::DatScanner(const KindFacts& facts) : shape_(facts.shape), rule_(facts.end) {}

core::LinePlace DatScanner::Line(std::string_view line, int n) {
  using core::LinePlace;
  const LinePlace place = rule_.Place(line, n);
  facts_.last_line = n;
  if (facts_.nul_line == 0 && line.find('\0') != std::string_view::npos) facts_.nul_line = n;
  last_comment_ = false;
  switch (place) {
    case LinePlace::kOpening:
      facts_.opening_line = n;
      in_body_ = true;
      last_body_closes_ = false;
      break;
    case LinePlace::kBody:
      last_body_closes_ = !line.empty() && line[0] == '}';
      break;
    case LinePlace::kClosing:
      ended_ = true;
      in_body_ = false;
      break;
    case LinePlace::kDropped:
      if (in_body_ && !line.empty() && line[0] == '/') {
        last_comment_ = true;
        if (facts_.first_comments.size() < DatFacts::kKeptComments)
          facts_.first_comments.push_back({n, std::string(line)});
        ++facts_.comments;
      }
      break;
    case LinePlace::kHeader:
    case LinePlace::kTrailer:
      break;
  }
  return place;
}

DatFacts DatScanner::Finish() {
  // A body that never meets its end rule is whole when its last block or group is closed: a body
  // of fewer blocks or groups than the end rule counts, or without the last numbered group. The
  // one-line kinds end at their first closing line, so they need that line.
  facts_.closed =
      facts_.opening_line == 0 || ended_ || (shape_ != BodyShape::kLines && last_body_closes_);
  return facts_;
}

DatFacts ScanDat(const KindFacts& facts, const std::string& path) {
  DatScanner scanner(facts);
  TTextReader file;
  file.Reset(path);
  std::string line;
  for (int n = 1; !file.Eof();) {
    file.ReadLn(line);
    scanner.Line(line, n++);
  }
  return scanner.Finish();
}

std::string ClosingLineText(BodyShape shape) {
  switch (shape) {
    case BodyShape::kLines:
      return "the \"}\" line that ends the body";
    case BodyShape::kBlocks:
      return "the \"}\" line that closes its last record";
    case BodyShape::kGroups:
    case BodyShape::kNumberedGroups:
      return "the \"}\" line that closes its last group";
  }
  return "its closing line";
}

}  // namespace vorn::host
