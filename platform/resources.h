// Package resources: the named pieces of data a package carries besides its code (package
// information, palette bitmaps, description, version), their binary layouts, and the language
// resource modules that can stand in for them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

inline constexpr std::string_view kRtBitmap = "BITMAP";
inline constexpr std::string_view kRtRcData = "RCDATA";
inline constexpr std::string_view kRtVersion = "VERSION";
inline constexpr std::string_view kPackageInfoResource = "PACKAGEINFO";
inline constexpr std::string_view kDescriptionResource = "DESCRIPTION";
inline constexpr std::string_view kVersionResource = "1";

struct TResource {
  std::string Type;
  std::string Name;
  std::vector<std::uint8_t> Data;
};

// Resources by type and name; both compare without regard to case, as the framework's look-ups
// do. Adding a resource that exists replaces it.
class TResourceTable {
 public:
  void Add(std::string_view type, std::string_view name, std::vector<std::uint8_t> data);
  const TResource* Find(std::string_view type, std::string_view name) const;
  const std::vector<TResource>& Items() const { return items_; }

 private:
  std::vector<TResource> items_;
};

// Package information (RCDATA "PACKAGEINFO"): how the package may be used, the framework packages
// it requires, and the modules it contains, in their stored order.
enum TPackageFlags : std::uint32_t {
  pfRunOnly = 0x1,     // may not be installed into a development environment
  pfDesignOnly = 0x2,  // may not be loaded by a host application
};
enum TUnitFlags : std::uint8_t {
  ufMainUnit = 0x1,  // the package module itself
  ufPackageUnit = 0x2,
};
struct TPackageUnit {
  std::uint8_t Flags = ufPackageUnit;
  std::string Name;
};
struct TPackageInfo {
  std::uint32_t Flags = 0;
  std::vector<std::string> Requires;
  std::vector<TPackageUnit> Contains;

  // The name of the contained main unit; empty when there is none.
  std::string PackageName() const;
};
std::vector<std::uint8_t> EncodePackageInfo(const TPackageInfo& info);
// Raises EPackageError when the data is cut short or malformed.
TPackageInfo DecodePackageInfo(std::span<const std::uint8_t> data);

// Version resource (VERSION "1"): the fixed file and product versions and the version strings.
using TVersionNumber = std::array<std::uint16_t, 4>;
struct TVersionInfo {
  TVersionNumber FileVersion{};
  TVersionNumber ProductVersion{};
  std::vector<std::pair<std::string, std::string>> Strings;
};
std::string VersionText(const TVersionNumber& v);  // "1.0.0.2"
std::vector<std::uint8_t> EncodeVersionInfo(const TVersionInfo& info);
TVersionInfo DecodeVersionInfo(std::span<const std::uint8_t> data);

// Description text as the resource holds it: UTF-16, little-endian, without a terminator.
// Invalid UTF-8 or UTF-16 raises EConvertError.
std::vector<std::uint8_t> Utf16Text(std::string_view utf8);
std::string Utf8Text(std::span<const std::uint8_t> utf16);

// Palette bitmaps: 16-colour device-independent bitmaps (an info header, the 16-colour palette,
// the rows from the bottom up), as a bitmap resource holds them. A picture is written as rows of
// hex digits, one per pixel, each an index into the standard 16-colour palette:
//   0 black  1 maroon  2 green  3 olive  4 navy  5 purple  6 teal  7 silver
//   8 gray   9 red     A lime   B yellow C blue  D fuchsia E aqua  F white
// The bottom-left pixel's colour is the one the palette shows as transparent.
inline constexpr int kPaletteBitmapSize = 24;
// Raises EConvertError when the rows are empty, of unequal length or hold other characters.
std::vector<std::uint8_t> EncodeBitmap(std::span<const std::string_view> rows);
struct TBitmapHeader {
  int Width = 0;
  int Height = 0;
  int BitCount = 0;
  int Colors = 0;
};
// Checks that the data is a complete 4-bit bitmap of the stated size; EConvertError otherwise.
TBitmapHeader DecodeBitmapHeader(std::span<const std::uint8_t> dib);
// The palette index of a pixel, counted from the top-left corner.
int BitmapPixel(std::span<const std::uint8_t> dib, int x, int y);
// A bitmap file a person can open: the file header followed by the bitmap.
std::vector<std::uint8_t> BitmapFile(std::span<const std::uint8_t> dib);

// A language resource module: a small text file beside a package that replaces some of its
// resources (see ParseResourceModule). Limits keep a damaged file from costing much.
inline constexpr size_t kMaxResourceModuleSize = 64 * 1024;
// Reads a language resource module's text for the package `package`. The format, line by line:
//
//   vorn-resources 1                 the first line that is not a comment
//   package VornDATComponents        required: the package the module belongs to
//   description Komponenten ...      optional, once: the package description (UTF-8)
//   bitmap TSTRBUILDPROCESSOR        optional, once per name: a palette bitmap, followed by
//   777777777777777777777777         24 rows of 24 hex digits (the palette above)
//
// Lines starting with '#' and empty lines are ignored (not between bitmap rows); a CR before the
// line end is dropped. Anything else raises EPackageError carrying the 1-based line.
TResourceTable ParseResourceModule(std::string_view text, std::string_view package);

}  // namespace vorn
