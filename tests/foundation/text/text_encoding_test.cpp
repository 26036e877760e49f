/*
 * Checks conversion between UTF-8, UTF-16, Latin-1 and named character sets, mostly with tables of
 * raw bytes and expected results. The program defines its own iconv_open and iconv_close, which
 * count and then forward to the C library, so the tests can see how many converters DecodeCharset
 * opens and keeps. The two counters are shared by the whole process, so tests compare them with a
 * value read earlier, not with a fixed number. Tests that need a thread with no kept converters
 * start a new one and join it before the counters are read again.
 */
#include "foundation/text/text_encoding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<int> gConverterOpens{0};
std::atomic<int> gConverterCloses{0};

}  // namespace

// Count the converters opened and closed, then open and close the C library's.
extern "C" iconv_t iconv_open(const char* to, const char* from) {
  using Open = iconv_t (*)(const char*, const char*);
  // RTLD_NEXT looks up the definition that follows this one in the search order; calling
  // iconv_open by name here would recurse for ever. The static keeps the result, so the lookup is
  // done once.
  static const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "iconv_open"));
  const iconv_t converter = next(to, from);
  // A failed open returns -1 and leaves nothing to close. Leaving it out keeps opens minus closes
  // equal to the number of converters now open.
  if (converter != reinterpret_cast<iconv_t>(-1)) ++gConverterOpens;
  return converter;
}

extern "C" int iconv_close(iconv_t converter) {
  using Close = int (*)(iconv_t);
  static const auto next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "iconv_close"));
  ++gConverterCloses;
  return next(converter);
}

namespace veq {
namespace {

TEST(TextEncodingTest, Utf8Validation) {
  const struct {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"ascii", "abc", true},
      {"two-byte", "\xC3\xA9", true},
      {"four-byte", "\xF0\x9F\x98\x80", true},
      {"truncated", "\xC3", false},
      {"overlong", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"stray continuation", "a\x80", false},
      // Eight-byte ASCII runs are skipped whole: a fault right after or inside one counts.
      {"long ascii", "0123456789abcdefg", true},
      {"two-byte after an ascii run", "01234567\xC3\xA9", true},
      {"truncated after an ascii run", "01234567\xC3", false},
      {"stray byte in the eighth place",
       "0123456\x80"
       "89",
       false},
      {"stray byte after two runs", "0123456789abcdef\xFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bad rows fail by value as well as by form: C0 AF would spell '/' in two bytes, ED A0 80
    // would be the surrogate U+D800, and F4 90 80 80 would be U+110000, one past the last code
    // point.
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
  }
}

TEST(TextEncodingTest, Utf16RoundTripAndErrors) {
  const std::string text = "aé€😀";
  const std::u16string units = Utf8ToUtf16(text);
  EXPECT_EQ(units, u"aé€😀");
  EXPECT_EQ(units.size(), 5u);  // the emoji is a surrogate pair
  EXPECT_EQ(Utf16ToUtf8(units), text);
  // A lone high surrogate and a lone low one both give no result at all, not a replacement
  // character.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), std::nullopt);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), std::nullopt);
  // The length is passed because the literal holds zero bytes, where a plain C string would end.
  // Three bytes leave half a unit over, and that fails the whole conversion.
  EXPECT_EQ(Utf16BytesToUtf8(std::string("\x00"
                                         "a"
                                         "\x00",
                                         3),
                             true),
            std::nullopt);
  // This direction does not fail: the bad byte becomes U+FFFD and the text around it is kept.
  EXPECT_EQ(Utf8ToUtf16("a\xFF"), u"a\uFFFD");
}

TEST(TextEncodingTest, InvalidUtf8IsReplacedAsABrowserDecodes) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"valid text is kept", "a\xC3\xA9\xF0\x9F\x98\x80", "a\xC3\xA9\xF0\x9F\x98\x80"},
      {"a stray continuation byte",
       "a\x80"
       "b",
       "a" + r + "b"},
      {"each stray byte", "\x80\x80", r + r},
      {"a sequence cut short is one",
       "\xE2\x82"
       "a",
       r + "a"},
      {"a sequence cut by the end", "a\xF0\x9F\x98", "a" + r},
      {"a byte that never leads", "\xC0\xAF", r + r},
      {"an overlong three-byte form", "\xE0\x80\xAF", r + r + r},
      {"a surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"a lead byte before a valid sequence", "\xE2\xC3\xA9", r + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The number of marks depends on how far the bytes could still begin a valid character. E2 82
    // could, so the pair gives one mark. After E0 the next byte must be A0 to BF, so in E0 80 AF
    // the lead stands alone and each byte gives its own mark, three in all.
    EXPECT_EQ(ReplaceInvalidUtf8(c.bytes), c.text);
  }
}

TEST(TextEncodingTest, DecodeTextHonoursByteOrderMarks) {
  const std::string expected = "Grüße";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf8",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"utf8 bom",
       "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
       "e"},
      {"utf16le bom", std::string("\xFF\xFEG\0r\0\xFC\0\xDF\0e\0", 12)},
      {"utf16be bom", std::string("\xFE\xFF\0G\0r\0\xFC\0\xDF\0e", 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The mark chooses the decoder and is not part of the result. The UTF-16 rows are 12 bytes,
    // two for the mark and ten for five units, with the length given because of their zero bytes.
    EXPECT_EQ(DecodeText(c.bytes), expected);
  }
}

TEST(TextEncodingTest, InvalidBytesFallBackToTheAnsiDecoder) {
  // E9 followed by a space is not valid UTF-8, so the whole input is read as ANSI, where E9 is é
  // and 80 is the euro sign.
  EXPECT_EQ(DecodeText("caf\xE9 \x80"), "café €");
  // 0x81 has no printable character in this set and comes out as U+0081, written C2 81, so it is
  // neither dropped nor replaced.
  EXPECT_EQ(DecodeAnsi("\x81\x9F\xFF"), "\xC2\x81Ÿÿ");
  // A BOM followed by invalid text decodes everything, the mark included, as ANSI.
  EXPECT_EQ(DecodeText("\xEF\xBB\xBF\xE9"), "ï»¿é");
  // After the little-endian mark comes the unit D800, a lone surrogate, so all four bytes are read
  // as ANSI instead. The zero byte is appended as a char because it would end a literal.
  EXPECT_EQ(DecodeText(std::string("\xFF\xFE\x00\xD8", 4)), std::string("ÿþ") + '\0' + "Ø");
  EXPECT_EQ(DecodeText(""), "");
}

TEST(TextEncodingTest, DecodeCharsetUsesTheNamedCharacterSet) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::optional<std::string> expected;
  } cases[] = {
      {"windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2", "Привет"},
      {"CP1251", "\xcf\xf0\xe8\xe2\xe5\xf2", "Привет"},
      {"ISO-8859-1",
       "Gr\xfc\xdf"
       "e",
       "Grüße"},
      {"koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4", "Привет"},
      {"UTF-16LE", std::string("h\0i\0", 4), "hi"},
      {"windows-1251", "", ""},
      {"no-such-charset", "abc", std::nullopt},
      {"UTF-8", "caf\xe9", std::nullopt},  // invalid in the named set
      // Code points above U+10FFFF, which glibc's UTF-8 and UCS-4 readers pass on.
      {"UTF-8", "\xf4\x90\x80\x80", std::nullopt},
      {"UCS-4", std::string("\0\x11\0\0", 4), std::nullopt},
      {"UCS-4", std::string("\0\x10\xff\xff", 4), "\xf4\x8f\xbf\xbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    // An empty optional stands for an unknown name as well as for bytes the set does not allow.
    // Empty input in a known set is a success with an empty string.
    EXPECT_EQ(DecodeCharset(c.bytes, c.charset), c.expected);
  }
  // Longer than the converter's buffer.
  const std::string many(10000, '\xe0');
  std::string expected;
  for (int i = 0; i < 10000; ++i) expected += "а";
  EXPECT_EQ(DecodeCharset(many, "windows-1251"), expected);
}

TEST(TextEncodingTest, DecodeCharsetKeepsOneConverterPerCharsetAndThread) {
  // This call makes sure the thread has its converter before the count is read, so the five calls
  // below must open none.
  EXPECT_EQ(DecodeCharset("\xe1", "ISO-8859-7"), "α");
  const int opened = gConverterOpens;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(DecodeCharset("\xe1", "ISO-8859-7"), "α");
  EXPECT_EQ(gConverterOpens, opened);
  // A converter carries state and cannot serve two threads at once, so the new thread opens its
  // own, one for all five calls. The join comes before the counter is read.
  std::thread([] {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(DecodeCharset("\xe1", "ISO-8859-7"), "α");
  }).join();
  EXPECT_EQ(gConverterOpens, opened + 1);

  // A kept converter starts every text in its initial state, after a failure as well.
  EXPECT_EQ(DecodeCharset("\x1b$B\x30\x21", "ISO-2022-JP"), "亜");
  EXPECT_EQ(DecodeCharset("\x30\x21", "ISO-2022-JP"), "0!");
  // The text stops halfway through a pair, so the call fails with the two-byte mode still on, and
  // the next call must start afresh.
  EXPECT_EQ(DecodeCharset("\x1b$B\x30", "ISO-2022-JP"), std::nullopt);
  EXPECT_EQ(DecodeCharset("\x30\x21", "ISO-2022-JP"), "0!");
}

TEST(TextEncodingTest, DecodeCharsetReadsEachTextByItsOwnByteOrderMark) {
  // glibc's UTF-16 and UTF-32 converters keep the byte order of their first text through every
  // reset; each text here must read as it would alone.
  std::thread([] {
    const struct {
      const char* charset;
      std::string bytes;
    } texts[] = {
        {"UTF-16", std::string("\xFE\xFF\0a\0b", 6)},
        {"UTF-16", std::string("\xFF\xFE"
                               "a\0b\0",
                               6)},
        {"UTF-16", std::string("a\0b\0", 4)},
        {"UTF-32", std::string("\0\0\xFE\xFF\0\0\0a\0\0\0b", 12)},
        {"UTF-32", std::string("\xFF\xFE\0\0a\0\0\0b\0\0\0", 12)},
    };
    // The outer thread starts with no kept converter, so the big-endian text is the first it
    // reads. If that order stuck, the little-endian text after it would come out wrong.
    for (const auto& text : texts) {
      SCOPED_TRACE(text.bytes.size());
      std::optional<std::string> alone;
      // A new thread for each text gives a result that no earlier text can have influenced.
      std::thread([&] { alone = DecodeCharset(text.bytes, text.charset); }).join();
      EXPECT_EQ(DecodeCharset(text.bytes, text.charset), alone);
      // The text that starts with 'a' has no mark, so its byte order is the converter's choice. It
      // only has to match its result when read alone.
      if (text.bytes[0] != 'a') {
        EXPECT_EQ(alone, "ab");
      }
    }
  }).join();
}

TEST(TextEncodingTest, DecodeCharsetKeepsFewConvertersWhateverNamesArrive) {
  // A page may name its character set in any case and, through the C library's "//" suffixes,
  // in endless forms; each kept converter costs memory for the life of the thread.
  std::thread([] {
    // Opens minus closes is the number open now. Other threads may hold some, so the checks below
    // measure the rise from here.
    const int open = gConverterOpens - gConverterCloses;
    for (const char* name : {"iso-8859-7", "ISO-8859-7", "Iso-8859-7"}) {
      EXPECT_EQ(DecodeCharset("\xe1", name), "α");
    }
    // Three spellings of one name must share a single converter.
    EXPECT_EQ(gConverterOpens - gConverterCloses, open + 1);
    for (int i = 0; i < 1000; ++i) {
      EXPECT_EQ(DecodeCharset("\xe1", "ISO-8859-7//" + std::to_string(i)), "α");
    }
    // Opens alone may run into the hundreds here. What is bounded is the number open at once, so a
    // converter beyond the limit has to be closed.
    EXPECT_LE(gConverterOpens - gConverterCloses, open + 16);
  }).join();
}

TEST(TextEncodingTest, Utf16LengthCountsCodeUnits) {
  const struct {
    const char* name;
    std::string text;
    std::size_t units;
  } cases[] = {
      {"empty", "", 0},
      {"ascii", "abc", 3},
      {"two-byte character counts one", "\xC3\xA9x", 2},
      {"character outside the BMP counts two", "a\xF0\x9F\x98\x80", 3},
      {"invalid byte counts one",
       "a\xFF"
       "b",
       3},
      {"cut sequence counts a byte each", "\xE2\x82", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Invalid bytes count singly, unlike in ReplaceInvalidUtf8: the cut sequence E2 82 counts two
    // here but becomes one replacement character there.
    EXPECT_EQ(Utf16Length(c.text), c.units);
  }
}

TEST(TextEncodingTest, Utf16PrefixCutsOnCharacterBoundaries) {
  const struct {
    const char* name;
    std::string text;
    std::size_t maxUnits;
    std::string prefix;
  } cases[] = {
      {"short text whole", "abc", 5, "abc"},
      {"exact length", "abc", 3, "abc"},
      {"ascii cut", "abcdef", 4, "abcd"},
      {"two-byte character counts one", "\xC3\xA9\xC3\xA9x", 2, "\xC3\xA9\xC3\xA9"},
      {"pair fits",
       "a\xF0\x9F\x98\x80"
       "b",
       3, "a\xF0\x9F\x98\x80"},
      {"pair would be split",
       "a\xF0\x9F\x98\x80"
       "b",
       2, "a"},
      {"invalid bytes count one each", "\xFF\xFE\xFDx", 2, "\xFF\xFE"},
      {"truncated sequence", "ab\xE2\x82", 3, "ab\xE2"},
      {"zero", "abc", 0, ""},
      {"fewer bytes than units whole", "\xE2\x82\xAC\xE2\x82\xAC", 6, "\xE2\x82\xAC\xE2\x82\xAC"},
      {"more bytes than units, fits", "\xE2\x82\xAC\xE2\x82\xAC", 2, "\xE2\x82\xAC\xE2\x82\xAC"},
      {"ascii then a cut character", "ab\xE2\x82\xAC\xE2\x82\xAC", 3, "ab\xE2\x82\xAC"},
      {"ascii run reaches the cap", "abcd\xE2\x82\xAC", 4, "abcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A character that does not fit whole is left out, so the result may be shorter than allowed:
    // 'a' is one unit and the emoji two, three in all, so a limit of 2 gives only "a". Broken
    // sequences have no such unity, and E2 82 may be cut after E2.
    EXPECT_EQ(Utf16Prefix(c.text, c.maxUnits), c.prefix);
  }
}

TEST(TextEncodingTest, Utf16SuffixCutsOnCharacterBoundaries) {
  const struct {
    const char* name;
    std::string text;
    std::size_t maxUnits;
    std::string suffix;
  } cases[] = {
      {"short text whole", "abc", 5, "abc"},
      {"ascii cut", "abcdef", 4, "cdef"},
      {"two-byte character counts one", "x\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
      {"pair fits",
       "a\xF0\x9F\x98\x80"
       "b",
       3,
       "\xF0\x9F\x98\x80"
       "b"},
      {"pair would be split",
       "a\xF0\x9F\x98\x80"
       "b",
       2, "b"},
      {"invalid bytes count one each", "x\xFF\xFE", 2, "\xFF\xFE"},
      {"zero", "abc", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Units are counted from the end, but a character still stays whole: with a limit of 2, 'b'
    // takes one unit, the emoji before it needs two, and only "b" is returned.
    EXPECT_EQ(Utf16Suffix(c.text, c.maxUnits), c.suffix);
  }
}

TEST(TextEncodingTest, EncodeCharsetIsStrict) {
  const struct {
    const char* name;
    std::string text;
    std::string charset;
    std::optional<std::string> bytes;
  } cases[] = {
      {"cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8", "windows-1251", "\xCF\xF0\xE8"},
      {"ascii", "abc", "ISO-8859-5", "abc"},
      {"empty text", "", "KOI8-R", ""},
      {"utf-16le", "a\xC3\xA9", "UTF-16LE", std::string("a\0\xE9\0", 4)},
      {"no such character", "\xE2\x82\xAC", "ISO-8859-1", std::nullopt},
      {"unknown charset", "abc", "no-such-charset", std::nullopt},
      {"text is no utf-8", "a\xFF", "windows-1251", std::nullopt},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "UCS-4", std::nullopt},
      // IBM1046 writes this presentation form as the byte of its base letter.
      {"read back as another character", "\xEF\xBA\xB1", "CP1046", std::nullopt},
      {"written as itself", "\xEF\xBA\xB1", "UTF-16BE", std::string("\xFE\xB1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One character that cannot be written fails the whole text; no '?' is put in its place. Being
    // written is not enough either: EF BA B1 is U+FEB1, which CP1046 turns into a byte that reads
    // back as another character, while UTF-16BE keeps it as FE B1.
    EXPECT_EQ(EncodeCharset(c.text, c.charset), c.bytes);
  }
}

TEST(TextEncodingTest, EncodeCharsetRoundTripsDecodeCharset) {
  // The text ends with the numero sign U+2116, which all four sets below contain, so a strict
  // encoder must accept it.
  const std::string text = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x84\x96 1";
  for (const char* charset : {"windows-1251", "ISO-8859-5", "UTF-16BE", "CP866"}) {
    SCOPED_TRACE(charset);
    const std::optional<std::string> bytes = EncodeCharset(text, charset);
    // Stops here on failure, because the next line dereferences the optional.
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(DecodeCharset(*bytes, charset), text);
  }
}

TEST(TextEncodingTest, CodePageCharsetNames) {
  const struct {
    int codePage;
    const char* charset;
  } cases[] = {
      {1251, "CP1251"},      {866, "CP866"},     {65001, "UTF-8"},      {1200, "UTF-16LE"},
      {1201, "UTF-16BE"},    {20866, "KOI8-R"},  {28591, "ISO-8859-1"}, {28595, "ISO-8859-5"},
      {28599, "ISO-8859-9"}, {28590, "CP28590"}, {28600, "CP28600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    // 28591 to 28599 stand for ISO-8859-1 to ISO-8859-9. The numbers on either side, 28590 and
    // 28600, get the plain form, "CP" and the number.
    EXPECT_EQ(CodePageCharset(c.codePage), c.charset);
  }
  // Every named one is a charset the C library has a converter for.
  for (int codePage : {1251, 866, 65001, 1200, 1201, 20866, 28591, 28595, 28599}) {
    SCOPED_TRACE(codePage);
    // Decoding empty text cannot fail on its bytes, so a result here depends on the name alone.
    EXPECT_TRUE(DecodeCharset("", CodePageCharset(codePage)).has_value());
  }
}

TEST(TextEncodingTest, AsciiPrefixLengthStopsAtTheFirstHighByte) {
  const std::string sixteen = "0123456789abcdef";
  const struct {
    const char* name;
    std::string text;
    std::size_t length;
  } cases[] = {
      {"empty", "", 0},
      {"short ascii", "abc", 3},
      {"two words of ascii", sixteen, 16},
      {"high first", "\x80" + sixteen, 0},
      {"high last of a word", "0123456\xFF" + sixteen, 7},
      {"high first of the second word", "01234567\xC3\xA9", 8},
      {"high in the tail", sixteen + "ab\xE9", 18},
      {"zero bytes are ascii", std::string(9, '\0'), 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first high byte is placed at 0, 7, 8 and 18: on both edges of an eight-byte word and in
    // the tail after two whole words.
    EXPECT_EQ(AsciiPrefixLength(c.text), c.length);
  }
}

TEST(TextEncodingTest, Latin1KeepsEveryByte) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  const std::string text = DecodeLatin1(bytes);
  EXPECT_TRUE(IsValidUtf8(text));
  // The 128 ASCII bytes stay single and the 128 high ones take two bytes each.
  EXPECT_EQ(text.size(), 128u + 2 * 128u);
  // High bytes start at offset 128 and take two each, so E9 sits at 128 + 2 * (0xE9 - 0x80) = 338,
  // which is 0xE9 + 0x69.
  EXPECT_EQ(text.substr(0xE9 + 0x69, 2), "\xC3\xA9");  // 0xE9 is U+00E9
  EXPECT_EQ(EncodeLatin1(text), bytes);
  EXPECT_EQ(DecodeLatin1("plain ascii"), "plain ascii");
}

TEST(TextEncodingTest, EncodeLatin1ReplacesWhatItCannotHold) {
  const struct {
    const char* name;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"ascii", "Host: a", "Host: a"},
      {"latin-1", "caf\xC3\xA9", "caf\xE9"},
      {"euro sign", "1\xE2\x82\xAC", "1?"},
      {"outside the bmp", "\xF0\x9F\x98\x80!", "?!"},
      {"invalid byte",
       "a\xFF"
       "b",
       "a?b"},
      {"truncated sequence", "a\xC3", "a?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A character that does not fit gives one '?' however many bytes it has: the three bytes of
    // the euro sign become a single one.
    EXPECT_EQ(EncodeLatin1(c.text), c.bytes);
  }
}

}  // namespace
}  // namespace veq
