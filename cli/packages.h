// The component packages as vorn loads them: by absolute path, from beside the vorn executable,
// from an installation's package directory or from the one the command line names, never through
// a library search.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/packages.h"

namespace vorn::cli {

// The directory the running executable lives in, from /proc/self/exe.
std::string ExecutableDir();
// Where the packages are by default: beside the executable (a build tree), else in the package
// directory of an installation (PREFIX/lib/vorn for PREFIX/bin/vorn).
std::string DefaultPackageDir();
// `dir` made absolute against the current directory; "" stands for DefaultPackageDir().
std::string PackageDir(const std::string& dir);
// Where package `name` is looked for: DIR/NAME.so.
std::string PackageFile(const std::string& dir, std::string_view name);

// Loads the named packages from `dir` and installs them on the palette; unloads them again, in
// reverse order, when destroyed. Components created from the palette must be gone by then.
class PackageSet {
 public:
  PackageSet(const std::string& dir, std::initializer_list<std::string_view> names);
  ~PackageSet();
  PackageSet(const PackageSet&) = delete;
  PackageSet& operator=(const PackageSet&) = delete;

  const std::vector<TPackage>& Packages() const { return packages_; }

 private:
  std::vector<TPackage> packages_;
};

}  // namespace vorn::cli
