/*
 * Explains harvest import errors, answering for overlong lines itself and leaving the rest to
 * ExplainRecordLine.
 */
#include "formats/harvest_facts.h"

#include <string>

#include "formats/line_explanation.h"

namespace vorn::harvest {

std::optional<Explanation> ExplainImportError(const ImportFailure& f) {
  if (f.column_named || f.lines.empty()) return std::nullopt;
  // Token j is stored at position j + 2, so with nine columns an eighth token (j = 7) asks for
  // position 9, past the last.
  if (f.list_error)
    return Explanation{f.line, std::string(f.message) +
                                   ": the line has more values than the table has columns (a " +
                                   "planet line holds " + std::string(f.facts.line_holds) +
                                   "); a blank or at sign inside a value splits it"};
  return ExplainRecordLine(f);
}

}  // namespace vorn::harvest
