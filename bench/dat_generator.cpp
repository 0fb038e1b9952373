/*
 * Makes random records and writes each one twice: as a line of DAT text and as a row of CSV
 * values. generate writes the headers, the braces and the trailer, and has one Generator method
 * called per record. That method draws values, builds line_ and queues the same values in row_
 * through cell; emit_record then writes both and clears them. All draws come from one Rng, so
 * adding, dropping or reordering a draw changes what follows it for the same seed.
 */
#include "dat_generator.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "csv.h"

namespace vorn_bench {

namespace {

// splitmix64: tiny, and its output is fixed by the seed on every platform,
// which the standard distributions do not promise.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The addition and multiplications wrap modulo 2^64, which unsigned arithmetic defines, so the
    // sequence depends on the seed alone.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be 0.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // Both bounds are included: between(0, 9) calls below(10) and can give ten different values. hi
  // must not be less than lo.
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo + 1)));
  }
  bool one_in(std::uint64_t n) { return below(n) == 0; }

 private:
  std::uint64_t state_;
};

// Lower-case ASCII only, since make_word and unit change case by arithmetic. The number and order
// of the entries decide which word a draw gives.
constexpr std::string_view kSyllables[] = {
    "ka",  "ro",  "vel", "dan", "mir", "tor", "sen", "bri", "lu", "gar", "pe",  "xo",  "nar",
    "dur", "eth", "is",  "qua", "zen", "hol", "lin", "ost", "ur", "ve",  "mak", "tis", "ond",
};

constexpr std::string_view kMoveTypes[] = {"Wheel", "Track", "Hover", "Leg",
                                           "Air",   "Sea",   "Sub",   "Grav"};

constexpr std::string_view kExtraWords[] = {"faster", "ore",   "deep",  "yield", "armour",
                                            "range",  "cheap", "quiet", "hull",  "shield"};

// A word of lower-case syllables, cut to max_len; capitalised on request.
std::string make_word(Rng& rng, std::size_t max_len, bool capital) {
  std::string word;
  std::size_t syllables = 1 + rng.below(4);
  // Goes on past the drawn count until the word has three characters: a single drawn "ka" gets a
  // second syllable.
  for (std::size_t i = 0; i < syllables || word.size() < 3; ++i) {
    word += kSyllables[rng.below(std::size(kSyllables))];
  }
  if (word.size() > max_len) word.resize(max_len);
  if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

// An integer whose decimal text has at most max_chars characters (1 to 5),
// a minus sign included; short and long values are equally likely.
std::int64_t make_value(Rng& rng, int max_chars) {
  // Unit stats pass whatever room their line has left, which may be more than 5.
  max_chars = std::clamp(max_chars, 1, 5);
  int length = 1 + static_cast<int>(rng.below(static_cast<std::uint64_t>(max_chars)));
  // A minus needs a digit after it, so a length of 1 is never negative. Length 3 with a minus
  // leaves 2 digits: the value is drawn from 10 to 99 and, say, 57 becomes -57.
  bool negative = length >= 2 && rng.one_in(8);
  int digits = negative ? length - 1 : length;
  std::int64_t low = 1;
  for (int i = 1; i < digits; ++i) low *= 10;
  std::int64_t value = digits == 1 ? rng.between(0, 9) : rng.between(low, low * 10 - 1);
  return negative ? -value : value;
}

// The view points into buf, so it is good only as long as the caller leaves that buffer alone.
std::string_view int_text(std::int64_t value, char (&buf)[24]) {
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string_view(buf, static_cast<std::size_t>(result.ptr - buf));
}

void pad_to(std::string& line, std::size_t width) {
  if (line.size() < width) line.append(width - line.size(), ' ');
}

// A value right-aligned in a field of six characters.
void append_field6(std::string& line, std::int64_t value) {
  char buf[24];
  std::string_view text = int_text(value, buf);
  // make_value gives at most five characters, so at least one blank separates two values here: 42
  // gets four blanks, -1234 gets one.
  if (text.size() <= 5) line.append(6 - text.size(), ' ');
  line.append(text);
}

// A value ending on the line column `target` (counted from 1) when it fits.
void append_aligned(std::string& line, std::size_t target, std::int64_t value) {
  char buf[24];
  std::string_view text = int_text(value, buf);
  // With 61 characters in the line, target 70 and value 42, seven blanks go in and the 2 lands on
  // column 70. A value with no room to spare is appended without a blank.
  if (line.size() + text.size() < target) line.append(target - line.size() - text.size(), ' ');
  line.append(text);
}

// Holds the state of the record being built. Cells must be queued in the column order of the
// kind's layout, because emit_record writes them by position and no name goes with them. Both
// writers are held by reference and must outlive the object.
class Generator {
 public:
  Generator(std::uint64_t seed, BufferedWriter& dat, BufferedWriter& csv)
      : rng_(seed), dat_(dat), csv_(csv) {}

  void header(const KindLayout& layout, std::size_t records, std::uint64_t seed) {
    dat_line("/ " + std::string(layout.kind) + " data for the vorn benchmark");
    dat_line("/ " + std::to_string(records) + " records, seed " + std::to_string(seed));
    // The header row goes straight into the writer's buffer; a later flush takes it along.
    std::string& out = csv_.buffer();
    bool first = true;
    for (const Column& col : layout.columns) {
      if (!first) out += ',';
      append_csv_text(out, col.name);
      first = false;
    }
    out += '\n';
  }

  void trailer(const KindLayout& layout) {
    dat_line("");
    dat_line("/ end of " + std::string(layout.kind) + " data");
  }

  void dat_line(std::string_view line) {
    dat_.append(line);
    dat_.append("\r\n");
    dat_.maybe_flush();
  }

  // One record: the line into the DAT file, its values into the CSV.
  void emit_record() {
    dat_line(line_);
    std::string& out = csv_.buffer();
    for (std::size_t i = 0; i < row_.size(); ++i) {
      if (i > 0) out += ',';
      if (row_[i].is_int) {
        append_csv_int(out, row_[i].number);
      } else {
        append_csv_text(out, row_[i].text);
      }
    }
    out += '\n';
    csv_.maybe_flush();
    // cell only appends, so row_ must be empty before the next record starts.
    row_.clear();
    line_.clear();
  }

  void cell(std::int64_t number) { row_.push_back({true, number, {}}); }
  void cell(std::string text) { row_.push_back({false, 0, std::move(text)}); }

  void strbuild(std::int64_t id) {
    std::string name = make_word(rng_, 13, true);
    cell(id);
    // The name is copied into the line first, because the cell call after it moves the string
    // away.
    line_ = "   \"name\" \"" + name + "\"";
    cell(std::move(name));
    // The text before the name takes 11 characters, so the longest name, 13, and its closing quote
    // end exactly at 25, and the stats start on the same column in every record.
    pad_to(line_, 25);
    line_ += "\"stats\" \"";
    for (int i = 0; i < 12; ++i) {
      std::int64_t v = make_value(rng_, 5);
      append_field6(line_, v);
      cell(v);
    }
    line_ += '"';
    emit_record();
  }

  void tech(std::int64_t id) {
    std::string name = make_word(rng_, 20, true);
    cell(id);
    line_ = "   \"name\" \"" + name + "\"";
    cell(std::move(name));
    pad_to(line_, 41);
    line_ += "\"stats\" \"";
    for (int i = 0; i < 7; ++i) {
      std::int64_t v = make_value(rng_, 5);
      append_field6(line_, v);
      cell(v);
    }
    // Free text keeps its inner blanks through an import; an empty one is common.
    std::string extra;
    // Zero to three words, so about one record in four has an empty text, which append_csv_text
    // writes as a pair of quotes.
    std::size_t words = rng_.below(4);
    for (std::size_t i = 0; i < words; ++i) {
      if (i > 0) extra += ' ';
      extra += kExtraWords[rng_.below(std::size(kExtraWords))];
    }
    line_ += "\"  \"extra\" \"" + extra + "\"";
    cell(std::move(extra));
    emit_record();
  }

  void damage(std::int64_t id) {
    // As in the other record methods, the id goes only into the CSV; the line of this kind holds
    // nothing but the twelve values.
    cell(id);
    line_ = "\" ";
    for (int i = 0; i < 12; ++i) {
      std::int64_t v = make_value(rng_, 5);
      append_field6(line_, v);
      cell(v);
    }
    line_ += " \"";
    emit_record();
  }

  void stcrc(std::int64_t id) {
    std::string name = make_word(rng_, 16, true);
    cell(id);
    line_ = "\"" + name + "\"";
    cell(std::move(name));
    // Two quotes and a name of at most 16 characters make 18, so at least one blank follows the
    // name.
    pad_to(line_, 19);
    line_ += "\"   ";
    for (int i = 0; i < 5; ++i) {
      std::int64_t v = make_value(rng_, 5);
      append_field6(line_, v);
      cell(v);
    }
    line_ += "  \"";
    emit_record();
  }

  void target(std::int64_t id) {
    std::string name = make_word(rng_, 13, true);
    cell(id);
    line_ = "\"" + name + "\"";
    cell(std::move(name));
    pad_to(line_, 16);
    line_ += "\" ";
    for (int i = 0; i < 9; ++i) {
      std::int64_t v = make_value(rng_, 5);
      char buf[24];
      // These values are separated by one blank each and not aligned, unlike those written by
      // append_field6.
      line_ += ' ';
      line_ += int_text(v, buf);
      cell(v);
    }
    line_ += " \"";
    emit_record();
  }

  // level and group reach only the CSV. In the DAT file the group is the number on the opening
  // brace line that generate_unit writes.
  void unit(std::int64_t id, int level, int group) {
    cell(id);
    cell(level);
    cell(group);
    // A one-word long name is stored with one blank after it.
    std::string long_name = make_word(rng_, 14, true);
    line_ = "\"name\" \"" + long_name + " \"";
    cell(long_name + " ");
    pad_to(line_, 32);
    std::int64_t pext = rng_.between(0, 999);
    char buf[24];
    line_ += '"';
    line_ += int_text(pext, buf);
    line_ += "\" \"abbrev\" \"";
    cell(pext);
    std::string short_name = make_word(rng_, 6, false);
    for (char& c : short_name) c = static_cast<char>(c - 'a' + 'A');
    line_ += short_name + "\"";
    cell(std::move(short_name));
    pad_to(line_, 61);
    std::string move_type(kMoveTypes[rng_.below(std::size(kMoveTypes))]);
    line_ += "\"stats\" \"" + move_type;
    cell(std::move(move_type));
    for (const UnitStat& stat : unit_stats()) {
      // Leave at least one blank before the value so that it stays its own token.
      auto room = static_cast<int>(stat.target) - static_cast<int>(line_.size()) - 1;
      if (room < 1) throw std::logic_error("no room for unit stat " + std::string(stat.name));
      std::int64_t v = make_value(rng_, room);
      append_aligned(line_, static_cast<std::size_t>(stat.target), v);
      cell(v);
    }
    std::string art = make_word(rng_, 6, false) + std::to_string(rng_.below(100));
    line_ += "\"    \"art\" \"" + art + "\"";
    cell(std::move(art));
    emit_record();
  }

 private:
  struct Cell {
    bool is_int;
    std::int64_t number;
    std::string text;
  };
  Rng rng_;
  BufferedWriter& dat_;
  BufferedWriter& csv_;
  std::string line_;
  std::vector<Cell> row_;
};

// Groups numbered up to 91, the group that closes the body; every group gets
// at least one record, since an export writes no empty groups. Group 91 must
// not open the body, or it would not close it: hence two records at least.
void generate_unit(Generator& gen, std::size_t records) {
  if (records < 2) throw std::invalid_argument("a unit file needs at least two records");
  // With 3 records the groups are 89, 90 and 91. With 100 there are 91 groups from 1 on: each gets
  // one record, and the first 100 % 91 = 9 get a second.
  const std::size_t groups = std::min<std::size_t>(91, records);
  const std::size_t first_group = 92 - groups;
  std::int64_t id = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    std::size_t in_group = records / groups + (g < records % groups ? 1 : 0);
    int number = static_cast<int>(first_group + g);
    std::string group_line = "{";  // built in two steps: g++ 12 warns falsely on "{" + string
    group_line += std::to_string(number);
    gen.dat_line(group_line);
    for (std::size_t i = 0; i < in_group; ++i) {
      // id counts through the whole file, while level starts at 0 in each group and wraps after
      // 255.
      gen.unit(id++, static_cast<int>(i % 256), number);
    }
    gen.dat_line("}");
  }
}

}  // namespace

void generate(const KindLayout& layout, std::size_t records, std::uint64_t seed,
              BufferedWriter& dat, BufferedWriter& csv) {
  Generator gen(seed, dat, csv);
  gen.header(layout, records, seed);
  if (layout.kind == "unit") {
    generate_unit(gen, records);
  } else {
    using Writer = void (Generator::*)(std::int64_t);
    // The last branch takes whatever kind is left, which among those find_layout returns is target
    // alone; a new kind needs a branch of its own here.
    Writer writer = layout.kind == "strbuild" ? &Generator::strbuild
                    : layout.kind == "tech"   ? &Generator::tech
                    : layout.kind == "damage" ? &Generator::damage
                    : layout.kind == "stcrc"  ? &Generator::stcrc
                                              : &Generator::target;
    gen.dat_line("{");
    for (std::size_t i = 0; i < records; ++i) (gen.*writer)(static_cast<std::int64_t>(i));
    gen.dat_line("}");
  }
  gen.trailer(layout);
  // Closing writes what is still buffered and throws if that fails. The writer's destructor only
  // closes the file, so without these calls the tail of the output would be lost.
  dat.close();
  csv.close();
}

}  // namespace vorn_bench
