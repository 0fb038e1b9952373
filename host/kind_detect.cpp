#include "host/kind_detect.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <future>
#include <map>
#include <system_error>

#include "formats/kinds.h"
#include "platform/classes.h"
#include "platform/exceptions.h"
#include "platform/os/path.h"

namespace vorn::host {

namespace {

// At most this many record lines decide; a body that looks like a kind for its first thousands
// of records is that kind.
constexpr size_t kLinesConsidered = 2000;

// One piece of a line: text in double quotes, or a run of other characters between blanks.
struct Item {
  bool quoted;
  std::string_view text;
};

// Splits a line into items; nothing when a double quote is left open.
std::optional<std::vector<Item>> Items(std::string_view line) {
  std::vector<Item> items;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
    } else if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      items.push_back({true, line.substr(i + 1, close - i - 1)});
      i = close + 1;
    } else {
      const size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '"') ++i;
      items.push_back({false, line.substr(start, i - start)});
    }
  }
  return items;
}

bool IsDelimiter(char c) {
  return c == ' ' || c == '"';
}

// Hands `each` the words of a text that blanks and double quotes delimit, in order, until it
// returns false; returns false then. Thousands of record lines are read so: no list is built.
template <typename Each>
bool ForEachToken(std::string_view text, Each each) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsDelimiter(text[i])) ++i;
    if (i == text.size()) break;
    const size_t start = i;
    while (i < text.size() && !IsDelimiter(text[i])) ++i;
    if (!each(text.substr(start, i - start))) return false;
  }
  return true;
}

// The words of a text that blanks and double quotes delimit.
std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> out;
  ForEachToken(line, [&out](std::string_view t) {
    out.push_back(t);
    return true;
  });
  return out;
}

// The tokens an import makes of a line: as Tokens, but a token still open at the end of the line
// is dropped, as every kind's tokenizer drops it.
std::vector<std::string_view> ImportTokens(std::string_view line) {
  std::vector<std::string_view> out = Tokens(line);
  if (!out.empty() && !line.empty() && line.back() != ' ' && line.back() != '"') out.pop_back();
  return out;
}

bool IsInteger(std::string_view t) {
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One item of a shape (see formats/kinds.def).
struct Element {
  enum Type { kOpen, kClose, kGroupLine, kAny, kInts, kWordInts, kKeyword, kRepeat };
  Type type = kKeyword;
  size_t count = 0;            // kInts, kWordInts
  std::string_view keyword;    // kKeyword
  std::vector<Element> inner;  // kRepeat
};
using Shape = std::vector<Element>;

size_t ParseShape(const std::vector<std::string_view>& words, size_t at, Shape& out) {
  while (at < words.size()) {
    const std::string_view w = words[at++];
    if (w == ")*") return at;
    Element e;
    if (w == "{") {
      e.type = Element::kOpen;
    } else if (w == "}") {
      e.type = Element::kClose;
    } else if (w == "{#") {
      e.type = Element::kGroupLine;
    } else if (w == "$") {
      e.type = Element::kAny;
    } else if (w == "(") {
      e.type = Element::kRepeat;
      at = ParseShape(words, at, e.inner);
    } else if (w[0] == '#' || w.starts_with("w#")) {
      e.type = w[0] == '#' ? Element::kInts : Element::kWordInts;
      const std::string_view n = w.substr(w.find('#') + 1);
      e.count = n.empty() ? 1 : static_cast<size_t>(std::stoul(std::string(n)));
    } else {
      e.keyword = w;
    }
    out.push_back(std::move(e));
  }
  return at;
}

std::vector<Shape> ParseSignature(std::string_view signature) {
  std::vector<Shape> shapes;
  size_t at = 0;
  while (at <= signature.size()) {
    size_t bar = signature.find(" | ", at);
    if (bar == std::string_view::npos) bar = signature.size();
    Shape shape;
    ParseShape(Tokens(signature.substr(at, bar - at)), 0, shape);
    shapes.push_back(std::move(shape));
    at = bar + 3;
  }
  return shapes;
}

// The alternatives of a signature; those of the kind table are parsed once, others each time.
class Shapes {
 public:
  explicit Shapes(std::string_view signature) {
    const auto& known = Known();
    const auto it = known.find(signature);
    if (it != known.end()) {
      shapes_ = &it->second;
    } else {
      own_ = ParseSignature(signature);
      shapes_ = &own_;
    }
  }
  auto begin() const { return shapes_->begin(); }
  auto end() const { return shapes_->end(); }

 private:
  static const std::map<std::string_view, std::vector<Shape>>& Known();
  const std::vector<Shape>* shapes_;
  std::vector<Shape> own_;
};

const std::map<std::string_view, std::vector<Shape>>& Shapes::Known() {
  static const std::map<std::string_view, std::vector<Shape>> known = [] {
    std::map<std::string_view, std::vector<Shape>> out;
    for (const KindInfo& k : kKinds) out.emplace(k.signature, ParseSignature(k.signature));
    return out;
  }();
  return known;
}

bool IsFraming(const Shape& shape) {
  return std::all_of(shape.begin(), shape.end(), [](const Element& e) {
    return e.type == Element::kOpen || e.type == Element::kClose || e.type == Element::kGroupLine;
  });
}

bool MatchOne(const Element& e, const Item& item) {
  switch (e.type) {
    case Element::kOpen:
      return !item.quoted && item.text == "{";
    case Element::kClose:
      return !item.quoted && item.text == "}";
    case Element::kGroupLine:
      return !item.quoted && item.text.size() > 1 && item.text[0] == '{' &&
             IsInteger(item.text.substr(1));
    case Element::kAny:
      return item.quoted;
    case Element::kKeyword:
      return item.quoted && item.text == e.keyword;
    case Element::kInts:
    case Element::kWordInts: {
      if (!item.quoted) return false;
      const size_t words = e.type == Element::kWordInts ? 1 : 0, wanted = e.count + words;
      size_t seen = 0;
      const bool fits = ForEachToken(item.text, [&](std::string_view t) {
        return ++seen <= wanted && (seen <= words || IsInteger(t));
      });
      return fits && seen == wanted;
    }
    case Element::kRepeat:
      return false;
  }
  return false;
}

// Strict matching: the quoted pieces as the kind writes them.
bool Match(const Shape& s, size_t si, const std::vector<Item>& items, size_t ii) {
  if (si == s.size()) return ii == items.size();
  const Element& e = s[si];
  if (e.type == Element::kRepeat) {
    if (Match(s, si + 1, items, ii)) return true;
    // One more round of the inner shape, then the repeat again.
    Shape again = e.inner;
    again.insert(again.end(), s.begin() + static_cast<long>(si), s.end());
    return !e.inner.empty() && Match(again, 0, items, ii);
  }
  return ii < items.size() && MatchOne(e, items[ii]) && Match(s, si + 1, items, ii + 1);
}

// Loose matching: the tokens as an import takes them, where a text may be any words, digits too.
bool MatchTokens(const Shape& s, size_t si, const std::vector<std::string_view>& t, size_t ti) {
  if (si == s.size()) return ti == t.size();
  const Element& e = s[si];
  switch (e.type) {
    case Element::kRepeat: {
      if (MatchTokens(s, si + 1, t, ti)) return true;
      Shape again = e.inner;
      again.insert(again.end(), s.begin() + static_cast<long>(si), s.end());
      return !e.inner.empty() && MatchTokens(again, 0, t, ti);
    }
    case Element::kAny:
      for (size_t n = 1; ti + n <= t.size(); ++n)
        if (MatchTokens(s, si + 1, t, ti + n)) return true;
      return false;
    case Element::kKeyword:
      return ti < t.size() && t[ti] == e.keyword && MatchTokens(s, si + 1, t, ti + 1);
    case Element::kInts:
    case Element::kWordInts: {
      const size_t words = e.type == Element::kWordInts ? 1 : 0;
      if (ti + words + e.count > t.size()) return false;
      for (size_t k = ti + words; k < ti + words + e.count; ++k)
        if (!IsInteger(t[k])) return false;
      return MatchTokens(s, si + 1, t, ti + words + e.count);
    }
    default:
      return false;
  }
}

bool IsFramingLine(std::string_view line) {
  return !line.empty() && (line[0] == '{' || line[0] == '}');
}

struct Body {
  std::span<const std::string> framing;
  std::span<const std::string> records;
};

bool LineMatches(const Shapes& shapes, std::string_view line) {
  const std::optional<std::vector<Item>> items = Items(line);
  return items && std::any_of(shapes.begin(), shapes.end(),
                              [&](const Shape& shape) { return Match(shape, 0, *items, 0); });
}

bool LinesMatch(const Shapes& shapes, std::span<const std::string> lines) {
  return std::all_of(lines.begin(), lines.end(),
                     [&](std::string_view line) { return LineMatches(shapes, line); });
}

// Where the first record fits, the rest of a large sample is matched in pieces at once: a file of
// its kind is matched to the end of the sample before every import.
constexpr size_t kPieceLines = 256;
constexpr size_t kMostPieces = 4;

bool StrictFit(std::string_view signature, const Body& body) {
  if (body.records.empty()) return false;
  const Shapes shapes(signature);
  if (!LinesMatch(shapes, body.framing) || !LinesMatch(shapes, body.records.first(1))) return false;
  const std::span<const std::string> rest = body.records.subspan(1);
  const size_t pieces = std::clamp<size_t>(rest.size() / kPieceLines, 1, kMostPieces);
  const size_t per_piece = (rest.size() + pieces - 1) / pieces;
  std::vector<std::future<bool>> others;
  for (size_t at = per_piece; at < rest.size(); at += per_piece) {
    const std::span<const std::string> piece =
        rest.subspan(at, std::min(per_piece, rest.size() - at));
    try {
      others.push_back(
          std::async(std::launch::async, [&shapes, piece] { return LinesMatch(shapes, piece); }));
    } catch (const std::system_error&) {
      // No thread to be had: this thread matches the piece.
      if (!LinesMatch(shapes, piece)) return false;
    }
  }
  bool fits = LinesMatch(shapes, rest.first(std::min(per_piece, rest.size())));
  for (std::future<bool>& other : others) fits = other.get() && fits;
  return fits;
}

bool LooseFit(std::string_view signature, const Body& body) {
  if (body.records.empty()) return false;
  const Shapes shapes(signature);
  if (!LinesMatch(shapes, body.framing)) return false;
  for (std::string_view line : body.records) {
    const std::vector<std::string_view> tokens = ImportTokens(line);
    bool fits = false;
    for (const Shape& shape : shapes)
      if (!IsFraming(shape) && MatchTokens(shape, 0, tokens, 0)) fits = true;
    if (!fits) return false;
  }
  return true;
}

// Each kind name once, in table order: both packages' namesakes read the same text.
std::vector<const KindInfo*> DistinctKinds() {
  std::vector<const KindInfo*> out;
  for (const KindInfo& k : kKinds)
    if (std::none_of(out.begin(), out.end(), [&](const KindInfo* o) { return o->name == k.name; }))
      out.push_back(&k);
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A file named like a kind's example file or like the kind puts that kind first.
void OrderByName(std::vector<std::string>& kinds, std::string_view file_name) {
  const std::string stem = Upper(os::Utf8Path(os::FsPath(std::string(file_name)).stem()));
  if (stem.empty()) return;
  auto named = [&](const std::string& kind) {
    const KindInfo* k = FindKindInfo(kFirstPackage, kind);
    const std::string example =
        k == nullptr ? "" : Upper(k->example.substr(0, k->example.find('.')));
    return stem == example || stem == Upper(kind);
  };
  std::stable_partition(kinds.begin(), kinds.end(), named);
}

// Lines after the last one that begins with "}" are no part of the body; without one, the body
// runs to the end of the file.
Body BodyOf(std::span<const std::string> framing, size_t framing_closed,
            std::span<const std::string> records, size_t records_closed, bool closed) {
  return {framing.first(closed ? framing_closed : framing.size()),
          records.first(closed ? records_closed : records.size())};
}

bool NumbersOnly(const Body& body) {
  return !body.records.empty() &&
         std::all_of(body.records.begin(), body.records.end(), [](std::string_view l) {
           const std::vector<std::string_view> t = ImportTokens(l);
           return std::all_of(t.begin(), t.end(), IsInteger);
         });
}

}  // namespace

void BodySample::Add(std::string_view line) {
  if (!open_) {
    if (line.empty() || line[0] != '{') return;
    open_ = true;
  }
  if (line.empty() || line[0] == '/') return;
  if (IsFramingLine(line)) {
    framing_.emplace_back(line);
    if (line[0] == '}') {
      closed_ = true;
      framing_closed_ = framing_.size();
      records_closed_ = records_.size();
    }
  } else if (records_.size() < kLinesConsidered) {
    records_.emplace_back(line);
  }
}

bool MatchesSignature(std::string_view signature, std::string_view line) {
  return LineMatches(Shapes(signature), line);
}

Detection DetectKind(std::span<const std::string> lines, std::string_view file_name) {
  BodySample sample;
  for (const std::string& line : lines) sample.Add(line);
  return DetectKind(sample, file_name);
}

Detection DetectKind(const BodySample& sample, std::string_view file_name) {
  Detection d;
  if (!sample.open_) return d;
  const Body body = BodyOf(sample.framing_, sample.framing_closed_, sample.records_,
                           sample.records_closed_, sample.closed_);
  d.no_records = body.records.empty();
  const std::vector<const KindInfo*> kinds = DistinctKinds();
  std::vector<std::string> strict, loose;
  for (const KindInfo* k : kinds) {
    if (StrictFit(k->signature, body)) strict.emplace_back(k->name);
    if (LooseFit(k->signature, body)) loose.emplace_back(k->name);
  }
  d.numbers_only = NumbersOnly(body);
  // Records of numbers alone say nothing about the names some kinds read from their first
  // numbers: every kind that takes them as its records is a candidate. Otherwise the shape of the
  // lines decides, and a body of no kind's shape lists the kinds whose import would take it.
  std::vector<std::string> found = d.numbers_only || strict.empty() ? loose : strict;
  if (found.empty()) found = strict;
  if (found.size() == 1 && !strict.empty()) {
    d.verdict = Detection::Verdict::kDecided;
    d.kind = found.front();
    return d;
  }
  if (found.empty()) {
    d.verdict = Detection::Verdict::kUnknown;
    return d;
  }
  d.verdict = Detection::Verdict::kUndecided;
  d.candidates = std::move(found);
  OrderByName(d.candidates, file_name);
  return d;
}

Detection DetectKindOfFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw EInOutError("cannot read " + os::Utf8Path(file));
  std::vector<std::string> lines;
  std::string line;
  // The first lines of a body decide, so a large file is read only that far; a file with a NUL
  // byte is no text, let alone a DAT file.
  size_t after_body = 0;
  bool bare_cr = false;
  while (after_body <= kLinesConsidered + 1 && std::getline(in, line)) {
    if (line.find('\0') != std::string::npos) {
      Detection none;
      none.reason = "it holds NUL bytes, so it is no text file";
      return none;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The import reads past a byte order mark at the start of the file.
    if (lines.empty() && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    bare_cr = bare_cr || line.find('\r') != std::string::npos;
    if (after_body > 0 || (!line.empty() && line[0] == '{')) ++after_body;
    lines.push_back(std::move(line));
  }
  if (in.bad()) throw EInOutError("cannot read " + os::Utf8Path(file));
  Detection d = DetectKind(lines, os::Utf8Path(file.filename()));
  if (d.verdict == Detection::Verdict::kNoBody)
    d.reason = bare_cr ? "its lines end in a carriage return alone, and vorn reads lines that end "
                         "in CR LF or LF"
                       : "no line begins with \"{\"";
  return d;
}

std::optional<std::string> PlainKind(std::span<const std::string> lines) {
  Detection d = DetectKind(lines);
  if (d.verdict != Detection::Verdict::kDecided) return std::nullopt;
  return std::move(d.kind);
}

std::optional<std::string> PlainKind(const BodySample& sample) {
  Detection d = DetectKind(sample);
  if (d.verdict != Detection::Verdict::kDecided) return std::nullopt;
  return std::move(d.kind);
}

std::optional<std::string> PlainOtherKind(const BodySample& sample, std::string_view kind) {
  // A body of more than numbers that fits `kind` strictly is decided for it, or undecided among
  // the kinds that fit as strictly: no other kind can be plain, and none is tried.
  if (sample.open_) {
    const Body body = BodyOf(sample.framing_, sample.framing_closed_, sample.records_,
                             sample.records_closed_, sample.closed_);
    for (const KindInfo* k : DistinctKinds())
      if (SameText(k->name, kind) && !NumbersOnly(body) && StrictFit(k->signature, body))
        return std::nullopt;
  }
  std::optional<std::string> plain = PlainKind(sample);
  if (plain && SameText(*plain, kind)) return std::nullopt;
  return plain;
}

std::optional<std::string> PlainKindOfFile(const std::filesystem::path& file) {
  Detection d = DetectKindOfFile(file);
  if (d.verdict != Detection::Verdict::kDecided) return std::nullopt;
  return std::move(d.kind);
}

std::string CandidateList(const std::vector<std::string>& kinds, std::string_view last) {
  std::string out;
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) out += i + 1 == kinds.size() ? " " + std::string(last) + " " : ", ";
    out += kinds[i];
  }
  return out;
}

}  // namespace vorn::host
