#include "host/layout_check.h"

#include <algorithm>

#include "formats/kinds.h"
#include "host/errors.h"
#include "platform/classes.h"

namespace vorn::host {

namespace {

bool Exempt(const KindFacts& facts, int position) {
  return position == facts.unnamed_position;
}

}  // namespace

std::string LayoutProblem(const KindProof& kind, const std::vector<TColumnDef>& columns) {
  const KindFacts& f = kind.facts;
  if (f.first_by_position < 0) return "";
  const int count = static_cast<int>(columns.size());
  const int last = std::min(f.last_by_position, static_cast<int>(kind.layout.size()) - 1);
  std::string missing;
  int missing_count = 0;
  for (int p = std::max(count, f.first_by_position); p <= last; ++p) {
    if (Exempt(f, p)) continue;
    missing += (missing.empty() ? "" : ", ") + kind.layout[static_cast<size_t>(p)].Name;
    ++missing_count;
  }
  std::string first;
  int wrong = 0;
  for (int p = f.first_by_position; p <= last && p < count; ++p) {
    const std::string& expected = kind.layout[static_cast<size_t>(p)].Name;
    const std::string& found = columns[static_cast<size_t>(p)].Name;
    if (Exempt(f, p) || SameText(found, expected)) continue;
    if (++wrong == 1)
      first = "position " + std::to_string(p) + " (counting from 0) holds column " + found +
              ", where the " + kind.kind + " format expects " + expected;
  }
  std::string out;
  if (wrong > 0) {
    out = first;
    if (wrong > 1) out += " (and " + std::to_string(wrong - 1) + " more positions)";
  }
  if (missing_count > 0) {
    out += std::string(out.empty() ? "" : "; ") + "the table has " + std::to_string(count) +
           (count == 1 ? " column" : " columns") + ", so " + missing +
           (missing_count == 1 ? " is" : " are") + " missing";
  }
  if (!out.empty())
    out += " (the " + kind.kind + " format reaches the columns at positions " +
           std::to_string(f.first_by_position) + " to " + std::to_string(last) +
           " by their position, so their values would go into the wrong fields)";
  return out;
}

void CheckLayout(const KindProof& kind, const KindProof* other,
                 const std::vector<TColumnDef>& columns, const std::string& table,
                 bool offer_force) {
  const std::string problem = LayoutProblem(kind, columns);
  if (problem.empty()) return;
  // A table made for the other package is fixed by naming that package, so that comes first.
  if (other != nullptr && other->facts.first_by_position >= 0 &&
      LayoutProblem(*other, columns).empty()) {
    std::string text = "table " + QuoteIdentifier(table) + " has the columns of the " +
                       other->processor.package + " " + other->kind + " layout: give --package " +
                       other->processor.package + " (for " + kind.processor.package + ", " +
                       problem + ")";
    if (offer_force) text += "; --force goes ahead as it is; nothing was changed";
    throw HostError(text);
  }
  std::string text = "table " + QuoteIdentifier(table) + ": " + problem;
  std::string schema = "vorn schema " + kind.kind;
  if (kind.processor.package == kSecondPackage) schema += " --package " + kind.processor.package;
  text += "; put the columns in the kind's order (`" + schema + "` shows it)";
  if (offer_force) text += ", or give --force to go ahead; nothing was changed";
  throw HostError(text);
}

}  // namespace vorn::host
