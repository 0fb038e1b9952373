// The component packages as vorn loads them: by absolute path, from beside the vorn executable,
// from an installation's package directory or from the one a front end names, never through a
// library search.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/packages.h"

namespace vorn::host {

// The directory the running executable lives in.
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

// The packages a front end's commands run their processors from: each loaded from one directory
// the first time a command needs it, and kept installed until the loader is destroyed. A front
// end keeps one for as long as it runs commands and reports their errors. Not copyable;
// single-threaded.
class PackageLoader {
 public:
  // `dir` as PackageDir takes it ("" for the default); `names` are installed at once.
  explicit PackageLoader(std::string dir = "", std::initializer_list<std::string_view> names = {});
  ~PackageLoader();
  PackageLoader(const PackageLoader&) = delete;
  PackageLoader& operator=(const PackageLoader&) = delete;

  // Installs `name` (a package of the kind table) unless it is installed already.
  void Need(std::string_view name);
  // Every package loaded so far, in the order they were loaded.
  std::vector<const TPackage*> Packages() const;

 private:
  std::string dir_;
  std::vector<std::unique_ptr<PackageSet>> sets_;
};

// The loader of the process, for front ends that leave the packages to the host: both packages
// from beside the running executable, kept until the process ends.
PackageLoader& ProcessPackages();

}  // namespace vorn::host
