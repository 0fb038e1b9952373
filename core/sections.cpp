#include "core/sections.h"

#include "core/messages.h"
#include "platform/dialogs.h"
#include "platform/sysutils.h"
#include "platform/text_file.h"

namespace vorn::core {

LinePlace SectionRule::Place(std::string_view line, int n) {
  char first = line.empty() ? '\0' : line[0];
  switch (state_) {
    case State::kHeader: {
      // A byte order mark stays with the header so that it is written back; the line behind it
      // is judged by its own first character.
      const std::string_view text = n == 1 ? AfterBom(line) : line;
      first = text.empty() ? '\0' : text[0];
      if (first == '/') return LinePlace::kHeader;
      // Before the body opens, a line that starts with neither '/' nor '{', an empty one included,
      // is lost, so a later save does not bring it back.
      if (first != '{') return LinePlace::kDropped;
      if (rule_ == BodyEnd::kFirstClose)
        state_ = State::kBody;
      else
        state_ = rule_ == BodyEnd::kGroup91 ? State::kUnitGroups : State::kBody;
      return LinePlace::kOpening;
    }
    case State::kBody:
      if (first == '\0' || first == '/') return LinePlace::kDropped;
      if (first != '}') return LinePlace::kBody;
      if (rule_ == BodyEnd::kFirstClose) {
        state_ = State::kTrailer;
        return LinePlace::kClosing;
      }
      // Groups inside the body close with '}' lines of their own, so the end is found by count:
      // under kSeventhClose the first six come back as kBody and the seventh as kClosing.
      ++closing_lines_;
      if (closing_lines_ == (rule_ == BodyEnd::kSeventhClose ? 7 : 11)) {
        state_ = State::kTrailer;
        return LinePlace::kClosing;
      }
      return LinePlace::kBody;
    case State::kUnitGroups:
      if (first == '\0' || first == '/') return LinePlace::kDropped;
      if (line.size() >= 3 && line[1] == '9' && line[2] == '1') {
        if (first != '{') return LinePlace::kDropped;
        state_ = State::kUnitLast;
      }
      return LinePlace::kBody;
    case State::kUnitLast:
      if (first == '\0' || first == '/') return LinePlace::kDropped;
      if (first != '}') return LinePlace::kBody;
      state_ = State::kTrailer;
      return LinePlace::kClosing;
    case State::kTrailer:
      // No line leads out of this state: blank lines, comments and braces behind the body are kept
      // as they are.
      return LinePlace::kTrailer;
  }
  return LinePlace::kDropped;
}

LinePlace SectionSplitter::Line(const std::string& line, int n) {
  return Put(line, n, nullptr);
}

LinePlace SectionSplitter::Line(std::string&& line, int n) {
  return Put(line, n, &line);
}

LinePlace SectionSplitter::Put(const std::string& line, int n, std::string* taken) {
  const LinePlace place = rule_.Place(line, n);
  const bool framing_kept = rule_.Rule() != BodyEnd::kFirstClose;
  switch (place) {
    case LinePlace::kHeader:
      s_.FirstText.Add(line);
      break;
    case LinePlace::kOpening: {
      const std::string_view text = n == 1 ? AfterBom(line) : std::string_view(line);
      // The sizes differ only if a mark was taken off. It becomes a header line of its own, which
      // SaveDataToFile recognises by comparing the first header line with the mark.
      if (text.size() != line.size()) s_.FirstText.Add(kUtf8Bom);
      if (framing_kept) s_.DataText.AddObject(text, n);
      break;
    }
    case LinePlace::kBody:
      // line and *taken are one string here, so line must not be read after the move; Place has
      // finished with it by then.
      if (taken != nullptr)
        s_.DataText.AddTaking(std::move(*taken), n);
      else
        s_.DataText.AddObject(std::string_view(line), n);
      break;
    case LinePlace::kClosing:
      if (framing_kept) s_.DataText.AddObject(std::string_view(line), n);
      break;
    case LinePlace::kTrailer:
      s_.SecondText.Add(line);
      break;
    case LinePlace::kDropped:
      break;
  }
  return place;
}

void LoadDataFromFile(const std::string& path, BodyEnd rule, Sections sections) {
  if (path.empty() || !FileExists(path)) {
    MessageDlg(kFileNotFound, TMsgDlgType::mtWarning, mbOK, 0);
    return;
  }
  sections.FirstText.Clear();
  sections.DataText.Clear();
  sections.SecondText.Clear();
  TTextReader file;
  file.Reset(path);
  SectionSplitter splitter(rule, sections);
  std::string line;
  int n = 0;
  while (!file.Eof()) {
    file.ReadLn(line);
    splitter.Line(std::move(line), ++n);
  }
  file.Close();
}

void SaveDataToFile(const std::string& path, const Sections& sections) {
  TTextWriter file;
  file.Rewrite(path);
  // A header that is only a byte order mark goes in front of the next line, as it was read.
  const TStringList& header = sections.FirstText;
  const bool bare_bom = header.Count() > 0 && header[0] == kUtf8Bom;
  std::string joined;
  auto write = [&](std::string_view line) {
    if (joined.empty()) return file.WriteLn(line);
    joined += line;
    file.WriteLn(joined);
    joined.clear();
  };
  if (bare_bom) joined = kUtf8Bom;
  // A memory file gets its whole size at once (the export proofs build their text in one).
  size_t bytes = 0;
  const TStringList* lists[] = {&header, &sections.DataText, &sections.SecondText};
  // Two bytes per line are for CR LF: a body of "{" and "}" counts 6. A bare mark joined to a next
  // line makes the sum 2 too high.
  for (const TStringList* list : lists)
    for (const std::string_view line : *list) bytes += line.size() + 2;
  file.Reserve(bytes);
  for (int i = bare_bom ? 1 : 0; i < header.Count(); ++i) write(header[i]);
  for (const std::string_view line : sections.DataText) write(line);
  for (const std::string_view line : sections.SecondText) write(line);
  // Still set only if the mark had no line behind it to join; it is then written alone.
  if (!joined.empty()) file.WriteLn(joined);
  file.Close();
}

}  // namespace vorn::core
