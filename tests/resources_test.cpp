/*
 * Tests resources at two levels: a text module parsed into a table of typed, named entries, and
 * the encoders and decoders of the binary layouts. The module tests build text from a shared
 * header and generated bitmap rows, then look up entries or compare the error and its line. The
 * layout tests encode a value, read it back, then damage the bytes to see them refused. Modules,
 * package info and version info fail with EPackageError, bitmaps and text conversion with
 * EConvertError.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "tests/test_support.h"

namespace {

using vorn::TResourceTable;

std::string Rows(int n, const std::string& row) {
  std::string out;
  for (int i = 0; i < n; ++i) out += row + "\n";
  return out;
}

const std::string kHeader = "vorn-resources 1\npackage VornDATComponents\n";

TEST(ResourceModule, ReadsDescriptionAndBitmapsAndFallsSilentOnComments) {
  // The head lines end in CRLF and the 23 generated rows in LF, so one module may mix both; a
  // comment and a blank line may also precede the 'vorn-resources 1' line.
  const std::string text =
      "# Deutsch\r\n\r\nvorn-resources 1\r\npackage VornDATComponents\r\n"
      "description Komponenten für Vorn-DAT-Dateien\r\n"
      "bitmap TUNITPROCESSOR\r\n" +
      Rows(23, "777777777777777777777777") + "C77777777777777777777777\r\n";
  const TResourceTable t = vorn::ParseResourceModule(text, "VornDATComponents");
  const vorn::TResource* d = t.Find("rcdata", "Description");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(vorn::Utf8Text(d->Data), "Komponenten für Vorn-DAT-Dateien");
  const vorn::TResource* b = t.Find(vorn::kRtBitmap, "TUNITPROCESSOR");
  ASSERT_NE(b, nullptr);
  // Row 23 is the last line of the text, the one that starts with C: y counts from the top,
  // although the pixels are stored bottom-up.
  EXPECT_EQ(vorn::BitmapPixel(b->Data, 0, 23), 0xC);
  EXPECT_EQ(vorn::BitmapPixel(b->Data, 1, 23), 7);
  EXPECT_EQ(t.Items().size(), 2u);
}

TEST(ResourceModule, TheExampleModuleReads) {
  const std::string text =
      vorn::test::ReadFile(std::string(VORN_SOURCE_DIR) + "/examples/VornDATComponents.de.res");
  const TResourceTable t = vorn::ParseResourceModule(text, "VornDATComponents");
  EXPECT_NE(t.Find(vorn::kRtRcData, vorn::kDescriptionResource), nullptr);
  EXPECT_NE(t.Find(vorn::kRtBitmap, "TSTRBUILDPROCESSOR"), nullptr);
}

// One refused module and its exact message. Lines count from 1; 0 marks a fault that belongs to no
// single line, such as an absent package line.
struct BadModule {
  std::string text;
  const char* error;
  int line;
};

// A damaged module is refused with the line that is wrong, never half-read.
TEST(ResourceModule, RefusesDamagedModulesWithTheirLine) {
  const std::string row = "777777777777777777777777";
  // With two header lines, the bitmap line is 3 and its rows start at 4. Three rows fill 4 to 6,
  // so the early end is reported at 7; a bad sixth row is at 3 + 6 = 9; 24 full rows reach 27, so
  // the repeated bitmap is at 28. The oversized module is padded with one long comment line, so
  // nothing but its size can refuse it.
  const BadModule cases[] = {
      {"", "not a resource module: it must begin with 'vorn-resources 1'", 0},
      {"vorn-resources 2\n", "not a resource module: it must begin with 'vorn-resources 1'", 1},
      {"vorn-resources 1\n", "no 'package' line", 0},
      {"vorn-resources 1\npackage VornComponents\n",
       "the module is for package 'VornComponents', not 'VornDATComponents'", 2},
      {kHeader + "package VornDATComponents\n", "a second 'package' line", 3},
      {kHeader + "description a\ndescription b\n", "a second 'description' line", 4},
      {kHeader + "description \xC3(\n", "description: text is not valid UTF-8", 3},
      {kHeader + "description " + std::string(1025, 'x') + "\n",
       "a description longer than 1024 bytes", 3},
      {kHeader + "description a\x01z\n", "a control character in the text", 3},
      {kHeader + "colour red\n", "unknown entry 'colour'", 3},
      {kHeader + "bitmap tunit\n", "'tunit' is not a bitmap name (A-Z, 0-9, _)", 3},
      {kHeader + "bitmap X\n" + Rows(3, row), "the bitmap ends after 3 of 24 rows", 7},
      {kHeader + "bitmap X\n" + Rows(5, row) + row.substr(1) + "\n",
       "a bitmap row must have 24 hex digits", 9},
      {kHeader + "bitmap X\n" + Rows(5, row) + "G" + row.substr(1) + "\n" + Rows(18, row),
       "'G' is not a palette index (0-9, A-F)", 9},
      {kHeader + "bitmap X\n" + Rows(24, row) + "bitmap X\n" + Rows(24, row), "a second bitmap X",
       28},
      {kHeader + std::string(vorn::kMaxResourceModuleSize, '#'), "larger than 65536 bytes", 0},
  };
  for (const BadModule& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    try {
      vorn::ParseResourceModule(c.text, "VornDATComponents");
      // FAIL returns from the test, so the cases after the first accepted module are not run.
      FAIL() << "no error";
    } catch (const vorn::EPackageError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
      EXPECT_EQ(e.Line(), c.line);
    }
  }
}

TEST(ResourceLayouts, PackageInfoAndVersionReadBackAndRefuseEveryCutShortCopy) {
  vorn::TPackageInfo info;
  info.Flags = vorn::pfDesignOnly;
  info.Requires = {"vcl40", "VCLDB40"};
  info.Contains = {{vorn::ufMainUnit | vorn::ufPackageUnit, "VornDATComponents"},
                   {vorn::ufPackageUnit, "SysInit"}};
  const std::vector<std::uint8_t> bytes = vorn::EncodePackageInfo(info);
  const vorn::TPackageInfo back = vorn::DecodePackageInfo(bytes);
  EXPECT_EQ(back.Flags, vorn::pfDesignOnly);
  EXPECT_EQ(back.Requires, info.Requires);
  ASSERT_EQ(back.Contains.size(), 2u);
  EXPECT_EQ(back.PackageName(), "VornDATComponents");
  EXPECT_EQ(back.Contains[1].Name, "SysInit");

  vorn::TVersionInfo version;
  version.FileVersion = {1, 0, 0, 2};
  version.ProductVersion = {1, 0, 0, 0};
  version.Strings = {{"FileVersion", "1.0.0.2"}, {"Comments", ""}};
  const std::vector<std::uint8_t> vbytes = vorn::EncodeVersionInfo(version);
  const vorn::TVersionInfo vback = vorn::DecodeVersionInfo(vbytes);
  EXPECT_EQ(vorn::VersionText(vback.FileVersion), "1.0.0.2");
  EXPECT_EQ(vorn::VersionText(vback.ProductVersion), "1.0.0.0");
  EXPECT_EQ(vback.Strings, version.Strings);

  // Tries each proper prefix, from no bytes to one byte short, so a missing tail cannot pass for
  // an empty list.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_THROW(vorn::DecodePackageInfo({bytes.data(), n}), vorn::EPackageError) << n;
  for (size_t n = 0; n < vbytes.size(); ++n)
    EXPECT_THROW(vorn::DecodeVersionInfo({vbytes.data(), n}), vorn::EPackageError) << n;
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_THROW(vorn::DecodePackageInfo(longer), vorn::EPackageError);
  // A count the data cannot hold is refused before anything is reserved for it.
  const std::vector<std::uint8_t> huge = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_THROW(vorn::DecodePackageInfo(huge), vorn::EPackageError);
}

TEST(ResourceLayouts, BitmapsAreFourBitAndBottomUp) {
  const std::string_view rows[] = {"0123", "89AB", "CDEF"};
  const std::vector<std::uint8_t> dib = vorn::EncodeBitmap(rows);
  const vorn::TBitmapHeader h = vorn::DecodeBitmapHeader(dib);
  EXPECT_EQ(h.Width, 4);
  EXPECT_EQ(h.Height, 3);
  EXPECT_EQ(h.BitCount, 4);
  EXPECT_EQ(h.Colors, 16);
  // A 40-byte header, 16 palette entries of 4 bytes, and 3 rows whose 4 pixels need 2 bytes,
  // padded to 4: 116 in all.
  ASSERT_EQ(dib.size(), 40u + 64u + 3u * 4u);  // rows padded to four bytes
  // The bottom row comes first.
  EXPECT_EQ(dib[104], 0xCD);
  // Pixels start at 40 + 64 = 104, two to a byte with the left one in the high half, so CDEF
  // becomes 0xCD 0xEF.
  EXPECT_EQ(dib[105], 0xEF);
  EXPECT_EQ(vorn::BitmapPixel(dib, 1, 0), 1);
  EXPECT_EQ(vorn::BitmapPixel(dib, 3, 2), 15);
  // Palette entry 9 is pure red, stored blue, green, red.
  EXPECT_EQ(dib[40 + 9 * 4 + 2], 0xFF);
  EXPECT_EQ(dib[40 + 9 * 4 + 0], 0x00);

  const std::vector<std::uint8_t> file = vorn::BitmapFile(dib);
  ASSERT_EQ(file.size(), 14 + dib.size());
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  // Compares just the low byte of the size, enough here because 14 + 116 = 130 fits in it; the
  // pixel offset, 118, does too.
  EXPECT_EQ(file[2], file.size());
  EXPECT_EQ(file[10], 14 + 40 + 64);  // where the pixels begin

  const std::string_view uneven[] = {"012", "01"};
  EXPECT_THROW(vorn::EncodeBitmap(uneven), vorn::EConvertError);
  const std::string_view bad_digit[] = {"01x"};
  EXPECT_THROW(vorn::EncodeBitmap(bad_digit), vorn::EConvertError);
  // The header is still whole and one pixel byte is gone, so decoding the header must also check
  // the length of what follows.
  std::vector<std::uint8_t> cut(dib.begin(), dib.end() - 1);
  EXPECT_THROW(vorn::DecodeBitmapHeader(cut), vorn::EConvertError);
}

TEST(ResourceLayouts, DescriptionTextIsUtf16) {
  const std::vector<std::uint8_t> u = vorn::Utf16Text("A\xC3\xA9\xF0\x9F\x8E\xB2");  // A é 🎲
  // The die is U+1F3B2, beyond 16 bits, so it becomes the pair D83C DFB2, low byte first.
  EXPECT_EQ(u, (std::vector<std::uint8_t>{'A', 0, 0xE9, 0, 0x3C, 0xD8, 0xB2, 0xDF}));
  EXPECT_EQ(vorn::Utf8Text(u), "A\xC3\xA9\xF0\x9F\x8E\xB2");
  // In turn: an overlong slash, an encoded surrogate, a value above U+10FFFF and a sequence that
  // stops a byte early.
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"})
    EXPECT_THROW(vorn::Utf16Text(bad), vorn::EConvertError) << bad;
  const std::vector<std::vector<std::uint8_t>> bad16 = {{'A'}, {0x3C, 0xD8}, {0xB2, 0xDF}};
  for (const auto& b : bad16) EXPECT_THROW(vorn::Utf8Text(b), vorn::EConvertError);
}

}  // namespace
