/*
 * Converts text values between UTF-8 and single-byte code pages, and decides which encoding a
 * table's export may use. A name is normalised, resolved to a canonical and a system name, and
 * built into an Encoding once; later lookups under any spelling with the same key return that same
 * object. Conversion copies runs of ASCII untouched and sends only bytes from 0x80 up through the
 * tables, which works because the builder refuses a code page that changes ASCII. The choice at
 * the end relies on the shared instances, comparing encodings by address.
 */
#include "host/encoding.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/db/database.h"
#include "platform/os/code_page.h"
#include "platform/sysutils.h"

namespace vorn::host {

// Defined out of line so that the class's vtable has one home instead of being emitted in each
// file that includes the header.
EEncodingError::~EEncodingError() = default;

namespace {

// The length of the well-formed UTF-8 sequence at s[i] with its code point, or 0.
size_t NextCodePoint(std::string_view s, size_t i, char32_t& cp) {
  // The caller must make sure that i < s.size(). On failure cp may already hold a partial value,
  // so it counts only when the result is not 0.
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t n;
  char32_t least;
  // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF, so neither is
  // accepted as a lead byte. `least` is the smallest code point that needs n bytes. For E2 86 92,
  // cp goes 0x2, 0x86, 0x2192.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1Fu, least = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0Fu, least = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3Fu);
  }
  // The lead byte alone does not rule these out: E0 80 80 would be an overlong U+0000, ED A0 80
  // the surrogate U+D800, and F4 90 80 80 would be 0x110000.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// The length of the run of ASCII bytes from s[i], eight at a time where it can.
size_t AsciiRun(std::string_view s, size_t i) {
  const size_t start = i;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  // Needs i <= s.size(), or the subtraction would wrap. The mask tests the top bit of all eight
  // bytes at once, so byte order does not matter; memcpy allows a start at any alignment. When a
  // word holds a high byte, the loop below finds its exact place.
  while (s.size() - i >= 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & kHigh) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i - start;
}

// Lower case without '-', '_', '.' or blanks: "Windows-1252" and "windows1252" are one name.
std::string Key(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == '-' || c == '_' || c == '.' || c == ' ') continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

// `canonical` is the name shown in messages, while `system_name` is what the system's tables are
// asked for. The latter goes unused for UTF-8, which needs no table.
struct Known {
  const char* canonical;
  const char* system_name;
  std::initializer_list<const char*> aliases;  // as keys
};

// Aliases are compared with the result of Key, so they must be lower case and free of separators.
// Each canonical name's own key is among its aliases, so a name recorded from Name() resolves to
// the same entry again.
const Known kKnown[] = {
    {"utf-8", "UTF-8", {"utf8"}},
    {"cp1252", "CP1252", {"cp1252", "windows1252", "win1252", "ms1252"}},
    {"cp1250", "CP1250", {"cp1250", "windows1250", "win1250", "ms1250"}},
    {"cp437", "IBM437", {"cp437", "ibm437", "437", "oem437"}},
    {"cp850", "IBM850", {"cp850", "ibm850", "850", "oem850"}},
    {"latin1", "ISO-8859-1", {"latin1", "l1", "iso88591", "iso885911987", "isolatin1"}},
};

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a name stands for: its canonical name and the name the system's tables know it by.
std::pair<std::string, std::string> Resolve(std::string_view name) {
  const std::string key = Key(name);
  for (const Known& k : kKnown)
    for (const char* alias : k.aliases)
      if (key == alias) return {k.canonical, k.system_name};
  // Other Windows and DOS code pages under their usual spellings.
  for (const char* prefix : {"windows", "win", "ibm", "cp"}) {
    // "Windows-1251" has the key "windows1251", which gives "cp1251" and "CP1251". The rest must
    // be digits only, so a name that merely starts with such a prefix falls through to the end.
    const std::string_view p(prefix);
    if (key.size() > p.size() && key.compare(0, p.size(), p) == 0 &&
        AllDigits(std::string_view(key).substr(p.size())))
      return {"cp" + key.substr(p.size()), "CP" + key.substr(p.size())};
  }
  // Any other name keeps its separators: "ISO-8859-15" becomes the canonical "iso-8859-15", and
  // the system is asked for it exactly as given.
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return {lower, std::string(name)};
}

}  // namespace

// Builds a code page's tables from the system's own, once per code page and process.
class EncodingBuilder {
 public:
  static std::unique_ptr<Encoding> Build(const std::string& canonical,
                                         const std::string& system_name) {
    auto enc = std::make_unique<Encoding>(canonical, canonical == "utf-8");
    if (enc->utf8_) return enc;
    std::array<char32_t, 256> table;
    if (!os::SingleByteTable(system_name, table))
      throw EEncodingError("unknown encoding '" + canonical + "' (use " + Encoding::KnownNames() +
                           ", or another single-byte code page)");
    // Never returns, so the code after each check may rely on what was checked.
    auto refuse = [&](const std::string& why) {
      throw EEncodingError("encoding '" + canonical + "' cannot be used: " + why + " (use " +
                           Encoding::KnownNames() + ")");
    };
    std::vector<bool> undefined(256, false);
    // One flag for each code point of the basic plane. The range check below must come before the
    // indexing.
    std::vector<bool> taken(0x10000, false);
    char32_t map[256];
    for (int b = 0; b < 256; ++b) {
      const char32_t cp = table[static_cast<size_t>(b)];
      if (cp == os::kNotSingleByte) refuse("it is not a single-byte code page");
      if (cp == os::kUndefinedByte) {
        if (b < 0x80) refuse("it does not keep ASCII as it is");
        undefined[static_cast<size_t>(b)] = true;
        continue;
      }
      // The lower half must map to itself and the upper half must stay out of ASCII. Decode and
      // Encode depend on both when they copy ASCII runs without a lookup.
      if (b < 0x80 ? cp != static_cast<char32_t>(b) : cp < 0x80)
        refuse("it does not keep ASCII as it is");
      // A code page's characters lie in the basic plane, outside the surrogates.
      if (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        refuse("it is not a single-byte code page");
      // With two bytes for one character, Encode could return only one of them, and a file would
      // not come back byte for byte.
      if (taken[cp]) refuse("two bytes mean the same character");
      taken[cp] = true;
      map[b] = cp;
    }
    // An undefined byte stands for the code point of its own value, so that it still comes back.
    for (int b = 0x80; b < 256; ++b) {
      if (!undefined[static_cast<size_t>(b)]) continue;
      if (taken[static_cast<size_t>(b)]) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(b));
        refuse(std::string("byte ") + hex + " is undefined and a character has its value");
      }
      taken[static_cast<size_t>(b)] = true;
      map[b] = static_cast<char32_t>(b);
    }
    for (int b = 0; b < 256; ++b) {
      std::string bytes;
      AppendUtf8(bytes, map[b]);
      // Code points up to U+FFFF take at most three bytes in UTF-8, which is the size of d.bytes.
      Encoding::Utf8Bytes& d = enc->decode_[b];
      d.length = static_cast<std::uint8_t>(bytes.size());
      std::memcpy(d.bytes, bytes.data(), bytes.size());
      if (b >= 0x80) enc->encode_.emplace_back(map[b], static_cast<std::uint8_t>(b));
    }
    // Encode searches this list by bisection, so it must be in order.
    std::sort(enc->encode_.begin(), enc->encode_.end());
    return enc;
  }
};

bool IsAscii(std::string_view text) {
  return AsciiRun(text, 0) == text.size();
}

size_t FirstInvalidUtf8(std::string_view text) {
  size_t i = 0;
  while (true) {
    // Skipping ASCII first, then testing for the end, guarantees that NextCodePoint has a byte to
    // read.
    i += AsciiRun(text, i);
    if (i == text.size()) return std::string_view::npos;
    char32_t cp;
    const size_t n = NextCodePoint(text, i, cp);
    if (n == 0) return i;
    i += n;
  }
}

bool IsUtf8(std::string_view text) {
  return FirstInvalidUtf8(text) == std::string_view::npos;
}

const char* Encoding::KnownNames() {
  return "cp1252, cp1250, cp437, cp850, latin1 or utf-8";
}

const Encoding& Encoding::Named(std::string_view name) {
  // The lock covers both lookup and building, so threads asking for a new encoding at once build
  // it only once. Entries are never erased and sit behind pointers, so the returned references
  // stay valid as the map grows.
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Encoding>> built;
  // Names go to the system's converter loader: letters, digits and the usual separators only.
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
  });
  if (name.empty() || !plain)
    throw EEncodingError("unknown encoding '" + std::string(name) + "' (use " + KnownNames() +
                         ", or another single-byte code page)");
  auto [canonical, system_name] = Resolve(name);
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<Encoding>& slot = built[Key(canonical)];
  // If Build throws, the slot stays null and the next call for that name tries again.
  if (!slot) slot = EncodingBuilder::Build(canonical, system_name);
  return *slot;
}

std::optional<TConversionProblem> Encoding::Decode(std::string_view bytes, std::string& out) const {
  // The whole value is checked before anything is appended.
  if (utf8_) {
    const size_t bad = FirstInvalidUtf8(bytes);
    if (bad != std::string_view::npos) return TConversionProblem{bad, std::nullopt};
    out.append(bytes);
    return std::nullopt;
  }
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t run = AsciiRun(bytes, i);
    out.append(bytes.substr(i, run));
    i += run;
    // Each outer pass advances: an empty ASCII run means that a high byte is next, and this loop
    // consumes it.
    for (; i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x80; ++i) {
      const Utf8Bytes& d = decode_[static_cast<unsigned char>(bytes[i])];
      out.append(d.bytes, d.length);
    }
  }
  return std::nullopt;
}

std::optional<TConversionProblem> Encoding::Encode(std::string_view utf8, std::string& out) const {
  // For UTF-8 both directions are the same check and copy.
  if (utf8_) return Decode(utf8, out);
  size_t i = 0;
  while (true) {
    const size_t run = AsciiRun(utf8, i);
    out.append(utf8.substr(i, run));
    i += run;
    if (i == utf8.size()) return std::nullopt;
    char32_t cp;
    const size_t n = NextCodePoint(utf8, i, cp);
    if (n == 0) return TConversionProblem{i, std::nullopt};
    // A pair with byte 0 sorts before the stored pair of the same code point, since stored bytes
    // are 0x80 or more, so the search lands on that pair if there is one. In cp1252, U+20AC finds
    // byte 0x80.
    const auto it =
        std::lower_bound(encode_.begin(), encode_.end(), std::pair<char32_t, std::uint8_t>(cp, 0));
    if (it == encode_.end() || it->first != cp) return TConversionProblem{i, cp};
    out += static_cast<char>(it->second);
    i += n;
  }
}

std::string Encoding::Explain(std::string_view text, const TConversionProblem& problem,
                              bool decoding) const {
  char buf[64];
  // `text` must be the input of the failed call, because the offset indexes into it. Offsets count
  // from 0 but the message counts from 1, so offset 3 reads "byte 4".
  if (!problem.code_point) {
    std::snprintf(buf, sizeof buf, " at byte %zu (0x%02X)", problem.offset + 1,
                  static_cast<unsigned>(static_cast<unsigned char>(text[problem.offset])));
    return std::string(decoding ? "the text is not valid UTF-8" : "the value is not valid UTF-8") +
           buf;
  }
  const char32_t cp = *problem.code_point;
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  // Control characters would upset a terminal; they are named by their code point alone.
  const bool printable = cp >= 0xA0;
  std::string shown = printable ? "'" : "";
  if (printable) AppendUtf8(shown, cp);
  shown += printable ? std::string("' (") + buf + ")" : std::string(buf);
  return shown + " cannot be written in " + name_;
}

const Encoding* ChooseEncoding(std::string_view given, const std::optional<std::string>& recorded,
                               bool force, std::string_view table) {
  const Encoding* was = nullptr;
  // `was` stays null both when nothing is recorded and when the import took plain bytes;
  // `recorded` itself tells the two apart further down.
  if (recorded && !recorded->empty()) {
    try {
      was = &Encoding::Named(*recorded);
    } catch (EEncodingError& e) {
      throw EEncodingError("table " + QuoteIdentifier(table) + " was imported with --encoding " +
                           *recorded + ", which cannot be used here: " + e.what());
    }
  }
  if (given.empty()) return was;
  const Encoding& chosen = Encoding::Named(given);
  // Recorded "cp1252" and given "windows-1252" are the same object and pass. An empty record with
  // any given encoding is a conflict, whereas no record at all leaves nothing to contradict.
  if (!recorded || was == &chosen || force) return &chosen;
  // A null `was` can only mean an import as bytes here, as a missing record has already returned.
  const std::string how = was != nullptr ? "with --encoding " + was->Name()
                                         : std::string("without --encoding, as bytes");
  throw EEncodingError("table " + QuoteIdentifier(table) + " was imported " + how + ", not as " +
                       chosen.Name() + "; " +
                       (was != nullptr ? "leave --encoding out to use " + was->Name()
                                       : "import it again with --encoding " + chosen.Name()) +
                       ", or add --force to use " + chosen.Name() + " anyway");
}

}  // namespace vorn::host
