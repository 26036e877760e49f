/*
 * Runs one table of strings through InvariantLowerCase, then through AppendInvariantLowerCase with
 * text already in the output, and compares the bytes. The rows cover block edges, invalid bytes
 * and characters whose lower case has another byte length.
 */
#include "foundation/text/text_case.h"

#include <gtest/gtest.h>

#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

TEST(TextCaseTest, InvariantLowerCase) {
  const struct {
    const char* name;
    std::string text;
    std::string lower;
  } cases[] = {
      {"ascii", "HTTPS://Example.COM/Path?Q=A", "https://example.com/path?q=a"},
      {"ascii next to the letters, then non-ASCII", "@AZ[`az{ HELLO-World 0123456789 \u00C0B",
       "@az[`az{ hello-world 0123456789 \u00E0b"},
      {"sixteen bytes at a time, then eight, then one", "ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{\x7F!Az",
       "abcdefghijklmnopqrstuvwxyz@[`{\x7F!az"},
      {"non-ASCII in the second block", "0123456789ABCDEFGHIJ\u00C9KLMNOPQRSTUVWXYZ",
       "0123456789abcdefghij\u00E9klmnopqrstuvwxyz"},
      {"latin", "ÉCOLE Ünïcode", "école ünïcode"},
      {"greek and cyrillic", "ΑΒΓ ПРИВЕТ", "αβγ привет"},
      {"dotted capital I maps without the Turkish rule", "\u0130", "i"},
      {"kelvin sign", "\u212A", "k"},
      {"byte length grows", "\u023A", "\u2C65"},
      {"outside the BMP unchanged", "\U00010400", "\U00010400"},
      {"invalid bytes kept",
       "A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lower = InvariantLowerCase(c.text);
    EXPECT_EQ(lower, c.lower);
    // Lower case may change the byte count but not the UTF-16 length: U+023A takes two bytes and
    // its partner U+2C65 three, yet both are one unit. Invalid rows are left out.
    if (IsValidUtf8(c.text)) {
      EXPECT_EQ(Utf8ToUtf16(lower).size(), Utf8ToUtf16(c.text).size());
    }
    // Appended after text that is already there, which stays as it was.
    std::string out = "Kept\u00C9#";
    // The prefix holds capitals, so lowering the whole of out instead of the added part would
    // show.
    AppendInvariantLowerCase(c.text, out);
    EXPECT_EQ(out, "Kept\u00C9#" + c.lower);
  }
}

}  // namespace
}  // namespace veq
