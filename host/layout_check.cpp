#include "host/layout_check.h"

#include <algorithm>

#include "formats/kinds.h"
#include "host/errors.h"
#include "platform/classes.h"

namespace vorn::host {

namespace {

bool Named(const KindFacts& facts, int position) {
  return std::find(facts.named_positions.begin(), facts.named_positions.end(), position) !=
         facts.named_positions.end();
}

bool ReachedByPosition(const KindFacts& facts, int position) {
  return facts.first_by_position >= 0 && position >= facts.first_by_position &&
         position <= facts.last_by_position;
}

// The position of the layout's column named `name` (letter case aside), or -1.
int LayoutPosition(const KindProof& kind, const std::string& name) {
  for (size_t p = 0; p < kind.layout.size(); ++p)
    if (SameText(kind.layout[p].Name, name)) return static_cast<int>(p);
  return -1;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

std::string LayoutProblem(const KindProof& kind, const std::vector<TColumnDef>& columns) {
  const KindFacts& f = kind.facts;
  const int count = static_cast<int>(columns.size());
  const int last = std::min(f.last_by_position, static_cast<int>(kind.layout.size()) - 1);

  // Positions the table is too short to have.
  std::vector<std::string> missing;
  if (f.first_by_position >= 0)
    for (int p = std::max(count, f.first_by_position); p <= last; ++p)
      missing.push_back(kind.layout[static_cast<size_t>(p)].Name);

  // A column at a position the format reaches by position may bear any name of the table's own,
  // but not the name of another column of the layout: that is a column moved, swapped, or pushed
  // along by one inserted before it. Where a side reads the column by name, the name must be the
  // layout's.
  std::string first, first_belongs;
  int wrong = 0;
  bool own_names = false;
  if (f.first_by_position >= 0) {
    for (int p = f.first_by_position; p <= last && p < count; ++p) {
      const std::string& expected = kind.layout[static_cast<size_t>(p)].Name;
      const std::string& found = columns[static_cast<size_t>(p)].Name;
      if (SameText(found, expected)) continue;
      const int belongs = LayoutPosition(kind, found);
      if (!Named(f, p) && belongs < 0) continue;
      own_names = own_names || !Named(f, p);
      if (++wrong > 1) continue;
      first = "position " + std::to_string(p) + " (counting from 0) holds column " + found +
              ", where the " + kind.kind + " format expects " + expected;
      if (belongs >= 0)
        first_belongs =
            ": " + found + " is the layout's column at position " + std::to_string(belongs);
    }
  }

  // Every other column of the layout is read by its name; the numbers the import assigns count
  // only for the import, which names such a column itself when it lacks it.
  std::vector<std::string> unnamed;
  for (size_t p = 0; p < kind.layout.size(); ++p) {
    const std::string& name = kind.layout[p].Name;
    if (ReachedByPosition(f, static_cast<int>(p)) && !Named(f, static_cast<int>(p))) continue;
    if (static_cast<int>(p) == f.numbered_position) continue;
    if (std::any_of(kind.rules.numbered.begin(), kind.rules.numbered.end(),
                    [&](const std::string& n) { return SameText(n, name); }))
      continue;
    const bool has = std::any_of(columns.begin(), columns.end(),
                                 [&](const TColumnDef& c) { return SameText(c.Name, name); });
    if (!has) unnamed.push_back(name);
  }

  std::string out = first + first_belongs;
  if (wrong > 1) out += " (and " + std::to_string(wrong - 1) + " more positions)";
  if (!missing.empty())
    out += std::string(out.empty() ? "" : "; ") + "the table has " + std::to_string(count) +
           (count == 1 ? " column" : " columns") + ", so " + Joined(missing) +
           (missing.size() == 1 ? " is" : " are") + " missing";
  if (!out.empty())
    out += " (the " + kind.kind + " format reaches the columns at positions " +
           std::to_string(f.first_by_position) + " to " + std::to_string(last) +
           " by their position, so their values would go into the wrong fields" +
           (own_names ? "; a column there may bear a name of the table's own, not that of another "
                        "column of the layout)"
                      : ")");
  if (!unnamed.empty())
    out += std::string(out.empty() ? "" : "; ") + "the table has no column " + Joined(unnamed) +
           ", which the " + kind.kind + " format reads by name";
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
    throw HostError(ErrorClass::kRefused, text, {.table = table, .reason = problem});
  }
  std::string text = "table " + QuoteIdentifier(table) + ": " + problem;
  std::string schema = "vorn schema " + kind.kind;
  if (kind.processor.package == kSecondPackage) schema += " --package " + kind.processor.package;
  text += "; put the columns in the kind's order (`" + schema + "` shows it)";
  if (offer_force) text += ", or give --force to go ahead; nothing was changed";
  throw HostError(ErrorClass::kRefused, text, {.table = table, .reason = problem});
}

}  // namespace vorn::host
