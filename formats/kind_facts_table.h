// Every kind's facts (formats/kind_facts.h), in the order of the kind table: what the host knows
// of each format besides its processors. A row of formats/kinds.def names its facts, so a kind
// without them does not compile.
#pragma once

#include <iterator>

#include "formats/damage_facts.h"
#include "formats/harvest_facts.h"
#include "formats/kind_facts.h"
#include "formats/kinds.h"
#include "formats/prod_facts.h"
#include "formats/stcrc_facts.h"
#include "formats/strbuild_facts.h"
#include "formats/target_facts.h"
#include "formats/tech_facts.h"
#include "formats/unit_facts.h"

namespace vorn {

inline constexpr const KindFacts* kKindFactsTable[] = {
#define VORN_KIND(kind, package, module, cls, property, example, layout, facts, signature, what) \
  &facts,
#include "formats/kinds.def"
#undef VORN_KIND
};
static_assert(std::size(kKindFactsTable) == std::size(kKindTable));

// The facts of a row of kKinds.
inline const KindFacts& FactsOf(const KindInfo& kind) {
  return *kKindFactsTable[&kind - kKindTable];
}

}  // namespace vorn
