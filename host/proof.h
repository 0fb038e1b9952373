// The proofs that nothing is lost: an export writes only a text that its own kind's import reads
// back to the table's records, and an import commits only a table whose export gives the file's
// records back. Each runs the kind's own processors on in-memory data sets and memory files, so
// the format's rules (what the tokenizers drop, the group rules, where a body ends) decide, not a
// copy of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/sections.h"
#include "formats/kind_facts.h"
#include "host/content_hash.h"
#include "host/encoding.h"
#include "host/processor.h"
#include "host/records.h"
#include "platform/db/data_set.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/string_list.h"
#include "platform/text_file.h"

namespace vorn::host {

// What the proofs know of a kind's format: its facts, stated beside the format
// (formats/kind_facts.h). Column names there are those of the kind's own layout; a table of
// another layout is matched by name.
using vorn::BodyShape;
using vorn::KindFacts;

// A kind as the proofs take it.
struct KindProof {
  std::string kind;  // as the command line names it
  ProcessorClass processor;
  std::vector<TColumnDef> layout;  // the layout an import creates
  CompareRules rules;              // from the facts and the layout
  BodyShape shape = BodyShape::kLines;
  std::vector<std::string> required;
  std::vector<std::string> words;
  std::string group_column;
  KindFacts facts;

  KindProof(std::string kind_name, ProcessorClass cls, std::vector<TColumnDef> columns,
            const KindFacts& facts);
};

// The outcome of a proof: the text an export builds, and what would not come back.
struct Proof {
  // Never null once a proof has run; the import proof leaves it empty when the table gives the
  // file back byte for byte.
  std::shared_ptr<const std::string> text;
  std::vector<Difference> differences;
  // The import proof: the 1-based line of the file each difference is about (0: none known).
  std::vector<int> lines;
  // The import proof: the table's export is the file itself, byte for byte.
  bool byte_for_byte = false;
  // The import proof: the differences found beyond those listed, and the lines of the file whose
  // content would not come back.
  std::int64_t unlisted = 0;
  // The import proof: what is lost, in a few words ("3 lines whose content ...").
  std::string summary;
  // The import proof: the table would not export (the one difference then says why).
  bool export_failed = false;
  // The import proof: comment lines inside the body, which the format drops, and the first few of
  // their line numbers.
  std::int64_t body_comments = 0;
  std::vector<int> comment_lines;
  // The export proof: how much of the text was read back.
  enum class ReadBack : std::uint8_t {
    kNone,     // none: proven before for the same rows
    kChanged,  // the changed records' lines, with those the format ties them to
    kWhole,    // the whole text
  } read_back = ReadBack::kNone;
};

// Records that follow each other in the table's order, by their rowids (both included).
struct RecordRun {
  std::int64_t first_rowid = 0;
  std::int64_t last_rowid = 0;
  size_t records = 0;
};

// The runs of records whose text an export must read back, the rest having been proven before for
// the same values; nullopt: the whole text.
using ChangedRecordsFn = std::function<std::optional<std::vector<RecordRun>>()>;

// Builds the DAT text of `table` (open or closed, inside the caller's read transaction) with
// `header` and `trailer` through the kind's export, into memory (or, given `held`, into the held
// file's temporary file, which the caller then commits or drops; `text` stays empty), reads it back
// through the kind's import into a data set of the table's columns, and compares it with the
// table's records and with header and trailer. An error of the export itself (a text in a column
// read as a number) propagates, naming the record and the column. Without `read_back` the text is
// only built: for a table whose export was proven before and has not changed since (see ProofKey).
// Given `changed`, and when the walk met the records in rowid order (the order the places count
// in), only those records are exported and read back on their own; any difference there, or no
// answer from `changed`, and the whole text is read back, for the complete list.
Proof ProveExport(const KindProof& kind, TDatabase& db, TTable& table, const TStringList& header,
                  const TStringList& trailer, const Encoding* encoding = nullptr,
                  THeldText* held = nullptr, bool read_back = true,
                  const ChangedRecordsFn& changed = {});

// Whether the DAT file `dat`, read as the kind's import reads it, gives exactly the records of
// `table` (in order, compared as the proofs compare them) and the lines `header` and `trailer`,
// and holds no comment inside its body: what a diff of the two would find nothing in. Holds no
// more than the import's own copy of the file; false when the file cannot be read.
bool FileGivesTable(const KindProof& kind, TDatabase& db, const std::string& table,
                    const std::string& dat, const TStringList& header, const TStringList& trailer,
                    const Encoding* encoding = nullptr);

// After an import has stored `dat` in `table` (before the commit): the table's export must give
// the file back, line by line, by the content each line holds (see host/line_proof.h); a
// difference of form is none. The file must hold no NUL byte and must close its body. `header`
// and `trailer` are what the import keeps. Each difference is one of the file (record -1) whose
// reason is the whole message, with its line in `lines`. The text is not kept.
// `rows` is the table, or a data set that gives its records back as the table would (the rows as
// the import stored them), named `table_name`.
Proof ProveImport(const KindProof& kind, TDataSet& rows, const std::string& table_name,
                  const std::string& dat, const TStringList& header, const TStringList& trailer,
                  const Encoding* encoding = nullptr);

// What an export's proof depends on besides the rows: the code of the host and of the kind's
// package, the kind and its processor, the table's definition, the header and trailer written
// around the records and the encoding (its name; "" for none). A proof that held once holds again
// for the same key over the same rows, so an export of rows unchanged since need not read its text
// back.
Hash128 ProofKey(const KindProof& kind, const std::string& table_sql, const TStringList& header,
                 const TStringList& trailer, const std::string& encoding);

// The import's warning about comment lines inside the body (without "vorn: warning: "); empty
// when the file has none.
std::string DescribeBodyComments(const std::string& dat, const Proof& proof);

// One difference as a line for a modder: where, both values, and why when known.
std::string DescribeExportDifference(const std::string& table, const Difference& d);
std::string DescribeImportDifference(const std::string& dat, int line, const Difference& d);
// The same without the file and line in front.
std::string ImportDifferenceText(const Difference& d);

}  // namespace vorn::host
