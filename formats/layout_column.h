// A column of a kind's default table layout (the table an import creates when it is missing):
// its name and its SQL declaration. Plain data with no dependencies, so that the command line, the
// tests and the benchmark read the same statement of each layout.
#pragma once

#include <span>
#include <string_view>

namespace vorn {

struct LayoutColumn {
  std::string_view name;
  std::string_view declaration;  // type and constraints, e.g. "INTEGER PRIMARY KEY"
};

using Layout = std::span<const LayoutColumn>;

inline constexpr LayoutColumn kIdColumn{"ID", "INTEGER PRIMARY KEY"};

}  // namespace vorn
