// What the host knows of a kind's format beyond its processors: how its body holds the records and
// where it ends, which columns it reaches by position and which by name, what a record line holds,
// what a record is known by, and the rules behind each way a value can fail to come back. Each
// kind states its facts once, in KIND_facts.h beside its format; formats/kinds.def names them for
// its row. Plain constexpr data (and, where a kind explains its own import errors, a function), so
// that a new kind's rules never need a line of the host.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/sections.h"
#include "formats/layout_column.h"

namespace vorn {

// How a body holds its records.
enum class BodyShape : std::uint8_t {
  kLines,           // one record line each between "{" and "}"
  kBlocks,          // a block of lines per record, from "{" to "}"
  kGroups,          // groups of record lines, each opened by a "{" line and closed by "}"
  kNumberedGroups,  // groups opened by "{N", N the group number, and closed by "}"
};

struct KindFacts;

// An error the kind's import raised on a line, as a kind's own explanation sees it.
struct ImportFailure {
  std::string_view kind;  // the kind's name
  Layout layout;          // the kind's own layout, by which columns are named
  const KindFacts& facts;
  std::string_view message;   // the error's own text, which an explanation goes on from
  bool list_error = false;    // a value was missing (a list index out of range)
  std::string_view value;     // for a conversion error, the text that is not a number
  bool column_named = false;  // the data layer has named the column itself
  int line = 0;               // 1-based line of the file the error is about
  // The file's lines from `first_line` up to and including `line`: as many before it as the
  // facts' lines_before ask for.
  std::span<const std::string> lines;
  int first_line = 0;
};

// What an explanation says: the line it is about (a record of several lines may fail on its last
// one, its bad value standing on an earlier one) and the whole text.
struct Explanation {
  int line = 0;
  std::string text;
  std::string column{};  // the column the value was meant for, where the explanation names one
};

// A kind's own explanation of an import error; nullopt when it has nothing to add.
using ExplainImport = std::optional<Explanation> (*)(const ImportFailure&);

struct KindFacts {
  BodyShape shape = BodyShape::kLines;
  core::BodyEnd end = core::BodyEnd::kFirstClose;  // the splitter's rule, as the processors take it
  // kBlocks: the body ends with the block of this record (counting from 1); with fewer records it
  // ends only at a later closing line.
  int body_records = 0;
  // kGroups: the export writes a group line before every group_size records, and the body ends
  // with the group body_groups.
  int group_size = 0;
  int body_groups = 0;
  // kNumberedGroups: the group that ends the body, the bits a group number is kept in and the
  // digits of it that the import reads.
  int last_group = 0;
  int group_bits = 0;
  int group_digits = 0;

  // What ends a value in a record line besides a blank and a double quote (0: nothing), and what
  // a modder calls it.
  char delimiter = 0;
  std::string_view delimiter_name{};

  // Columns the import numbers itself instead of reading them from the file, by name, and the one
  // it numbers by position (-1: none).
  std::span<const std::string_view> numbered{};
  int numbered_position = -1;
  // Texts without which a record's line cannot be read back (a name, an abbreviation).
  std::span<const std::string_view> required{};
  // Texts the format writes and reads as several words or as free text; every other text column
  // is one word of the line.
  std::span<const std::string_view> words{};
  // The column that says which group a record is written under (empty: none), and what a modder
  // calls a group.
  std::string_view group_column{};
  std::string_view group_name{};

  // For naming the column of a failing line: a value token at index k of a line (with a name of
  // one word) goes to the column at position k + value_offset; a record line has at least
  // tokens_needed tokens, which line_holds describes. A token that is exactly free_text_keyword
  // ends the tokens.
  int value_offset = 0;
  int tokens_needed = 0;
  std::string_view line_holds{};
  std::string_view free_text_keyword{};

  // What a record is known by from one import to the next, for carrying a modder's own columns
  // over: the columns named here, or the column at identity_position; a kind with neither is
  // known by the values the format reaches by position.
  std::span<const std::string_view> identity{};
  int identity_position = -1;
  // Keywords the import takes in any letter case (and the export writes in its own).
  std::span<const std::string_view> caseless_keywords{};

  // The columns the format reaches by their position: first_by_position to last_by_position
  // (none when -1). Their names are the table's own, except at named_positions, where a side of
  // the format reads the column by the layout's name. Every other column of the layout is read
  // by its name (the numbered ones only by the import).
  int first_by_position = -1;
  int last_by_position = -1;
  std::span<const int> named_positions{};
  // Pairs of a text and its number, from the column at first_pair on (-1: none): a pair whose
  // text is empty is left out, its number with it.
  int first_pair = -1;
  int pairs = 0;

  // The kind's explanation of its import errors (ExplainRecordLine for a kind of one-line records,
  // which reads the facts above), with the lines before the failing one it needs; without one, an
  // import error is shown as the processor raised it.
  ExplainImport explain = nullptr;
  int lines_before = 0;
};

}  // namespace vorn
