// Text encodings of DAT files: the game writes names and free text in an 8-bit code page, the
// database holds UTF-8. An Encoding converts one value at a time, in either direction; the DAT
// layout itself (digits, blanks, quotes, braces) is ASCII and never converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"

namespace vorn::host {

// An unknown encoding name, or a value the encoding cannot hold.
class EEncodingError : public Exception {
 public:
  using Exception::Exception;
  ~EEncodingError() override;
};

// Why a value could not be converted: the byte offset of the first offending character, and its
// code point when it is one the encoding lacks (nullopt: the text is not valid UTF-8 there).
struct TConversionProblem {
  size_t offset = 0;
  std::optional<char32_t> code_point;
};

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text);
// The offset of the first byte where `text` stops being UTF-8, or npos.
size_t FirstInvalidUtf8(std::string_view text);
// True when every byte is below 0x80: such text reads the same in every encoding vorn offers.
bool IsAscii(std::string_view text);

// One encoding: UTF-8 itself, or a single-byte code page whose 256 byte values each map to one
// code point. Bytes a code page leaves undefined map to the code point of the same value (0x81 to
// U+0081), so that every byte of a file comes back. Instances live for the whole process and are
// safe to share between threads.
class Encoding {
 public:
  // Looks an encoding up by name, without regard to case, '-' or '_': cp1252 (windows-1252),
  // cp1250, cp437 (ibm437), cp850, latin1 (iso-8859-1), utf-8, and any other ASCII-compatible
  // single-byte code page the C library knows (cp1251, iso-8859-15, ...). Raises EEncodingError
  // for a name it cannot serve.
  static const Encoding& Named(std::string_view name);
  // The names of the encodings offered by name in messages and help texts.
  static const char* KnownNames();

  // The canonical name ("cp1252", "utf-8"), as recorded with a table.
  const std::string& Name() const { return name_; }
  bool IsUtf8() const { return utf8_; }

  // File bytes to UTF-8, appended to `out`. A code page never fails; UTF-8 fails where the bytes
  // are not UTF-8 (and leaves `out` unspecified).
  std::optional<TConversionProblem> Decode(std::string_view bytes, std::string& out) const;
  // UTF-8 to file bytes, appended to `out`; fails at invalid UTF-8 or at a character the code
  // page lacks.
  std::optional<TConversionProblem> Encode(std::string_view utf8, std::string& out) const;

  // A sentence for a modder about a failed conversion of `text` ("'→' (U+2192) cannot be written
  // in cp1252", "the text is not valid UTF-8 at byte 4 (0xE4)").
  std::string Explain(std::string_view text, const TConversionProblem& problem,
                      bool decoding) const;

  Encoding(std::string name, bool utf8) : name_(std::move(name)), utf8_(utf8) {}

 private:
  friend class EncodingBuilder;
  struct Utf8Bytes {
    std::uint8_t length = 0;
    char bytes[3] = {};
  };
  std::string name_;
  bool utf8_;
  Utf8Bytes decode_[256];
  // Code points 0x80 and above with their byte, sorted by code point.
  std::vector<std::pair<char32_t, std::uint8_t>> encode_;
};

// The encoding an export, check or diff of `table` uses: `given` (the --encoding option, empty
// when absent) or else what the table's last import recorded (`recorded`: nullopt when nothing is
// recorded, empty when that import took bytes as they are). nullptr: bytes as they are. A given
// encoding that differs from the recorded one raises EEncodingError unless `force`, since the
// bytes written would differ from those read.
const Encoding* ChooseEncoding(std::string_view given, const std::optional<std::string>& recorded,
                               bool force, std::string_view table);

}  // namespace vorn::host
