/*
 * Cuts an exported text into lines and aligns them with the lines of a DAT file, recording where
 * the content differs. Text assembles lines from pieces and TextLine checks each against the next
 * file line from PullFile; a text line is queued only once a match fails. Advance and
 * ResolveWindow then work through both queues, and what finds no partner goes to Lose, which words
 * the reason from the two keys. Each file line also passes through the scanner in order, as its
 * facts join the result. Finish comes last: it takes the unended line, settles the queues and
 * reads the file to its end.
 */
#include "host/line_proof.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "host/wording.h"
#include "platform/classes.h"

namespace vorn::host {

namespace {

// How far ahead of a difference both sides are searched for a line they share again.
constexpr size_t kWindow = 256;

// A number as the formats read one: an optional sign and digits. Written in decimal, without
// leading zeros or a plus sign.
bool NormalNumber(std::string_view piece, std::string& out) {
  size_t i = 0;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '-' || piece[i] == '+')) negative = piece[i++] == '-';
  if (i == piece.size()) return false;
  for (size_t k = i; k < piece.size(); ++k)
    if (piece[k] < '0' || piece[k] > '9') return false;
  while (i + 1 < piece.size() && piece[i] == '0') ++i;
  // The digits stay text, so a number of any length keeps its value. The loop above spares the
  // last digit: "-007" gives "-7", while "000" and "-0" both give "0".
  const std::string_view digits = piece.substr(i);
  if (negative && digits != "0") out += '-';
  out.append(digits);
  return true;
}

// The pieces of a key, as LineProof::Key joins them: each followed by a double quote, which no
// piece holds; a key that begins with one starts with the line's brace.
std::vector<std::string_view> Pieces(std::string_view key) {
  std::vector<std::string_view> out;
  size_t at = 0;
  // A key such as "{"7" has its brace at index 1 and its first ordinary piece at index 3.
  if (!key.empty() && key[0] == '"') {
    out.push_back(key.substr(1, 1));
    at = 3;
  }
  while (at < key.size()) {
    const size_t end = key.find('"', at);
    // The views point into the key, which must outlive them. The loop relies on the quote after
    // each piece: without one, end would be npos and at would wrap round to 0.
    out.push_back(key.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool IsNumber(std::string_view piece) {
  std::string scratch;
  return NormalNumber(piece, scratch);
}

// Only the first byte counts; a brace after a blank is an ordinary piece.
bool StartsWithBrace(std::string_view line) {
  return !line.empty() && (line[0] == '{' || line[0] == '}');
}

// The first case that fits gives the reason, so the specific ones stand before the general ones.
// The line texts in l must be filled in already.
std::string LossReason(const KindProof& kind, const LineLoss& l, std::string_view file_key,
                       std::string_view text_key) {
  const std::string holds =
      kind.facts.line_holds.empty()
          ? std::string()
          : " (a " + kind.kind + " record line holds " + std::string(kind.facts.line_holds) + ")";
  // A control byte in the file's line is named before any comparison, since it may itself be why
  // the pieces differ.
  if (l.in_file) {
    const std::string control = ControlByteReason(l.file_text);
    if (!control.empty()) return control;
  }
  const bool brace = StartsWithBrace(l.in_file ? l.file_text : l.written_text);
  if (l.in_file && l.in_text) {
    const std::vector<std::string_view> f = Pieces(file_key), t = Pieces(text_key);
    // The text's pieces are the start of the file's: with 1 2 3 4 in the file and 1 2 in the text,
    // more is 1 and the message names '3' and 1 more.
    if (t.size() < f.size() && std::equal(t.begin(), t.end(), f.begin())) {
      const size_t more = f.size() - t.size() - 1;
      return "'" + std::string(f[t.size()]) + "'" +
             (more > 0 ? " and " + std::to_string(more) + " more" : std::string()) +
             " past the values the format reads would be dropped" + holds;
    }
    size_t k = 0;
    while (k < f.size() && k < t.size() && f[k] == t[k]) ++k;
    // The pieces are equal but the keys are not, which happens when the brace begins one line and
    // follows a delimiter in the other: only the first key starts with a quote.
    if (k == f.size() && k == t.size())
      return "a \"{\" or \"}\" that begins a line frames the body or a group, and anywhere else "
             "is part of a value: the line would be read another way";
    // From the first difference on, each differing pair must be two numbers: 1 300 x against 1 44
    // x reports 300 stored as 44. One differing word among them means the values moved instead.
    if (f.size() == t.size()) {
      bool numbers = true;
      for (size_t i = k; i < f.size() && numbers; ++i)
        numbers = f[i] == t[i] || (IsNumber(f[i]) && IsNumber(t[i]));
      if (numbers)
        return "the number " + std::string(f[k]) + " would be stored as " + std::string(t[k]);
    }
    if (k < f.size() && k < t.size())
      return "the values would move to other fields: where the file holds '" + std::string(f[k]) +
             "', the import would store '" + std::string(t[k]) + "'" + holds;
    return "the import would store " + std::string(t.size() > f.size() ? "more" : "fewer") +
           " values than the line holds" + holds;
  }
  // From here on the line stands on one side only, and a brace line is explained by how the kind
  // frames its groups.
  if (brace && kind.shape == BodyShape::kGroups)
    return "groups are " + NumberWord(kind.facts.group_size) +
           " records each: the export writes its group lines after every " +
           OrdinalWord(kind.facts.group_size) + " record, whatever the file's groups are";
  if (brace && kind.shape == BodyShape::kNumberedGroups)
    return "the export writes group lines only around the records of each group, in the table's "
           "order: an empty group, or a group that the file splits, is not written back so";
  if (l.in_file)
    return brace ? "the export writes its own framing lines"
                 : "the import would store nothing of it" + holds;
  return brace ? "the export writes its own framing lines"
               : "the record is read from the file's lines in another way" + holds;
}

}  // namespace

// A delimiter of 0 means the kind has none of its own; without that test a zero byte in a line
// would part pieces.
bool IsDelimiter(const KindFacts& facts, char c) {
  return c == ' ' || c == '"' || (facts.delimiter != 0 && c == facts.delimiter);
}

// A brace is no delimiter, so a line holding only "{" has a piece and is compared.
bool HasPieces(const KindFacts& facts, std::string_view line) {
  return std::any_of(line.begin(), line.end(), [&](char c) { return !IsDelimiter(facts, c); });
}

std::string ControlByteReason(std::string_view line) {
  for (const char c : line) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes
    // without this cast.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7f) continue;
    if (c == '\r')
      return "the line holds a carriage return that ends no line (a line end an editor damaged?): "
             "vorn reads what follows it as part of the same line";
    if (c == '\t') return "the line holds a tab, which the format reads as part of a value";
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", b);
    return std::string("the line holds the control byte ") + hex +
           ", which the format reads as part of a value";
  }
  return "";
}

namespace {

// A line's pieces in the form a key holds them: a keyword as the kind spells it, a number in
// decimal, anything else as it stands. A brace that begins the line is not among them.
class KeyPieces {
 public:
  KeyPieces(const KindFacts& facts, std::string_view line)
      : facts_(facts), line_(line), at_(StartsWithBrace(line) ? 1 : 0) {}

  // The next piece, valid until the next call; false after the last.
  bool Next(std::string_view& piece) {
    while (at_ < line_.size() && IsDelimiter(facts_, line_[at_])) ++at_;
    size_t end = at_;
    while (end < line_.size() && !IsDelimiter(facts_, line_[end])) ++end;
    // Delimiters were skipped first, so an empty run can only mean the end of the line.
    if (end == at_) return false;
    piece = line_.substr(at_, end - at_);
    at_ = end;
    const auto keyword =
        std::find_if(facts_.caseless_keywords.begin(), facts_.caseless_keywords.end(),
                     [&](std::string_view k) { return SameText(k, piece); });
    if (keyword != facts_.caseless_keywords.end()) {
      piece = *keyword;
    } else {
      // NormalNumber appends, so the previous number is cleared first. It leaves number_ untouched
      // on failure, and piece then still points into the line.
      number_.clear();
      if (NormalNumber(piece, number_)) piece = number_;
    }
    return true;
  }

 private:
  const KindFacts& facts_;
  std::string_view line_;
  size_t at_;
  // Backs the view that Next hands out for a number, which is why that view ends with the next
  // call.
  std::string number_;
};

// Whether two lines have equal keys, without building them (a line may be megabytes long).
bool SameKey(const KindFacts& facts, std::string_view a, std::string_view b) {
  const bool brace = StartsWithBrace(a);
  if (brace != StartsWithBrace(b) || (brace && a[0] != b[0])) return false;
  // Each side needs its own KeyPieces: the view of a number lies in the object's buffer, and a
  // shared one would overwrite x while reading y.
  KeyPieces pa(facts, a), pb(facts, b);
  std::string_view x, y;
  for (;;) {
    const bool more_a = pa.Next(x), more_b = pb.Next(y);
    // One line ran out of pieces before the other, so the counts differ.
    if (more_a != more_b) return false;
    if (!more_a) return true;
    if (x != y) return false;
  }
}

}  // namespace

// The line { 007 "Ab" becomes "{"7"Ab" when Ab is no keyword. No piece is empty or holds a quote,
// so a key starts with a quote only when a brace begins the line, and different runs of pieces
// cannot join into one key.
void LineProof::Key(const KindFacts& facts, std::string_view line, std::string& key) {
  key.clear();
  key.reserve(line.size() + 4);
  if (StartsWithBrace(line)) {
    key += '"';
    key += line[0];
    key += '"';
  }
  KeyPieces pieces(facts, line);
  std::string_view piece;
  while (pieces.Next(piece)) {
    key.append(piece);
    key += '"';
  }
}

LineProof::LineProof(const KindProof& kind, const std::string& dat, int same_lines)
    : kind_(kind), scanner_(kind.facts), text_lines_(same_lines) {
  reader_.Reset(dat);
  std::string line;
  while (file_lines_ < same_lines && !reader_.Eof()) {
    reader_.ReadLn(line);
    scanner_.Line(line, ++file_lines_);
  }
}

bool LineProof::PullFile() {
  std::string line;
  while (!file_done_) {
    if (reader_.Eof()) {
      file_done_ = true;
      break;
    }
    reader_.ReadLn(line);
    ++file_lines_;
    // The scanner gets the line before any test can skip it and before its text is moved into the
    // queue.
    scanner_.Line(line, file_lines_);
    if (scanner_.LastWasComment()) continue;
    const std::string_view text = file_lines_ == 1 ? AfterBom(line) : std::string_view(line);
    if (!HasPieces(kind_.facts, text)) continue;
    // The line read is kept as it is (a line may be megabytes long), or without its mark.
    if (text.size() == line.size())
      file_.push_back({file_lines_, std::move(line), {}});
    else
      file_.push_back({file_lines_, std::string(text), {}});
    return true;
  }
  return false;
}

// The start of a line whose end has not come waits in partial_ or, for a long text, in pending_;
// the two are never filled together.
void LineProof::Text(std::string_view piece) {
  size_t at = 0;
  while (at < piece.size()) {
    const size_t nl = piece.find('\n', at);
    if (nl == std::string_view::npos) {
      const std::string_view rest = piece.substr(at);
      // A very long line comes alone, its line end with the next piece: it is not copied.
      if (partial_.empty() && !pending_ && (pending_ = LongTextOf(rest))) return;
      TakePending();
      partial_.append(rest);
      return;
    }
    std::string_view line = piece.substr(at, nl - at);
    // Only the line end came with this piece, as "\n" or "\r\n". The carriage return may instead
    // be the last byte of the long text; one is removed, not two.
    if (pending_ && (line.empty() || line == "\r")) {
      std::string_view whole = pending_.text;
      if (line.empty() && !whole.empty() && whole.back() == '\r') whole.remove_suffix(1);
      TextLine(whole);
      // Released only after TextLine, because whole points into it.
      pending_ = {};
      at = nl + 1;
      continue;
    }
    // More of the line follows the long text, so it has to be copied and joined after all.
    TakePending();
    if (!partial_.empty()) {
      partial_.append(line);
      line = partial_;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    TextLine(line);
    // Cleared only now, as line may be a view of partial_: "ab" and then "c\r\n" arrive in
    // TextLine as "abc".
    partial_.clear();
    at = nl + 1;
  }
}

void LineProof::TextLine(std::string_view line) {
  ++text_lines_;
  const std::string_view text = text_lines_ == 1 ? AfterBom(line) : line;
  if (!HasPieces(kind_.facts, text)) return;
  // While the two sides agree, a line of the text that the file's next line matches is not kept.
  if (!parted_ && text_.empty() && (!file_.empty() || PullFile())) {
    const Line& f = file_.front();
    if (f.text == text || SameKey(kind_.facts, f.text, text)) {
      file_.pop_front();
      return;
    }
  }
  // Copied, because the caller's piece need not outlive the call.
  text_.push_back({text_lines_, std::string(text), {}});
  Advance(false);
}

// Returns with text_ empty, or with the sides parted and too few text lines to decide. After a
// part the front lines differ, so ResolveWindow removes at least one line and the loop moves on.
void LineProof::Advance(bool final) {
  while (!text_.empty()) {
    if (parted_) {
      if (!ResolveWindow(final)) return;
      continue;
    }
    if (file_.empty() && !PullFile()) {
      // The file holds nothing more: whatever else the export writes is added.
      Lose(nullptr, &text_.front(), file_lines_ + 1);
      text_.pop_front();
      continue;
    }
    Line& f = file_.front();
    Line& t = text_.front();
    if (f.text == t.text || SameKey(kind_.facts, f.text, t.text)) {
      file_.pop_front();
      text_.pop_front();
      continue;
    }
    parted_ = true;
  }
}

bool LineProof::ResolveWindow(bool final) {
  while (file_.size() < kWindow && PullFile()) {
  }
  // File lines can be pulled at will but text lines only arrive, so the search waits for a full
  // window unless the text has ended.
  if (text_.size() < kWindow && !final) return false;
  // An empty key means not yet built: queued lines hold at least one piece, so a built key is
  // never empty. Keys stay with lines that remain for the next window.
  for (Line& l : file_)
    if (l.key.empty()) Key(kind_.facts, l.text, l.key);
  for (Line& l : text_)
    if (l.key.empty()) Key(kind_.facts, l.text, l.key);
  const size_t nf = std::min(file_.size(), kWindow), nt = std::min(text_.size(), kWindow);
  // The nearest line both sides share again: the fewest lines passed over on the two together.
  std::unordered_map<std::string_view, size_t> first;
  // emplace keeps the first index of a repeated key, which is the nearest one. The map views the
  // keys in file_, so it is not used after the erase below.
  for (size_t i = 0; i < nf; ++i) first.emplace(file_[i].key, i);
  // With no shared line these values stand, and the whole window on both sides counts as lost.
  size_t best = SIZE_MAX, bi = nf, bj = nt;
  // Passing j text lines costs at least j, so once j reaches best nothing nearer can follow.
  for (size_t j = 0; j < nt && j < best; ++j) {
    const auto it = first.find(text_[j].key);
    if (it != first.end() && it->second + j < best) {
      best = it->second + j;
      bi = it->second;
      bj = j;
    }
  }
  // With a b c in the file and x c in the text, bi is 2 and bj is 1: a is paired with x as a
  // changed line, and b is lost alone.
  const size_t paired = std::min(bi, bj);
  // A line only the export writes stands before the file's line that both share again.
  const int before = bi < file_.size() ? file_[bi].n : file_lines_ + 1;
  for (size_t x = 0; x < paired; ++x) Lose(&file_[x], &text_[x], before);
  for (size_t x = paired; x < bi; ++x) Lose(&file_[x], nullptr, before);
  for (size_t x = paired; x < bj; ++x) Lose(nullptr, &text_[x], before);
  // The shared line itself stays at the front of both queues, where Advance matches it.
  file_.erase(file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(bi));
  text_.erase(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(bj));
  parted_ = false;
  return true;
}

void LineProof::Lose(const Line* f, const Line* t, int before) {
  ++result_.loss_count;
  // The count runs on, but texts, keys and reasons are built only for the losses that are kept.
  if (result_.losses.size() >= LineProofResult::kKeptLosses) return;
  LineLoss l;
  l.in_file = f != nullptr;
  l.in_text = t != nullptr;
  l.line = f != nullptr ? f->n : before;
  if (f != nullptr) l.file_text = f->text;
  if (t != nullptr) l.written_text = t->text;
  std::string fk, tk;
  if (f != nullptr) Key(kind_.facts, f->text, fk);
  if (t != nullptr) Key(kind_.facts, t->text, tk);
  l.reason = LossReason(kind_, l, fk, tk);
  result_.losses.push_back(std::move(l));
}

void LineProof::TakePending() {
  if (!pending_) return;
  // Replaces partial_, which is empty whenever pending_ is set.
  partial_.assign(pending_.text);
  pending_ = {};
}

LineProofResult LineProof::Finish() {
  TakePending();
  if (!partial_.empty()) {
    // Moved out first, so that the view TextLine gets does not lie in partial_. This is a last
    // line without a line end.
    std::string last = std::move(partial_);
    partial_.clear();
    if (!last.empty() && last.back() == '\r') last.pop_back();
    TextLine(last);
  }
  // No more text can come, so a window that is not full is resolved too, and text_ ends up empty.
  Advance(true);
  while (!file_.empty() || PullFile()) {
    // The text is used up, so each remaining file line is a loss; its own number is used and the 0
    // is ignored.
    Lose(&file_.front(), nullptr, 0);
    file_.pop_front();
  }
  // Stable, so that several added lines placed before the same file line keep the export's order.
  std::stable_sort(result_.losses.begin(), result_.losses.end(),
                   [](const LineLoss& a, const LineLoss& b) { return a.line < b.line; });
  // Taken after the loop above has read the file to its end, so the facts cover the whole file.
  result_.facts = scanner_.Finish();
  return result_;
}

std::string ShownLine(std::string_view line, size_t focus) {
  constexpr size_t kShown = 100;
  size_t from = 0, to = line.size();
  if (line.size() > kShown) {
    // Of 300 bytes, focus 120 shows 70 to 170; focus 290 is held back to 200, so that a full 100
    // bytes still show. The limit counts bytes before escaping.
    from = focus > kShown / 2 ? std::min(focus - kShown / 2, line.size() - kShown) : 0;
    to = from + kShown;
  }
  std::string out = from > 0 ? "'..." : "'";
  for (size_t i = from; i < to; ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b == 0) {
      out += "\\0";
    } else if (b < 0x20 || b == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out + (to < line.size() ? "...'" : "'");
}

}  // namespace vorn::host
