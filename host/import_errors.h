// An import error as a modder can act on it. The framework's own texts ("List index out of bounds
// (14)", "'x' is not a valid integer value") say what failed, not where in the line and what the
// line should hold; the line they carry and the kind's layout say that.
#pragma once

#include <string>

#include "host/proof.h"
#include "platform/exceptions.h"

namespace vorn::host {

// Called while `e`, raised by an import of `dat`, is being handled: raises a HostError that keeps
// e's text and adds the column and what the line should hold (and, for a record of several lines,
// moves the location to the line that holds the bad value), or rethrows `e` when it has nothing to
// add.
[[noreturn]] void ExplainImportError(Exception& e, const KindProof& kind, const std::string& dat);

}  // namespace vorn::host
