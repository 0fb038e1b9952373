/*
 * Finds the directory of the component packages, loads them and unloads them in reverse order.
 * PackageLoader keeps one PackageSet per package, added by Need on first use, and ProcessPackages
 * holds one loader for the whole process.
 */
#include "host/packages.h"

#include <filesystem>

#include "host/kinds.h"
#include "host/phase_timings.h"
#include "platform/exceptions.h"
#include "platform/sysutils.h"

namespace vorn::host {

std::string ExecutableDir() {
  std::error_code ec;
  // Linux keeps this link to the running executable, so neither the current directory nor the
  // command line matters.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw EPackageError("cannot find the vorn executable's directory: " + ec.message());
  return exe.parent_path().string();
}

std::string DefaultPackageDir() {
  const std::string beside = ExecutableDir();
  if (FileExists(PackageFile(beside, kFirstPackage))) return beside;
  const std::filesystem::path installed =
      (std::filesystem::path(beside) / VORN_BIN_TO_PACKAGES).lexically_normal();
  std::error_code ec;
  return std::filesystem::is_directory(installed, ec) ? installed.string() : beside;
}

std::string PackageDir(const std::string& dir) {
  if (dir.empty()) return DefaultPackageDir();
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(dir, ec);
  if (ec) throw EPackageError("cannot use package directory '" + dir + "': " + ec.message());
  return abs.lexically_normal().string();
}

std::string PackageFile(const std::string& dir, std::string_view name) {
  return (std::filesystem::path(dir) / (std::string(name) + ".so")).string();
}

// A constructor that throws does not get its destructor run, so the catch block unloads by itself
// what was loaded.
PackageSet::PackageSet(const std::string& dir, std::initializer_list<std::string_view> names) {
  try {
    for (std::string_view name : names) {
      packages_.emplace_back(PackageFile(dir, name));
      // The package is in the list before it is installed, so a failing Install is unwound too.
      packages_.back().Install();
    }
  } catch (...) {
    while (!packages_.empty()) packages_.pop_back();
    throw;
  }
}

PackageSet::~PackageSet() {
  while (!packages_.empty()) packages_.pop_back();
}

PackageLoader::PackageLoader(std::string dir, std::initializer_list<std::string_view> names)
    : dir_(std::move(dir)) {
  for (std::string_view name : names) Need(name);
}

PackageLoader::~PackageLoader() {
  // In reverse order of loading, as a package may use what one loaded before it registered.
  while (!sets_.empty()) sets_.pop_back();
}

void PackageLoader::Need(std::string_view name) {
  for (const auto& set : sets_)
    for (const TPackage& p : set->Packages())
      if (p.Name() == name) return;
  const PhaseTimer timer("load packages");
  // Resolved before the first load only; from then on a change of the current directory has no
  // effect.
  if (sets_.empty()) dir_ = PackageDir(dir_);
  // When loading throws, nothing is added, so a later Need tries again.
  sets_.push_back(
      std::make_unique<PackageSet>(dir_, std::initializer_list<std::string_view>{name}));
}

std::vector<const TPackage*> PackageLoader::Packages() const {
  std::vector<const TPackage*> out;
  // The pointers stay valid while the loader lives: each set is on the heap and its vector does
  // not grow after construction.
  for (const auto& set : sets_)
    for (const TPackage& p : set->Packages()) out.push_back(&p);
  return out;
}

PackageLoader& ProcessPackages() {
  // Loaded until the process ends, and loaded as the loader is made: so they go before the palette
  // and the package loader's own lists, which were made while these loaded.
  static PackageLoader packages("", {kFirstPackage, kSecondPackage});
  return packages;
}

}  // namespace vorn::host
