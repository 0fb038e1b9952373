/*
 * Registers the processors linked into this program, at most once per process: the first call sets
 * a package name, lets each processor register itself, then empties the name again.
 */
#include "cli/app.h"
#include "cli/kinds.h"
#include "formats/DamageProcessor.h"
#include "formats/HarvestDataProcessor.h"
#include "formats/ProdDatProcessor.h"
#include "formats/STCRCProcessor.h"
#include "formats/StrBuildProcessor.h"
#include "formats/TargetProcessor.h"
#include "formats/TechDatProcessor.h"
#include "formats/UnitProcessor.h"
#include "platform/classes.h"

namespace vorn::cli {

// The processors linked into this executable, registered as a development environment would.
void InstallPackages() {
  static bool done = false;
  if (done) return;
  // Set before the work, so a call made from within a Register would return at once too.
  done = true;
  SetInstallingPackage(std::string(kFirstPackage));
  HarvestDataProcessor::Register();
  ProdDatProcessor::Register();
  StrBuildProcessor::Register();
  TechDatProcessor::Register();
  DamageProcessor::Register();
  STCRCProcessor::Register();
  TargetProcessor::Register();
  UnitProcessor::Register();
  SetInstallingPackage("");
}

}  // namespace vorn::cli
