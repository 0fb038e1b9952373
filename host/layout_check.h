// Whether a table's columns stand where a kind's format reaches them by position. The formats take
// the name of the column at a position from the table's field definitions, so a table whose
// columns stand in another order is read and written in the wrong fields without a failure; and
// since import and export agree on the positions, no proof of a round trip sees it.
#pragma once

#include <string>
#include <vector>

#include "host/proof.h"
#include "platform/db/database.h"

namespace vorn::host {

// What is wrong with `columns` for `kind`, by evidence: the first position the format reaches by
// position whose column bears (letter case aside) the name of another column of the kind's
// layout, or another name than the layout's where a side reads it by name; the columns a table
// too short lacks; the columns read by name that the table lacks. A column at a position reached
// by position may bear any name of the table's own. Empty when the columns fit.
std::string LayoutProblem(const KindProof& kind, const std::vector<TColumnDef>& columns);

// Raises HostError when `columns` (those of `table`) do not fit `kind`: names the table, the
// position, the column found and the one expected, says what to do, and when the columns fit
// `other` (the kind of the other package, may be null) suggests that package. With `offer_force`
// the message names --force as the way to go ahead.
void CheckLayout(const KindProof& kind, const KindProof* other,
                 const std::vector<TColumnDef>& columns, const std::string& table,
                 bool offer_force);

}  // namespace vorn::host
