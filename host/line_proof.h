// The import's proof on the file's side: the lines of a DAT file against the lines that the
// export of the table the import filled writes, so that what the import dropped, moved or merged
// while reading shows before anything is committed.
//
// A line counts by the pieces it holds: the runs of bytes between the format's delimiters (blank
// and double quote, and a kind's own delimiter where it has one), the last run of the line included
// although the tokenizers drop it, numbers by their value, and a brace that begins the line as a
// piece of its own. Control bytes are no delimiters, so a carriage return inside a line is content.
// Two lines of the same pieces differ only in form (blanks, re-alignment, a name's trailing blank,
// leading zeros, line ends); the import refuses only differences of content. Empty lines, lines of
// delimiters alone and comment lines inside the body carry no content the export keeps; the
// comments are counted for a warning.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "host/dat_scan.h"
#include "host/proof.h"
#include "platform/long_text.h"
#include "platform/text_file.h"

namespace vorn::host {

// One difference of content between the file and what the import would store.
struct LineLoss {
  // The file's line (1-based). For a line only the export writes: the file's line it would stand
  // before (one past the last line at the end of the file).
  int line = 0;
  bool in_file = true;
  bool in_text = true;
  std::string file_text;     // the file's line (in_file)
  std::string written_text;  // the line the export writes (in_text)
  std::string reason;
};

struct LineProofResult {
  DatFacts facts;
  std::vector<LineLoss> losses;  // the first kKeptLosses, in file order
  std::int64_t loss_count = 0;   // all of them

  static constexpr size_t kKeptLosses = 20;
};

// Reads the file line by line while the export's text comes in, and aligns the two as sequences:
// where they part, the next lines of both sides (up to a window) are searched for the nearest line
// they share again, so that a line lost or added shows as one. Holds no more than the window of
// lines of either side. Not copyable; the file must not change while it runs.
class LineProof {
 public:
  // `same_lines`: the text given will begin after the file's first `same_lines` lines, which the
  // caller found to be the text's own, byte for byte (they are read for the facts alone).
  LineProof(const KindProof& kind, const std::string& dat, int same_lines = 0);
  LineProof(const LineProof&) = delete;
  LineProof& operator=(const LineProof&) = delete;

  // The export's text, in pieces (whole lines with their line ends, as a memory sink gives them).
  void Text(std::string_view piece);
  // After the whole text: reads the rest of the file.
  LineProofResult Finish();

  // The pieces of a line as one key, for comparing: equal keys, equal content.
  static void Key(const KindFacts& facts, std::string_view line, std::string& key);

 private:
  struct Line {
    int n = 0;
    std::string text;
    std::string key;
  };

  void TextLine(std::string_view line);
  bool PullFile();     // one more significant line of the file into file_; false at its end
  void TakePending();  // pending_ into partial_, where more of its line follows after all
  void Advance(bool final);
  bool ResolveWindow(bool final);
  // One difference: a line of each side, or of one; `before` places a line only the text has.
  void Lose(const Line* f, const Line* t, int before);

  const KindProof& kind_;
  TTextReader reader_;
  DatScanner scanner_;
  int file_lines_ = 0;
  bool file_done_ = false;
  int text_lines_ = 0;
  std::string partial_;
  LongText pending_;  // a very long line of the text, shared where it lies, until its line end
  std::deque<Line> file_, text_;
  bool parted_ = false;
  LineProofResult result_;
};

// Whether `c` parts the pieces of a line of the kind: a blank, a double quote, or the kind's own
// delimiter.
bool IsDelimiter(const KindFacts& facts, char c);
// Whether the line holds a piece at all (it is not empty or of delimiters alone).
bool HasPieces(const KindFacts& facts, std::string_view line);

// What the first control byte of a line is to a modder (a carriage return that ends no line, a
// tab, ...); empty when the line has none.
std::string ControlByteReason(std::string_view line);

// A line for a message: in single quotes, control bytes escaped, a long one cut around `focus`.
std::string ShownLine(std::string_view line, size_t focus = 0);

}  // namespace vorn::host
