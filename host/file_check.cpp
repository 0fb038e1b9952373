/*
 * Runs a DAT file through its kind's import into memory and back out through its export, then
 * explains each line that differs. Both texts are cut into raw lines by SplitRaw and sorted into
 * sections by Place, using the same rules. CheckFile then walks the file's lines with one cursor
 * and the written body with another, asking LineReason, DroppedReason and GroupsOf for the
 * wording. Findings about the file as a whole are appended after the walk, so the list is sorted
 * by line at the end.
 */
#include "host/file_check.h"

#include <string_view>

#include "core/sections.h"
#include "core/tokens.h"
#include "host/dat_scan.h"
#include "host/encoded_data_set.h"
#include "host/import_errors.h"
#include "host/line_proof.h"
#include "host/quiet_messages.h"
#include "host/records.h"
#include "host/wording.h"
#include "platform/db/memory_data_set.h"
#include "platform/memory_file.h"

namespace vorn::host {

namespace {

// A file's lines as bytes, each with whether it ended in CR LF, in LF alone, or not at all.
struct RawLine {
  std::string text;
  enum End : char { kCrLf, kLf, kNone } end = kCrLf;
};

// The bytes "a\r\nb\nc" give a with kCrLf, b with kLf and c with kNone. Only one CR is taken off,
// so "a\r\r\n" keeps a CR in its text. Empty input gives no lines, and a final line end adds no
// empty line after it.
std::vector<RawLine> SplitRaw(const std::string& bytes) {
  std::vector<RawLine> out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t nl = bytes.find('\n', pos);
    RawLine l;
    if (nl == std::string::npos) {
      l.text = bytes.substr(pos);
      l.end = RawLine::kNone;
      // A CR at the very end of the file is removed from the text, but the line still counts as
      // having no end.
      if (!l.text.empty() && l.text.back() == '\r') l.text.pop_back();
      pos = bytes.size();
    } else {
      l.text = bytes.substr(pos, nl - pos);
      l.end = RawLine::kLf;
      if (!l.text.empty() && l.text.back() == '\r') {
        l.text.pop_back();
        l.end = RawLine::kCrLf;
      }
      pos = nl + 1;
    }
    out.push_back(std::move(l));
  }
  return out;
}

// What the section rules make of every line of a text: header, body (with the body line's index
// in the kept body), trailer, or dropped.
struct Placed {
  enum Where : char { kHeader, kBody, kTrailer, kDropped } where = kDropped;
  // Stays -1 for a line that is not in the kept body; the index is valid only with kBody.
  int body_index = -1;
};

struct Split {
  TStringList header, body, trailer;
  std::vector<Placed> placed;  // per line of the text
};

// Feeds the splitter one line at a time and learns where each went from which list grew. A line
// that grows none stays kDropped. The result has one entry per input line, so both can be read
// with the same index.
Split Place(const KindFacts& facts, const std::vector<RawLine>& lines) {
  Split s;
  core::SectionSplitter splitter(facts.end, {s.header, s.body, s.trailer});
  s.placed.resize(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const int h = s.header.Count(), b = s.body.Count(), t = s.trailer.Count();
    splitter.Line(lines[i].text, static_cast<int>(i + 1));
    if (s.header.Count() > h) s.placed[i].where = Placed::kHeader;
    if (s.trailer.Count() > t) s.placed[i].where = Placed::kTrailer;
    // The count before the line was added is the index at which it landed: with three body lines
    // kept already, this one is number 3 counting from zero.
    if (s.body.Count() > b) s.placed[i] = {Placed::kBody, b};
  }
  return s;
}

std::vector<std::string> Tokens(const KindFacts& facts, std::string_view line) {
  std::vector<std::string> out;
  core::SplitTokens(
      line, [&](char c) { return IsDelimiter(facts, c); },
      [&](std::string_view t) { out.emplace_back(t); });
  return out;
}

// Compares as signed whole numbers, so "007" equals "7" and "+5" equals "5". Text that is empty, a
// lone sign or holds anything but digits after the sign equals nothing, not even itself.
bool SameNumber(const std::string& a, const std::string& b) {
  auto digits = [](const std::string& s, long long& v) {
    // At most 17 characters are accepted, which keeps the sum below 10^17 and so within a long
    // long.
    if (s.empty() || s.size() > 17) return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return false;
    v = 0;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    if (s[0] == '-') v = -v;
    return true;
  };
  long long x, y;
  return digits(a, x) && digits(b, y) && x == y;
}

// How many values of the line end in a blank right before their closing double quote, as a name
// of several words does once it has been stored.
int WordEnds(const std::string& line) {
  int n = 0;
  // The test looks two characters back, hence the start at 2. A value holding a single blank, "\"
  // \"", is not counted, because the character before the blank is itself a quote.
  for (size_t i = 2; i < line.size(); ++i)
    if (line[i] == '"' && line[i - 1] == ' ' && line[i - 2] != ' ' && line[i - 2] != '"') ++n;
  return n;
}

// Why line `o` of the file is written as `b`.
std::string LineReason(const KindFacts& facts, const std::string& o, const std::string& b) {
  // The reasons are tried from the most specific to the most general, and the first that fits is
  // returned. Control bytes come first because they explain a difference whatever the tokens look
  // like.
  if (std::string control = ControlByteReason(o); !control.empty()) return control;
  const std::vector<std::string> to = Tokens(facts, o), tb = Tokens(facts, b);
  // A blank stands in for the last character of an empty line, where back() must not be called.
  const bool open_end = !IsDelimiter(facts, o.empty() ? ' ' : o.back());
  if (to == tb) {
    // Same words: either a name of several words gains its blank, or only the blanks move.
    if (WordEnds(b) > WordEnds(o))
      return "a name of several words gains a blank after its last word";
    if (open_end) return "the text after the last delimiter is dropped (no closing double quote)";
    return "the values are re-aligned (the blanks between them are the format's own)";
  }
  // Applies only when the written tokens are the beginning of the file's. With five tokens in the
  // file and three written, the fourth is named and "and 1 more" follows.
  if (tb.size() < to.size() && std::equal(tb.begin(), tb.end(), to.begin()))
    return "tokens past the last field are dropped: '" + to[tb.size()] + "'" +
           (to.size() - tb.size() > 1
                ? " and " + std::to_string(to.size() - tb.size() - 1) + " more"
                : "");
  // Every differing pair must be equal as numbers before this reason is given; then the first such
  // pair is named, as in "the number 007 is written as 7".
  if (to.size() == tb.size()) {
    bool numbers = true;
    for (size_t i = 0; i < to.size() && numbers; ++i)
      numbers = to[i] == tb[i] || SameNumber(to[i], tb[i]);
    if (numbers)
      for (size_t i = 0; i < to.size(); ++i)
        if (to[i] != tb[i]) return "the number " + to[i] + " is written as " + tb[i];
  }
  if (open_end) return "the text after the last delimiter is dropped (no closing double quote)";
  return "it would be written as: " + b;
}

// "groups are five records each", for a body of groups.
std::string GroupsOf(const KindProof& kind) {
  return "groups are " + NumberWord(kind.facts.group_size) + " records each";
}

// Why the section rules drop a non-empty body line that is no comment.
std::string DroppedReason(const KindFacts& facts, const std::string& line) {
  const std::string last = std::to_string(facts.last_group);
  // The size test keeps the comparison from position 1 inside the line. If last_group were 12, a
  // line beginning "012" would match.
  if (facts.shape == BodyShape::kNumberedGroups && line.size() > last.size() &&
      line.compare(1, last.size(), last) == 0)
    return "before group " + last + " a line with " + last +
           " as its second and third characters is read only when it begins with \"{\"";
  return "the format reads no line of this shape here";
}

}  // namespace

std::vector<LineFinding> CheckFile(const KindProof& kind, const std::string& dat,
                                   const Encoding* encoding) {
  // The raw bytes are kept apart from the import's own reading, since line ends and dropped lines
  // do not survive in the records.
  const std::vector<RawLine> original = SplitRaw(ReadBytes(dat));

  TMemDataSet records;
  records.TableName = kind.kind;
  records.SetColumns(kind.layout);
  TStringList header, trailer;
  try {
    ReadDat(kind.processor, dat, records, &header, &trailer, encoding);
  } catch (Exception& e) {
    ExplainImportError(e, kind, dat);
  }
  TMemoryFile text;
  {
    QuietMessages quiet;
    TEncodedDataSet encoded(records, encoding, kind.kind);
    // With an encoding the writer reads the records through the encoding data set, otherwise
    // straight from memory. The block ends the writer before the text's content is read below.
    HostedProcessor writer(kind.processor, text.Path(),
                           encoding != nullptr ? static_cast<TDataSet*>(&encoded) : &records);
    // The header and trailer are not part of the records, so they are handed over before the
    // export runs.
    writer.FirstText() = header;
    writer.SecondText() = trailer;
    writer.ProcessDataBase();
  }
  const std::vector<RawLine> written = SplitRaw(text.Content());

  const Split o = Place(kind.facts, original);
  const Split w = Place(kind.facts, written);
  std::vector<LineFinding> out;
  auto add = [&](size_t i, std::string reason) {
    out.push_back({static_cast<int>(i + 1), std::move(reason)});
  };

  // The body lines of the written text, walked alongside the file's.
  int j = 0;
  const bool framed = kind.shape == BodyShape::kLines;  // "{" and "}" are not kept as body lines
  bool opened = false;
  int lf_lines = 0, first_lf = -1;
  for (size_t i = 0; i < original.size(); ++i) {
    const RawLine& line = original[i];
    if (line.end == RawLine::kLf && ++lf_lines == 1) first_lf = static_cast<int>(i);
    if (line.end == RawLine::kNone) add(i, "the last line has no line end; vorn writes CR LF");
    const Placed& p = o.placed[i];
    switch (p.where) {
      case Placed::kHeader:
      case Placed::kTrailer:
        break;  // kept as they are
      case Placed::kDropped:
        // Only the first such line before the body opens is taken as the opener; it is reported
        // just when it holds more than the bracket.
        if (!opened && !line.text.empty() && line.text[0] == '{') {
          opened = true;  // the line that opens the body
          if (line.text != "{") add(i, "the line that opens the body is written as \"{\"");
          break;
        }
        if (opened && framed && !line.text.empty() && line.text[0] == '}') {
          if (line.text != "}") add(i, "the line that ends the body is written as \"}\"");
          break;
        }
        // Lines before the body are kept as they are, whatever they hold.
        if (!opened) break;
        if (line.text.empty())
          add(i, "an empty line inside the body is dropped");
        else if (line.text[0] == '/')
          add(i, "a comment line inside the body is dropped");
        else
          add(i, "the line is dropped: " + DroppedReason(kind.facts, line.text));
        break;
      case Placed::kBody: {
        opened = true;
        const std::string_view mine = o.body[p.body_index];
        if (j < w.body.Count() && w.body[j] == mine) {
          ++j;
          break;
        }
        const bool record = !mine.empty() && mine[0] != '{' && mine[0] != '}';
        // The written text may hold a framing line the file lacks (a group closed or opened).
        std::string opened_before;
        // Only a record skips framing lines. If the file has a record where the export wrote a
        // closing line, "{ 2" and then the record, both framing lines are passed and "{ 2" is
        // remembered for the message.
        while (record && j < w.body.Count() && !w.body[j].empty() &&
               (w.body[j][0] == '{' || w.body[j][0] == '}') && w.body[j] != mine) {
          if (w.body[j][0] == '{') opened_before = w.body[j];
          ++j;
        }
        if (j >= w.body.Count()) {
          add(i, "the line gives no record and is not written back");
          break;
        }
        const std::string_view theirs = w.body[j];
        const bool their_record = !theirs.empty() && theirs[0] != '{' && theirs[0] != '}';
        if (record && !their_record) {
          add(i, "the line gives no record and is not written back");
          break;
        }
        // The cursor is left on the written record, which the next record of the file is then
        // compared with.
        if (!record && their_record) {
          add(i, kind.shape == BodyShape::kGroups
                     ? GroupsOf(kind) + ": this line is not written back here"
                     : "the line is not written back (the export writes its own group lines)");
          break;
        }
        if (!opened_before.empty()) {
          add(i,
              kind.shape == BodyShape::kGroups
                  ? GroupsOf(kind) + ": a new group, " + opened_before + ", opens before this line"
                  : "a new group, " + opened_before + ", opens before this line");
          // With equal text the new group is the whole difference. Otherwise the line goes on to
          // get a second finding for its own text.
          if (theirs == mine) {
            ++j;
            break;
          }
        }
        if (!record) {
          add(i, "the line is written as " + std::string(theirs));
          ++j;
          break;
        }
        add(i, LineReason(kind.facts, std::string(mine), std::string(theirs)));
        ++j;
        break;
      }
    }
  }
  // What makes the import refuse the file as a whole.
  const DatFacts facts = ScanDat(kind.facts, dat);
  // Line numbers from the scan count from 1, while add takes an index from 0, hence the
  // subtraction here and below.
  if (facts.nul_line > 0)
    add(static_cast<size_t>(facts.nul_line - 1),
        "the line holds a NUL byte, and the import refuses a file that holds one");
  if (!facts.closed)
    add(static_cast<size_t>(facts.last_line - 1), "the file ends inside the body, without " +
                                                      ClosingLineText(kind.shape) +
                                                      ", and the import refuses it");
  if (first_lf >= 0)
    out.push_back({first_lf + 1, "ends in LF alone; vorn writes CR LF" +
                                     (lf_lines > 1 ? " (so do " + std::to_string(lf_lines - 1) +
                                                         " more lines of the file)"
                                                   : std::string())});
  // A stable sort keeps several findings on one line in the order they were added.
  std::stable_sort(out.begin(), out.end(),
                   [](const LineFinding& a, const LineFinding& b) { return a.line < b.line; });
  return out;
}

std::string DescribeFinding(const std::string& dat, const LineFinding& f) {
  return dat + ":" + std::to_string(f.line) + ": " + f.reason;
}

}  // namespace vorn::host
