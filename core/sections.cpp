#include "core/sections.h"

#include "core/messages.h"
#include "platform/dialogs.h"
#include "platform/sysutils.h"
#include "platform/text_file.h"

namespace vorn::core {

void SectionSplitter::Line(const std::string& line, int n) {
  char first = line.empty() ? '\0' : line[0];
  switch (state_) {
    case State::kHeader: {
      // A byte order mark stays with the header so that it is written back; the line behind it
      // is judged by its own first character.
      const std::string_view text = n == 1 ? AfterBom(line) : std::string_view(line);
      first = text.empty() ? '\0' : text[0];
      if (first == '/') {
        s_.FirstText.Add(line);
      } else if (first == '{') {
        if (text.size() != line.size()) s_.FirstText.Add(kUtf8Bom);
        if (rule_ == BodyEnd::kFirstClose) {
          state_ = State::kBody;
        } else {
          AddBody(text, n);
          state_ = rule_ == BodyEnd::kGroup91 ? State::kUnitGroups : State::kBody;
        }
      }
      return;
    }
    case State::kBody:
      if (first == '\0' || first == '/') return;
      if (first != '}') {
        AddBody(line, n);
        return;
      }
      if (rule_ == BodyEnd::kFirstClose) {
        state_ = State::kTrailer;
        return;
      }
      AddBody(line, n);
      ++closing_lines_;
      if (closing_lines_ == (rule_ == BodyEnd::kSeventhClose ? 7 : 11)) state_ = State::kTrailer;
      return;
    case State::kUnitGroups:
      if (first == '\0' || first == '/') return;
      if (line.size() >= 3 && line[1] == '9' && line[2] == '1') {
        if (first == '{') {
          AddBody(line, n);
          state_ = State::kUnitLast;
        }
        return;
      }
      AddBody(line, n);
      return;
    case State::kUnitLast:
      if (first == '\0' || first == '/') return;
      AddBody(line, n);
      if (first == '}') state_ = State::kTrailer;
      return;
    case State::kTrailer:
      s_.SecondText.Add(line);
      return;
  }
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
    splitter.Line(line, ++n);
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
  auto write = [&](const std::string& line) {
    if (joined.empty()) return file.WriteLn(line);
    joined += line;
    file.WriteLn(joined);
    joined.clear();
  };
  if (bare_bom) joined = kUtf8Bom;
  // A memory file gets its whole size at once (the export proofs build their text in one).
  size_t bytes = 0;
  const TStringList* lists[] = {&header, &sections.DataText, &sections.SecondText};
  for (const TStringList* list : lists)
    for (const std::string& line : *list) bytes += line.size() + 2;
  file.Reserve(bytes);
  for (int i = bare_bom ? 1 : 0; i < header.Count(); ++i) write(header[i]);
  for (const std::string& line : sections.DataText) write(line);
  for (const std::string& line : sections.SecondText) write(line);
  if (!joined.empty()) file.WriteLn(joined);
  file.Close();
}

}  // namespace vorn::core
