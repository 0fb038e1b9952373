/*
 * Translates resources between typed values and the bytes a package carries: package and version
 * information, UTF-16 text and 16-colour bitmaps. Encoders and decoders of the two information
 * records mirror each other field by field through ByteWriter and ByteReader, and both decoders
 * end with a check for trailing bytes. ParseResourceModule builds on the rest: it walks the lines
 * of a language file and stores the results of Utf16Text and EncodeBitmap in a TResourceTable.
 * Malformed records and files raise EPackageError, malformed text and bitmaps EConvertError.
 */
#include "platform/resources.h"

#include <algorithm>

#include "platform/classes.h"
#include "platform/exceptions.h"
#include "platform/sysutils.h"

namespace vorn {

namespace {

// Little-endian writing and bounds-checked reading of the binary layouts.
class ByteWriter {
 public:
  void U8(std::uint8_t v) { out_.push_back(v); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v & 0xFF));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v & 0xFFFF));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void Bytes(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  // A name of at most 255 bytes, preceded by its length.
  void ShortString(std::string_view s, const char* what) {
    // Checked before the cast, which would store a length of 256 as 0 and put the reader out of
    // step.
    if (s.size() > 255) throw EPackageError(std::string(what) + " longer than 255 bytes");
    U8(static_cast<std::uint8_t>(s.size()));
    Bytes(s);
  }
  void String16(std::string_view s, const char* what) {
    if (s.size() > 0xFFFF) throw EPackageError(std::string(what) + " longer than 65535 bytes");
    U16(static_cast<std::uint16_t>(s.size()));
    Bytes(s);
  }
  std::vector<std::uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

// Keeps pos_ at or below data_.size(), so the subtractions of the two cannot wrap. Neither the
// data nor the `what` text is copied; both must outlive the reader.
class ByteReader {
 public:
  ByteReader(std::span<const std::uint8_t> data, const char* what) : data_(data), what_(what) {}
  std::uint8_t U8() {
    Need(1);
    return data_[pos_++];
  }
  std::uint16_t U16() {
    // The low half is read in its own statement because the operands of | have no fixed order of
    // evaluation: the bytes 34 12 must give 0x1234.
    const std::uint16_t lo = U8();
    return static_cast<std::uint16_t>(lo | (U8() << 8));
  }
  std::uint32_t U32() {
    const std::uint32_t lo = U16();
    return lo | (static_cast<std::uint32_t>(U16()) << 16);
  }
  std::string Bytes(size_t n) {
    Need(n);
    std::string s(reinterpret_cast<const char*>(data_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  std::string ShortString() { return Bytes(U8()); }
  std::string String16() { return Bytes(U16()); }
  // A count of entries, each at least `min_size` bytes long: a count the data cannot hold is
  // refused before anything is reserved for it.
  std::uint32_t Count(size_t min_size) {
    const std::uint32_t n = U32();
    // Multiplied in 64 bits: in 32 bits a count of 0x40000000 with 4-byte entries would wrap to 0
    // and pass.
    if (static_cast<std::uint64_t>(n) * min_size > data_.size() - pos_) Fail();
    return n;
  }
  void End() const {
    if (pos_ != data_.size()) throw EPackageError(std::string(what_) + " has trailing bytes");
  }

 private:
  void Need(size_t n) const {
    if (n > data_.size() - pos_) Fail();
  }
  [[noreturn]] void Fail() const { throw EPackageError(std::string(what_) + " is cut short"); }

  std::span<const std::uint8_t> data_;
  const char* what_;
  size_t pos_ = 0;
};

// 0xRRGGBB, indexed by the hex digit of a bitmap row: 9 is 0xFF0000, red. Reordering it would
// recolour the bitmaps of existing language files.
constexpr std::array<std::uint32_t, 16> kPalette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kFileHeaderSize = 14;
// Sixteen entries of four bytes. With the 40-byte header in front, pixels start at byte 104 of a
// bitmap.
constexpr size_t kPaletteBytes = 16 * 4;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Rows are padded to 32 bits: 24 pixels of 4 bits are 96 bits, so 12 bytes; 25 pixels need 100
// bits and take 16 bytes.
size_t RowBytes(int width) {
  return (static_cast<size_t>(width) * 4 + 31) / 32 * 4;
}

std::uint32_t ReadU32At(std::span<const std::uint8_t> d, size_t at) {
  return static_cast<std::uint32_t>(d[at]) | (static_cast<std::uint32_t>(d[at + 1]) << 8) |
         (static_cast<std::uint32_t>(d[at + 2]) << 16) |
         (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

// Decodes UTF-8 into code points; overlong forms, surrogates and values past U+10FFFF are refused.
std::vector<std::uint32_t> CodePoints(std::string_view s) {
  std::vector<std::uint32_t> out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // `extra` is the number of continuation bytes, `min` the lowest value that needs that length:
    // C0 80 decodes to 0, below 0x80, and is refused as overlong.
    int extra = 0;
    std::uint32_t cp = 0, min = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      throw EConvertError("text is not valid UTF-8");
    }
    // The lead byte counts among the bytes left, hence <=: with two continuation bytes due, three
    // must remain.
    if (s.size() - i <= static_cast<size_t>(extra)) throw EConvertError("text is not valid UTF-8");
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80) throw EConvertError("text is not valid UTF-8");
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      throw EConvertError("text is not valid UTF-8");
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

bool IsResourceName(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

void TResourceTable::Add(std::string_view type, std::string_view name,
                         std::vector<std::uint8_t> data) {
  // A second Add under the same type and name replaces the data in place and creates no duplicate;
  // ParseResourceModule therefore tests for a second bitmap itself.
  for (TResource& r : items_) {
    if (SameText(r.Type, type) && SameText(r.Name, name)) {
      r.Data = std::move(data);
      return;
    }
  }
  items_.push_back({std::string(type), std::string(name), std::move(data)});
}

const TResource* TResourceTable::Find(std::string_view type, std::string_view name) const {
  for (const TResource& r : items_)
    if (SameText(r.Type, type) && SameText(r.Name, name)) return &r;
  return nullptr;
}

// The first unit flagged as main names the package; an empty result means there is no such name,
// which LoadPackage refuses.
std::string TPackageInfo::PackageName() const {
  for (const TPackageUnit& u : Contains)
    if (u.Flags & ufMainUnit) return u.Name;
  return "";
}

// Counts come before their lists, and a unit is a flag byte followed by a short string: "Grid"
// takes 6 bytes. DecodePackageInfo must read in the same order.
std::vector<std::uint8_t> EncodePackageInfo(const TPackageInfo& info) {
  ByteWriter w;
  w.U32(info.Flags);
  w.U32(static_cast<std::uint32_t>(info.Requires.size()));
  for (const std::string& r : info.Requires) w.ShortString(r, "a required package name");
  w.U32(static_cast<std::uint32_t>(info.Contains.size()));
  for (const TPackageUnit& u : info.Contains) {
    w.U8(u.Flags);
    w.ShortString(u.Name, "a module name");
  }
  return w.Take();
}

TPackageInfo DecodePackageInfo(std::span<const std::uint8_t> data) {
  ByteReader r(data, "the package information");
  TPackageInfo info;
  info.Flags = r.U32();
  // The minimum sizes are those of empty names: one length byte for a requirement, a flag and a
  // length byte for a unit.
  for (std::uint32_t n = r.Count(1); n > 0; --n) info.Requires.push_back(r.ShortString());
  for (std::uint32_t n = r.Count(2); n > 0; --n) {
    TPackageUnit u;
    u.Flags = r.U8();
    u.Name = r.ShortString();
    info.Contains.push_back(std::move(u));
  }
  r.End();
  return info;
}

std::string VersionText(const TVersionNumber& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

std::vector<std::uint8_t> EncodeVersionInfo(const TVersionInfo& info) {
  ByteWriter w;
  for (std::uint16_t part : info.FileVersion) w.U16(part);
  for (std::uint16_t part : info.ProductVersion) w.U16(part);
  w.U32(static_cast<std::uint32_t>(info.Strings.size()));
  for (const auto& [key, value] : info.Strings) {
    w.String16(key, "a version key");
    w.String16(value, "a version string");
  }
  return w.Take();
}

TVersionInfo DecodeVersionInfo(std::span<const std::uint8_t> data) {
  ByteReader r(data, "the version resource");
  TVersionInfo info;
  for (std::uint16_t& part : info.FileVersion) part = r.U16();
  for (std::uint16_t& part : info.ProductVersion) part = r.U16();
  for (std::uint32_t n = r.Count(4); n > 0; --n) {
    // Read before the call, since the order in which arguments are evaluated is unspecified and
    // the value could be taken for the key.
    std::string key = r.String16();
    info.Strings.emplace_back(std::move(key), r.String16());
  }
  r.End();
  return info;
}

std::vector<std::uint8_t> Utf16Text(std::string_view utf8) {
  std::vector<std::uint8_t> out;
  // Low byte first; neither a byte-order mark nor a terminating zero is added.
  auto unit = [&out](std::uint32_t u) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  for (std::uint32_t cp : CodePoints(utf8)) {
    if (cp < 0x10000) {
      unit(cp);
    } else {
      // Splits 20 bits over two units: U+1F600 leaves 0xF600, whose upper ten bits give 0xD83D and
      // lower ten 0xDE00.
      cp -= 0x10000;
      unit(0xD800 | (cp >> 10));
      unit(0xDC00 | (cp & 0x3FF));
    }
  }
  return out;
}

std::string Utf8Text(std::span<const std::uint8_t> utf16) {
  if (utf16.size() % 2 != 0) throw EConvertError("UTF-16 text of odd length");
  std::string out;
  for (size_t i = 0; i < utf16.size(); i += 2) {
    std::uint32_t cp = utf16[i] | (static_cast<std::uint32_t>(utf16[i + 1]) << 8);
    if (cp >= 0xDC00 && cp <= 0xDFFF) throw EConvertError("UTF-16 text with a lone surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 3 >= utf16.size()) throw EConvertError("UTF-16 text with a lone surrogate");
      const std::uint32_t lo = utf16[i + 2] | (static_cast<std::uint32_t>(utf16[i + 3]) << 8);
      if (lo < 0xDC00 || lo > 0xDFFF) throw EConvertError("UTF-16 text with a lone surrogate");
      // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i then skips the
      // low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// Takes rows from the top down, one hex digit per pixel. They are checked in full before anything
// is written, so HexDigit cannot return -1 in the pixel loop. 24 x 24 pixels give 40 + 64 + 24 *
// 12 = 392 bytes.
std::vector<std::uint8_t> EncodeBitmap(std::span<const std::string_view> rows) {
  if (rows.empty() || rows[0].empty()) throw EConvertError("a bitmap needs at least one pixel");
  const size_t width = rows[0].size();
  if (width > 4096 || rows.size() > 4096) throw EConvertError("a bitmap larger than 4096 pixels");
  for (std::string_view row : rows) {
    if (row.size() != width) throw EConvertError("bitmap rows of unequal length");
    for (char c : row)
      if (HexDigit(c) < 0)
        throw EConvertError(std::string("'") + c + "' is not a palette index (0-9, A-F)");
  }
  const int w = static_cast<int>(width), h = static_cast<int>(rows.size());
  const size_t row_bytes = RowBytes(w);
  ByteWriter out;
  out.U32(kInfoHeaderSize);
  out.U32(static_cast<std::uint32_t>(w));
  out.U32(static_cast<std::uint32_t>(h));  // positive height: rows stored from the bottom up
  out.U16(1);                              // planes
  out.U16(4);                              // bits per pixel
  out.U32(0);                              // no compression
  out.U32(static_cast<std::uint32_t>(row_bytes * rows.size()));
  out.U32(0);
  out.U32(0);
  out.U32(16);  // colours used
  out.U32(0);
  for (std::uint32_t rgb : kPalette) {
    out.U8(static_cast<std::uint8_t>(rgb & 0xFF));          // blue
    out.U8(static_cast<std::uint8_t>((rgb >> 8) & 0xFF));   // green
    out.U8(static_cast<std::uint8_t>((rgb >> 16) & 0xFF));  // red
    out.U8(0);
  }
  for (size_t r = rows.size(); r-- > 0;) {
    std::vector<std::uint8_t> line(row_bytes, 0);
    for (size_t x = 0; x < width; ++x) {
      const auto index = static_cast<std::uint8_t>(HexDigit(rows[r][x]));
      // The left pixel of a pair takes the high four bits: "A3" becomes 0xA3. Padding and the
      // unused half of an odd row stay 0.
      line[x / 2] |= (x % 2 == 0) ? static_cast<std::uint8_t>(index << 4) : index;
    }
    for (std::uint8_t b : line) out.U8(b);
  }
  return out.Take();
}

TBitmapHeader DecodeBitmapHeader(std::span<const std::uint8_t> dib) {
  // The size is tested first, which keeps the fixed offsets read here and below inside the data.
  if (dib.size() < kInfoHeaderSize + kPaletteBytes || ReadU32At(dib, 0) != kInfoHeaderSize)
    throw EConvertError("not a bitmap");
  TBitmapHeader h;
  const auto w = static_cast<std::int32_t>(ReadU32At(dib, 4));
  const auto ht = static_cast<std::int32_t>(ReadU32At(dib, 8));
  h.BitCount = dib[14] | (dib[15] << 8);
  h.Colors = static_cast<int>(ReadU32At(dib, 32));
  // A negative height would mean rows from the top down, which BitmapPixel does not handle, so it
  // is refused with the other formats. The limits also keep the size computed below from
  // overflowing.
  if (w <= 0 || w > 4096 || ht <= 0 || ht > 4096 || h.BitCount != 4 || ReadU32At(dib, 16) != 0 ||
      h.Colors != 16)
    throw EConvertError("not an uncompressed 16-colour bitmap");
  h.Width = w;
  h.Height = ht;
  // An exact size lets BitmapPixel index the pixels with no check beyond the range of x and y.
  if (dib.size() != kInfoHeaderSize + kPaletteBytes + RowBytes(w) * static_cast<size_t>(ht))
    throw EConvertError("bitmap of the wrong size");
  return h;
}

int BitmapPixel(std::span<const std::uint8_t> dib, int x, int y) {
  const TBitmapHeader h = DecodeBitmapHeader(dib);
  if (x < 0 || y < 0 || x >= h.Width || y >= h.Height) throw EConvertError("pixel out of range");
  // y counts from the top, storage from the bottom: in a 24 x 24 bitmap (5, 0) lies in stored row
  // 23, byte 104 + 23 * 12 + 2 = 382, low half.
  const size_t row = static_cast<size_t>(h.Height - 1 - y);
  const std::uint8_t b =
      dib[kInfoHeaderSize + kPaletteBytes + row * RowBytes(h.Width) + static_cast<size_t>(x) / 2];
  return x % 2 == 0 ? b >> 4 : b & 0x0F;
}

std::vector<std::uint8_t> BitmapFile(std::span<const std::uint8_t> dib) {
  DecodeBitmapHeader(dib);
  ByteWriter out;
  out.Bytes("BM");
  out.U32(static_cast<std::uint32_t>(kFileHeaderSize + dib.size()));
  out.U32(0);
  out.U32(static_cast<std::uint32_t>(kFileHeaderSize + kInfoHeaderSize + kPaletteBytes));
  std::vector<std::uint8_t> file = out.Take();
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

TResourceTable ParseResourceModule(std::string_view text, std::string_view package) {
  int line_no = 0;
  auto fail = [&line_no](const std::string& message) {
    EPackageError e(message);
    e.SetLocation("", line_no);
    throw e;
  };
  if (text.size() > kMaxResourceModuleSize)
    fail("larger than " + std::to_string(kMaxResourceModuleSize) + " bytes");

  // The lines are views into `text`. A newline at the very end adds no empty line.
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.push_back(l);
    start = end + 1;
  }

  TResourceTable table;
  bool header = false, have_package = false, have_description = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    line_no = static_cast<int>(i) + 1;
    const std::string_view l = lines[i];
    // Bytes from 0x80 up pass; whether they form valid UTF-8 is checked where the description is
    // converted.
    for (char c : l)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
        fail("a control character in the text");
    if (l.empty() || l[0] == '#') continue;
    if (!header) {
      if (l != "vorn-resources 1")
        fail("not a resource module: it must begin with 'vorn-resources 1'");
      header = true;
      continue;
    }
    const size_t blank = l.find(' ');
    const std::string_view key = l.substr(0, blank);
    const std::string_view arg = blank == std::string_view::npos ? "" : l.substr(blank + 1);
    if (key == "package") {
      if (have_package) fail("a second 'package' line");
      if (arg != package)
        fail("the module is for package '" + std::string(arg) + "', not '" + std::string(package) +
             "'");
      have_package = true;
    } else if (key == "description") {
      if (have_description) fail("a second 'description' line");
      if (arg.size() > 1024) fail("a description longer than 1024 bytes");
      try {
        table.Add(kRtRcData, kDescriptionResource, Utf16Text(arg));
      } catch (const EConvertError& e) {
        fail(std::string("description: ") + e.what());
      }
      have_description = true;
    } else if (key == "bitmap") {
      if (!IsResourceName(arg))
        fail("'" + std::string(arg) + "' is not a bitmap name (A-Z, 0-9, _)");
      if (table.Find(kRtBitmap, arg) != nullptr) fail("a second bitmap " + std::string(arg));
      std::vector<std::string_view> rows;
      for (int r = 0; r < kPaletteBitmapSize; ++r) {
        // Moves the outer index along, so the main loop goes on after the last row. Blank lines
        // and # comments are therefore not skipped inside a bitmap, and the end of the file is
        // tested before lines[i] is read.
        ++i;
        line_no = static_cast<int>(i) + 1;
        if (i >= lines.size()) fail("the bitmap ends after " + std::to_string(r) + " of 24 rows");
        if (lines[i].size() != kPaletteBitmapSize) fail("a bitmap row must have 24 hex digits");
        for (char c : lines[i])
          if (HexDigit(c) < 0) fail(std::string("'") + c + "' is not a palette index (0-9, A-F)");
        rows.push_back(lines[i]);
      }
      table.Add(kRtBitmap, arg, EncodeBitmap(rows));
    } else {
      fail("unknown entry '" + std::string(key) + "'");
    }
  }
  // What follows concerns the file as a whole, so it is reported without a line.
  line_no = 0;
  if (!header) fail("not a resource module: it must begin with 'vorn-resources 1'");
  if (!have_package) fail("no 'package' line");
  return table;
}

}  // namespace vorn
