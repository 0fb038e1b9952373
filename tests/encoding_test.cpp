/*
 * Checks conversion between single-byte code pages and UTF-8, the search for invalid UTF-8, the
 * lookup of encodings by name, and the choice between a given encoding and a recorded one. Text
 * goes through Decode (bytes to UTF-8) or Encode (UTF-8 to bytes), which fill an out string and
 * return a problem that is empty on success. A problem holds an offset and, when a valid character
 * has no byte in the code page, its code point; Explain words it with the help of the same text.
 * Refused names and refused choices arrive as EEncodingError instead.
 */
#include "host/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::host {
namespace {

// The byte at index b has the value b, so the first 128 are ASCII. The counter is an int because
// an 8-bit one could never reach 256 and the loop would not end.
std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// A decoding problem is recorded with EXPECT, since gtest's ASSERT macros cannot be used in a
// function that returns a value. The caller then still gets whatever out holds.
std::string Decoded(const Encoding& e, std::string_view bytes) {
  std::string out;
  EXPECT_FALSE(e.Decode(bytes, out).has_value());
  return out;
}

class CodePageTest : public ::testing::TestWithParam<const char*> {};

// Every byte value comes back, the undefined ones included, and the UTF-8 in between is valid.
TEST_P(CodePageTest, EveryByteComesBack) {
  const Encoding& e = Encoding::Named(GetParam());
  const std::string bytes = AllBytes();
  const std::string utf8 = Decoded(e, bytes);
  EXPECT_TRUE(IsUtf8(utf8));
  EXPECT_EQ(utf8.substr(0, 128), bytes.substr(0, 128));  // ASCII stays as it is
  std::string back;
  ASSERT_FALSE(e.Encode(utf8, back).has_value());
  EXPECT_EQ(back, bytes);
  // Each byte alone, so that no two bytes share a character.
  for (int b = 0x80; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    std::string again;
    ASSERT_FALSE(e.Encode(Decoded(e, one), again).has_value()) << b;
    EXPECT_EQ(again, one) << b;
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, CodePageTest,
                         ::testing::Values("cp1252", "cp1250", "cp437", "cp850", "latin1", "cp1251",
                                           "iso-8859-15"),
                         [](const auto& info) {
                           // gtest allows only letters, digits and underscores in a test name, so
                           // "iso-8859-15" becomes "iso_8859_15".
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST(EncodingTest, DecodesTheCodePagesCharacters) {
  struct Case {
    const char* encoding;
    std::string bytes;
    std::string utf8;
  };
  // Some literals are split because a hex escape takes in all hex digits that follow: "\xDFe"
  // would be one escape too large for a char, not the byte DF and an e.
  const std::vector<Case> cases = {
      {"cp1252",
       "Stra\xDF"
       "e",
       "Straße"},
      {"cp1252", "L\xE9gion \x80", "Légion €"},
      {"cp1252", "\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},  // undefined
      {"cp1250", "\x8A\xB9\xE8", "Šąč"},
      {"cp1250", "\x81\x83\x88\x90\x98", "\u0081\u0083\u0088\u0090\u0098"},  // undefined
      {"cp437", "\x81\xDB\xE1", "ü█ß"},
      {"cp850", "\xD5\x9B", "ıø"},
      {"latin1", "\xE9\x80", "é\u0080"},
      {"utf-8",
       "Stra\xC3\x9F"
       "e",
       "Straße"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Decoded(Encoding::Named(c.encoding), c.bytes), c.utf8) << c.encoding;
}

TEST(EncodingTest, ValueTheCodePageCannotHoldFailsAtItsCharacter) {
  const Encoding& e = Encoding::Named("cp1252");
  std::string out;
  const auto problem = e.Encode("Tor → Süd", out);
  ASSERT_TRUE(problem.has_value());
  // "Tor " takes four bytes, so the arrow begins at offset 4, counted from zero.
  EXPECT_EQ(problem->offset, 4u);
  EXPECT_EQ(problem->code_point, U'→');
  EXPECT_EQ(e.Explain("Tor → Süd", *problem, false), "'→' (U+2192) cannot be written in cp1252");
  // A C1 code point a code page defines otherwise: U+0080 is no byte in cp1252 (0x80 is the euro).
  const auto control = e.Encode("\u0080", out);
  ASSERT_TRUE(control.has_value());
  // A control character is named by its code point alone, while the arrow above is also shown in
  // quotes.
  EXPECT_EQ(e.Explain("\u0080", *control, false), "U+0080 cannot be written in cp1252");
}

TEST(EncodingTest, InvalidUtf8IsFoundWhereItBegins) {
  struct Case {
    std::string text;
    size_t offset;  // npos: valid
  };
  const size_t ok = std::string::npos;
  // The offset is that of the sequence's first byte, not of the byte that breaks it: in "ab\xDFe"
  // the DF at 2 calls for a continuation byte, and the e at 3 is none.
  const std::vector<Case> cases = {
      {"", ok},
      {"plain ascii text, longer than eight bytes", ok},
      {"Stra\xC3\x9F"
       "e \xE2\x86\x92 \xF0\x9F\x98\x80",
       ok},
      {"ab\xDF"
       "e",
       2},                      // a cp1252 byte
      {"abcdefgh\xC0\x80", 8},  // overlong NUL
      {"\xED\xA0\x80", 0},      // surrogate
      {"x\xE2\x86", 1},         // cut short
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\x80", 0},              // a lone continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstInvalidUtf8(c.text), c.offset) << c.text;
    EXPECT_EQ(IsUtf8(c.text), c.offset == ok) << c.text;
    // Both directions check it: into a code page, and into a file declared UTF-8.
    for (const char* name : {"cp1252", "utf-8"}) {
      // Valid text goes only to UTF-8, as cp1252 may fail on it for another reason: the arrow in
      // the third case has no byte there.
      if (c.offset == ok && !Encoding::Named(name).IsUtf8()) continue;
      std::string out;
      const auto problem = Encoding::Named(name).Encode(c.text, out);
      EXPECT_EQ(problem.has_value(), c.offset != ok) << c.text;
      if (problem) {
        EXPECT_EQ(problem->offset, c.offset);
        // A missing code point tells malformed input from a valid character that the code page
        // lacks.
        EXPECT_FALSE(problem->code_point.has_value());
      }
    }
  }
  const Encoding& utf8 = Encoding::Named("utf-8");
  std::string out;
  const auto problem = utf8.Decode("L\xE9gion", out);
  ASSERT_TRUE(problem.has_value());
  // The message counts bytes from one: E9 is at index 1 and is reported as byte 2. The last
  // argument is true here for a problem from Decode, and false above for those from Encode.
  EXPECT_EQ(utf8.Explain("L\xE9gion", *problem, true),
            "the text is not valid UTF-8 at byte 2 (0xE9)");
}

TEST(EncodingTest, NamesIgnoreCaseAndTakeTheUsualAliases) {
  const std::vector<std::pair<const char*, const char*>> names = {
      {"CP1252", "cp1252"},       {"Windows-1252", "cp1252"}, {"win1252", "cp1252"},
      {"windows-1250", "cp1250"}, {"IBM437", "cp437"},        {"437", "cp437"},
      {"ibm850", "cp850"},        {"ISO-8859-1", "latin1"},   {"Latin-1", "latin1"},
      {"UTF8", "utf-8"},          {"utf-8", "utf-8"},         {"Windows-1251", "cp1251"},
  };
  for (const auto& [given, canonical] : names) {
    const Encoding& e = Encoding::Named(given);
    EXPECT_EQ(e.Name(), canonical) << given;
    // Comparing addresses demands more than equal names: an alias must lead to the very same
    // object as the canonical name.
    EXPECT_EQ(&e, &Encoding::Named(canonical)) << given;
  }
  EXPECT_TRUE(Encoding::Named("utf8").IsUtf8());
  EXPECT_FALSE(Encoding::Named("latin1").IsUtf8());
}

TEST(EncodingTest, RefusesWhatIsNoAsciiCompatibleSingleByteEncoding) {
  for (const char* name :
       {"no-such-encoding", "", "cp1252//TRANSLIT", "UTF-16", "SHIFT_JIS", "EBCDIC-US", "UTF-7"}) {
    try {
      Encoding::Named(name);
      // Reached only when Named did not throw; it records the failure and lets the loop go on to
      // the next name.
      ADD_FAILURE() << name << " was accepted";
    } catch (const EEncodingError& e) {
      EXPECT_NE(std::string(e.what()).find("encoding"), std::string::npos) << e.what();
    }
  }
}

TEST(EncodingTest, ChoosesTheRecordedEncodingAndRefusesAnotherWithoutForce) {
  struct Case {
    const char* given;                    // --encoding, "" when absent
    std::optional<std::string> recorded;  // nullopt: no import kept; "": imported as bytes
    bool force;
    const char* chosen;  // canonical name, "" for bytes, nullptr for a refusal
  };
  // Given and recorded names are compared by the encoding they mean, so "windows-1252" over
  // "cp1252" needs no force, while "cp850" does. An import kept as bytes also counts as recorded:
  // "cp1252" over it is refused without force, though with no import kept a given name is simply
  // taken.
  const std::vector<Case> cases = {
      {"", std::nullopt, false, ""},
      {"", "", false, ""},
      {"", "cp1252", false, "cp1252"},
      {"cp850", std::nullopt, false, "cp850"},
      {"windows-1252", "cp1252", false, "cp1252"},
      {"cp850", "cp1252", false, nullptr},
      {"cp850", "cp1252", true, "cp850"},
      {"cp1252", "", false, nullptr},
      {"cp1252", "", true, "cp1252"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.given) + " over " + c.recorded.value_or("(nothing)"));
    if (c.chosen == nullptr) {
      EXPECT_THROW(ChooseEncoding(c.given, c.recorded, c.force, "unit"), EEncodingError);
      continue;
    }
    const Encoding* e = ChooseEncoding(c.given, c.recorded, c.force, "unit");
    // A null result means bytes and is mapped to "" for the comparison; a null in c.chosen means a
    // refusal and was dealt with above.
    EXPECT_EQ(e == nullptr ? "" : e->Name(), c.chosen);
  }
}

}  // namespace
}  // namespace vorn::host
