// `vorn check KIND DATFILE`: which lines of a DAT file an import followed by an export would not
// give back byte for byte, and why. The file is read by the kind's own import into memory and
// written by its own export into memory; no database is involved.
#pragma once

#include <string>
#include <vector>

#include "host/proof.h"

namespace vorn::host {

struct LineFinding {
  int line = 0;        // 1-based line of the file
  std::string reason;  // what happens to it
};

// Every line that would not come back, in file order. Errors of the import propagate.
// With an encoding, the file's text goes through it both ways.
std::vector<LineFinding> CheckFile(const KindProof& kind, const std::string& dat,
                                   const Encoding* encoding = nullptr);

std::string DescribeFinding(const std::string& dat, const LineFinding& f);

}  // namespace vorn::host
