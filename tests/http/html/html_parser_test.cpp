/*
 * Feeds small pieces of markup to the HTML parser and compares what it reports, element by
 * element, with a written list. The recording parser turns each start and end into one line: the
 * name, the first and last byte of the start tag and of the end tag, the parent after an angle
 * bracket, the attributes and the page encoding. ParseWhole gives these lines for one run;
 * StartedNames reduces them to names and demands the same lines from chunked runs. Other tests
 * read the elements or the returned context directly, and keep the parse alive while they need its
 * text.
 */
#include "http/html/html_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "http/html/html_element.h"
#include "tests/http/html/recording_parser.h"

namespace veq {
namespace {

using test::TRecordingParser;
using Events = std::vector<std::string>;

// The lines are plain strings copied out of the parser, so they outlive the parser and its
// elements, which end here. Tests that need the elements themselves keep a parser of their own.
Events ParseWhole(std::string body, TEncoding encoding = TEncoding::Utf8()) {
  TRecordingParser parser;
  parser.Parse(std::move(body), std::move(encoding));
  return parser.Events;
}

// Offsets count bytes from 0 and include both ends. In the row where p's end tag closes b, p takes
// 0-2, b 3-5, the x is byte 6 and the end tag 7-10. b has no end tag and no child, so its end
// reads 0-0. In the next row its child i has an end tag at 10-13, so b ends at 13-13.
TEST(HtmlParserTest, ReportsElementsAsTheMarkupWritesThem) {
  // An element still open when the input ends has a start line and no end line, like the doctype
  // and its html. A void element gets both lines at once. An attribute without a value is shown
  // with an empty one.
  const struct {
    const char* name;
    std::string body;
    Events events;
  } cases[] = {
      {"doctype opens and stays open, html is its child",
       "<!DOCTYPE html><html>",
       {"start !doctype 0-14 0-0 @UTF-8", "start html 15-20 0-0 <!doctype @UTF-8"}},
      {"a start tag written <doctype> is an element of its own",
       "<doctype><html>",
       {"start doctype 0-8 0-0 @UTF-8", "start html 9-14 0-0 <doctype @UTF-8"}},
      {"an outer end tag closes b without children at 0",
       "<p><b>x</p>",
       {"start p 0-2 0-0 @UTF-8", "start b 3-5 0-0 <p @UTF-8", "end b 3-5 0-0 <p @UTF-8",
        "end p 0-2 7-10 @UTF-8"}},
      {"an implicitly closed element ends where its last child ended",
       "<p><b><i>y</i></p>",
       {"start p 0-2 0-0 @UTF-8", "start b 3-5 0-0 <p @UTF-8", "start i 6-8 0-0 <b @UTF-8",
        "end i 6-8 10-13 <b @UTF-8", "end b 3-5 13-13 <p @UTF-8", "end p 0-2 14-17 @UTF-8"}},
      {"a stray end tag is ignored",
       "<p></div></p>",
       {"start p 0-2 0-0 @UTF-8", "end p 0-2 9-12 @UTF-8"}},
      {"an end tag with nothing open is ignored",
       "</div><br>",
       {"start br 6-9 0-0 @UTF-8", "end br 6-9 0-0 @UTF-8"}},
      {"script text is raw until its own end tag in any case",
       "<script>if (a<b) x = \"</div>\";</SCRIPT><i>",
       {"start script 0-7 0-0 @UTF-8", "end script 0-7 30-38 @UTF-8", "start i 39-41 0-0 @UTF-8"}},
      {"a slash after an unquoted value belongs to it; img is void by name, foo/ is Void",
       "<img src=x/><foo/>",
       {"start img 0-11 0-0 src=x/ @UTF-8", "end img 0-11 0-0 src=x/ @UTF-8",
        "start foo 12-17 0-0 void @UTF-8", "end foo 12-17 0-0 void @UTF-8"}},
      {"a quoted value keeps >", "<a href='x>y'>", {"start a 0-13 0-0 href=x>y @UTF-8"}},
      {"<!--> is a whole comment", "<!--><b>", {"start b 5-7 0-0 @UTF-8"}},
      {"a comment ends at -->", "<!-- a > b --><i>", {"start i 14-16 0-0 @UTF-8"}},
      {"CDATA ends at ]]>", "<![CDATA[ <x> ]]><i>", {"start i 17-19 0-0 @UTF-8"}},
      {"<! with another byte is a bogus comment", "<!x a=1><i>", {"start i 8-10 0-0 @UTF-8"}},
      {"a < inside a tag belongs to it", "<a href=x<b>", {"start a 0-11 0-0 href=x<b @UTF-8"}},
      {"a slash after a name starts an attribute", "<a/b>", {"start a 0-4 0-0 b= @UTF-8"}},
      {"duplicate attributes are all kept; names fold, values do not",
       "<P ID=a id='B' Hidden>",
       {"start p 0-21 0-0 id=a id=B hidden= @UTF-8"}},
      {"style and noscript are raw text too",
       "<style>a<b></style><noscript><p></noscript>",
       {"start style 0-6 0-0 @UTF-8", "end style 0-6 11-18 @UTF-8",
        "start noscript 19-28 0-0 @UTF-8", "end noscript 19-28 32-42 @UTF-8"}},
      {"an end tag of a raw-text name outside raw text is ignored",
       "<p></script></p>",
       {"start p 0-2 0-0 @UTF-8", "end p 0-2 12-15 @UTF-8"}},
      {"an xml declaration is void",
       "<?xml version=\"1.0\"?>",
       {"start ?xml 0-20 0-0 version=1.0 ?= @UTF-8", "end ?xml 0-20 0-0 version=1.0 ?= @UTF-8"}},
      {"an xml declaration ends at the body's last byte with a quote open",
       "<?xml a=\"1>",
       {"start ?xml 0-10 0-0 @UTF-8", "end ?xml 0-10 0-0 @UTF-8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The full lists are compared, so an extra, missing or reordered event fails the row.
    EXPECT_EQ(ParseWhole(c.body), c.events);
  }
}

// The names of the elements started, whole and in chunks of 1 and 3 bytes alike.
std::string StartedNames(const std::string& body) {
  TRecordingParser whole;
  whole.Parse(body, TEncoding::Utf8());
  // One byte at a time stops the parser inside each tag and mark, and three bytes move the cuts. A
  // difference is reported without ending the function, so the names of the whole parse are still
  // returned.
  for (const std::size_t size : {1, 3}) {
    TRecordingParser chunked;
    chunked.ParseInChunks(body, size);
    EXPECT_EQ(chunked.Events, whole.Events) << "in chunks of " << size;
  }
  std::string names;
  for (const std::string& event : whole.Events) {
    // End lines are skipped; only the order in which elements start is kept.
    if (!event.starts_with("start ")) continue;
    if (!names.empty()) names += ' ';
    // "start " is six characters, so the name runs from index 6 to the next blank. In "start div
    // 1-5" that blank is at 9, which leaves the three characters of div.
    names += event.substr(6, event.find(' ', 6) - 6);
  }
  return names;
}

// A tag that was read as text is missing from the names, and a trailing i, where it is listed,
// shows that the parser left the text again. CDATA sections count only in foreign content: in a
// div the same bytes are a bogus comment that ends at the first closing bracket, so the b after it
// is a real tag.
TEST(HtmlParserTest, TextElementsHoldNoMarkup) {
  // In the double-escaped row a comment opening and a script tag come first, so the first end tag
  // only steps back to the plain escape, b is still text, and the second end tag closes the
  // script. Quotes mean nothing in a title's text, so an end tag inside a quoted value closes the
  // title. The end tag titlex does not close it, but title followed by a form feed does.
  const struct {
    const char* name;
    std::string body;
    std::string started;
  } cases[] = {
      {"title is RCDATA", "<title><script src=x></script></title><i>", "title i"},
      {"textarea is RCDATA", "<textarea></head><body></textarea><i>", "textarea i"},
      {"xmp is RAWTEXT", "<xmp><b></xmp><i>", "xmp i"},
      {"iframe is RAWTEXT", "<iframe><b></iframe><i>", "iframe i"},
      {"noembed is RAWTEXT", "<noembed><script></script></noembed><i>", "noembed i"},
      {"noframes is RAWTEXT", "<noframes><b></noframes><i>", "noframes i"},
      {"plaintext runs to the end", "<plaintext><b></plaintext><i>", "plaintext"},
      {"/> does not close title", "<title/><script></script></title><i>", "title i"},
      {"only the element's own end tag, then a tag-name end, ends it",
       "<title></titlex><b></title\f><i>", "title i"},
      {"an end tag inside a quoted value ends RCDATA", "<title><titlex a='</title>'><i>",
       "title i"},
      {"a script comment with a script inside is double escaped",
       "<script><!--<script></script><b></script><i>", "script i"},
      {"an escaped script still ends at its end tag", "<script><!--</script><b>", "script b"},
      {"--> leaves the escape", "<script><!--<script>--></script><i>", "script i"},
      {"<!--> in a script escapes nothing", "<script><!--><script></script><i>", "script i"},
      {"a tag name starts with a letter", "<p>I <3 cats</p><i>", "p i"},
      {"--!> ends a comment", "<!-- a --!><b>", "b"},
      {"<!---> is a whole comment", "<!---><b>", "b"},
      {"a < inside a tag is part of it", "<a title=\"x>y\" <b>", "a"},
      {"</3 is a bogus comment", "</3 <b>><i>", "i"},
      {"<? is a bogus comment", "<?x <b>><i>", "i"},
      {"svg content is not raw text", "<svg><style><b></b></style></svg><i>", "svg style b i"},
      {"an svg title is not RCDATA, its content is HTML",
       "<svg><title><style><b></style></title></svg><i>", "svg title style i"},
      {"CDATA sections in foreign content", "<svg><![CDATA[ > <b> ]]></svg><i>", "svg i"},
      {"no CDATA sections in HTML", "<div><![CDATA[ > <b> ]]></div><i>", "div b i"},
      {"an HTML start tag breaks out of svg", "<svg><g><p><style><b></style></p><i>",
       "svg g p style i"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StartedNames(c.body), c.started);
  }
}

// A browser drops a second head, an html tag or a doctype met in its head, so text after them
// ends the one head, whether it comes whole or a byte at a time; the last two are reported as
// void elements.
TEST(HtmlParserTest, TagsTheHeadDropsOpenNothing) {
  // The names alone do not show whether the text ended the head; that is in the parent part of the
  // events, which StartedNames compares between the whole and the chunked runs. A second head is
  // not listed at all, while html, a doctype and an XML declaration are. The row with NULs gives
  // the string its length, 46, since it would otherwise end at the first NUL.
  const struct {
    const char* name;
    std::string body;
    std::string started;
  } cases[] = {
      {"a second head", "<head><meta a><head><meta b>x<i>", "head meta meta i"},
      {"an html tag", "<head><html lang=x>x<i>", "head html i"},
      {"a doctype", "<head><!DOCTYPE html>x<i>", "head !doctype i"},
      {"an xml declaration", "<head><?xml version=1?>x<i>", "head ?xml i"},
      {"NULs after a second head's meta",
       std::string("<html><head><meta c\"><head><meta ch\0\0<!-->\0\0<?", 46),
       "html head meta meta"},
      {"a lone < is text", "<head><meta a>< <meta b><i>", "head meta meta i"},
      {"a head inside noscript is its text", "<head><noscript><head>x</noscript><i>",
       "head noscript i"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StartedNames(c.body), c.started);
  }
}

// Where svg and math hold HTML, by namespace, as a browser's tree builder has it.
TEST(HtmlParserTest, ForeignContentHoldsHtmlOnlyAtItsIntegrationPoints) {
  // Style is the probe here. As an HTML element its content is raw text, so the b inside it is not
  // listed; as an svg or math element its content is markup, so the b is. "math mi style i" thus
  // says that mi holds HTML in math, and "svg mi style b i" that it does not in svg. xmp, title,
  // iframe and script serve the same way.
  const struct {
    const char* name;
    std::string body;
    std::string started;
  } cases[] = {
      {"MathML's mi holds HTML", "<math><mi><style><b></style></mi></math><i>", "math mi style i"},
      {"so do mo, mn, ms and mtext",
       "<math><mo><xmp><b></xmp></mo><mn><title><b></title></mn><ms><iframe><b></iframe></ms>"
       "<mtext><script><b></script></mtext></math><i>",
       "math mo xmp mn title ms iframe mtext script i"},
      {"an svg mi does not", "<svg><mi><style><b></style></mi></svg><i>", "svg mi style b i"},
      {"a math title does not", "<math><title><style><b></style></title></math><i>",
       "math title style b i"},
      {"a math foreignObject does not", "<math><foreignObject><style><b></style><i>",
       "math foreignobject style b i"},
      {"svg inside math is a MathML element", "<math><svg><desc><style><b></style><i>",
       "math svg desc style b i"},
      {"svg inside annotation-xml is an SVG one",
       "<math><annotation-xml><svg><desc><style><b></style><i>",
       "math annotation-xml svg desc style i"},
      {"mglyph in mi stays MathML", "<math><mi><mglyph><style><b></style><i>",
       "math mi mglyph style b i"},
      {"annotation-xml without an encoding holds MathML",
       "<math><annotation-xml><style><b></style><i>", "math annotation-xml style b i"},
      {"annotation-xml of another encoding too",
       "<math><annotation-xml encoding=text/plain><style><b></style><i>",
       "math annotation-xml style b i"},
      {"annotation-xml with an HTML encoding holds HTML",
       "<math><annotation-xml encoding='Text/HTML'><style><b></style><i>",
       "math annotation-xml style i"},
      {"or an XHTML one", "<math><annotation-xml encoding=application/xhtml+xml><style><b>",
       "math annotation-xml style"},
      {"the encoding as a browser decodes it",
       "<math><annotation-xml encoding='text&sol;&#x68;tml'><style><b></style><i>",
       "math annotation-xml style i"},
      {"but for its first value only",
       "<math><annotation-xml encoding=x encoding=text/html><style><b></style><i>",
       "math annotation-xml style b i"},
      {"font without attributes stays in svg", "<svg><font><style><b></style><i>",
       "svg font style b i"},
      {"font with a colour leaves it", "<svg><font color=red><style><b></style><i>",
       "svg font style i"},
      {"with a face or size too", "<math><font FACE=x><xmp><b></xmp><svg><font size=1><title><b>",
       "math font xmp svg font title"},
      {"font with another attribute stays", "<svg><font id=x><style><b></style><i>",
       "svg font style b i"},
      {"an end tag from inside an integration point closes nothing under it",
       "<svg><g><desc><span></g><style><b></style><i>", "svg g desc span style i"},
      {"but its own foreign element", "<svg><g><desc></desc></g><style><b></style><i>",
       "svg g desc style b i"},
      {"an end p breaks out of svg", "<svg><g></p><style><b></style><i>", "svg g style i"},
      {"a block closes a p in an integration point, so its end tag closes it",
       "<svg><foreignObject><p><div></div></foreignObject><style><b></style><i>",
       "svg foreignobject p div style b i"},
      {"but not a p outside a button in it",
       "<svg><foreignObject><p><button><div></div></foreignObject><style><b></style><i>",
       "svg foreignobject p button div style i"},
  };
  // The last two rows differ by a button. Without it the div closes the p, foreignObject is on top
  // when its end tag comes, and the style after it belongs to svg. The button shields the p from
  // the div, so the end tag finds an HTML element still open, closes nothing, and the style is
  // read as HTML.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StartedNames(c.body), c.started);
  }
}

// After an HTML tag breaks out of svg, the svg elements are closed where their last child ended.
TEST(HtmlParserTest, BreakingOutOfForeignContentClosesItsElements) {
  // The p at byte 17 breaks out. g has ended at 13-16, so svg, which has no end tag, is closed at
  // 16-16 before p starts, and p's parent is the div.
  EXPECT_EQ(ParseWhole("<div><svg><g></g><p>"),
            (Events{"start div 0-4 0-0 @UTF-8", "start svg 5-9 0-0 <div @UTF-8",
                    "start g 10-12 0-0 <svg @UTF-8", "end g 10-12 13-16 <svg @UTF-8",
                    "end svg 5-9 16-16 <div @UTF-8", "start p 17-19 0-0 <div @UTF-8"}));
}

// Markup cut off by the end of the input gives no event and no exception. A start tag that was
// finished is still reported: the open script has a start line, no end line, and takes the p as
// its text. Of two opening brackets in a row the first is text, so the div starts at 1.
TEST(HtmlParserTest, BadInputEndsWithADefinedResult) {
  const struct {
    const char* name;
    std::string body;
    Events events;
  } cases[] = {
      {"< and a blank is text", "< a", {}},
      {"<! at the end", "x<!", {}},
      {"<!- at the end", "<!-", {}},
      {"comment left open", "<!-- <p>", {}},
      {"quoted value left open", "<a href=\"x>", {}},
      {"CDATA left open", "<![CDATA[ <p>", {}},
      {"tag name left open", "<p", {}},
      {"empty end tag", "</>", {}},
      {"a < before a tag does not hide it", "<<div>", {"start div 1-5 0-0 @UTF-8"}},
      {"a script left open takes the rest", "<script><p>", {"start script 0-7 0-0 @UTF-8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseWhole(c.body), c.events);
  }
}

// A browser decodes the page before it reads a name and folds ASCII letters only: two names are
// the same attribute (the first one counts) exactly where they read the same.
TEST(HtmlParserTest, NamesReadAsABrowserReadsThem) {
  // The UTF-8 bytes of U+FFFD, which stands in a name for bytes that do not decode.
  const std::string fffd = "\xEF\xBF\xBD";
  // Byte B3 alone is not UTF-8. Read as windows-1252 it would be the character that C2 B3 encodes,
  // and the second attribute would repeat the first; two names are expected. In a value, though,
  // byte FD does become its windows-1252 character. E2 82 is the beginning of one sequence and
  // gives one U+FFFD, while two bytes 80 give two.
  const struct {
    const char* name;
    std::string body;
    Events events;
    // Only the last row sets another charset. In windows-1251 the bytes C0 and E0 are the capital
    // and the small form of one Cyrillic letter, and they remain two names.
    const char* charset = "UTF-8";
  } cases[] = {
      {"an invalid byte and the character it is in windows-1252 are two names",
       "<p \xB3=1 \xC2\xB3=2>",
       {"start p 0-11 0-0 " + fffd + "=1 \xC2\xB3=2 @UTF-8"}},
      {"each invalid run is one U+FFFD, a cut-short sequence one in all",
       "<p \xE2\x82=1 \xFF=2 \x80\x80=3>",
       {"start p 0-16 0-0 " + fffd + "=1 " + fffd + "=2 " + fffd + fffd + "=3 @UTF-8"}},
      {"NUL in a name is U+FFFD, in a value a byte",
       std::string("<p\0 \0=\"\0\">", 10),
       {"start p" + fffd + " 0-9 0-0 " + fffd + "=" + std::string(1, '\0') + " @UTF-8"}},
      {"an invalid byte in a value reads as windows-1252",
       "<p t=\"\xFD\">",
       {"start p 0-8 0-0 t=\xC3\xBD @UTF-8"}},
      {"only ASCII letters fold",
       "<xA\xC3\x89 \xC3\x84=1 \xC3\xA4=2>",
       {"start xa\xC3\x89 0-15 0-0 \xC3\x84=1 \xC3\xA4=2 @UTF-8"}},
      {"a single-byte page's names in its encoding",
       "<p \xC0=1 \xE0=2>",
       {"start p 0-10 0-0 \xD0\x90=1 \xD0\xB0=2 @windows-1251"},
       "windows-1251"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The optional is dereferenced unchecked, so each charset in the table must be one that
    // FromCharset knows.
    EXPECT_EQ(ParseWhole(c.body, *TEncoding::FromCharset(c.charset)), c.events);
  }
}

// The name is longer than kMaxNameBytes, so only its beginning is kept. The start and end tags
// must still be matched, or the element would stay open and i would become its child.
TEST(HtmlParserTest, ALongNameIsKeptShortAndStillClosesItsElement) {
  const std::string name(1000, 'x');
  const std::string body = "<" + name + " a><p></p></" + name + "><i>";
  TRecordingParser parser;
  parser.Parse(body, TEncoding::Utf8());
  ASSERT_EQ(parser.Ended.size(), 2u);
  // Elements are listed as they end, so the inner p comes first and the long one second.
  const IHtmlElementPtr& longElement = parser.Ended[1];
  EXPECT_EQ(longElement->GetName().size(), TParsingContext::kMaxNameBytes);
  EXPECT_TRUE(longElement->GetName().starts_with("xxx"));
  EXPECT_EQ(parser.Ended[0]->GetParent(), longElement);
  // The i tag takes the last three bytes, so the end tag before it finishes at size - 4. With 1000
  // letters the body is 2017 bytes long and the index is 2013.
  EXPECT_EQ(longElement->GetEndTagEndIdx(), static_cast<std::int32_t>(body.size()) - 4);
  EXPECT_TRUE(parser.Events.back().starts_with("start i ")) << parser.Events.back();
  // A parent is written as a blank and an opening bracket before its name, so this pair is missing
  // from the line of a top-level element.
  EXPECT_EQ(parser.Events.back().find(" <"), std::string::npos) << "closed: i has no parent";
}

TEST(HtmlParserTest, PageEncodingComesFromTheFirstAcceptedCharset) {
  // An unknown name and ibm037 are passed over, and a later meta can still decide. UTF-16 is taken
  // as UTF-8, since a page whose meta can be read byte by byte as ASCII is not in UTF-16, and the
  // search goes on after it. In the row where one meta has both attributes, the charset inside
  // content wins.
  const struct {
    const char* name;
    std::string body;
    std::string initial;
    std::string encoding;
  } cases[] = {
      {"first accepted charset wins",
       "<meta charset=\"windows-1251\"><meta charset=\"iso-8859-5\">", "UTF-8", "windows-1251"},
      {"UTF-16 switches to UTF-8", "<meta charset=\"utf-16\">", "windows-1252", "UTF-8"},
      {"after UTF-16 the search stays open", "<meta charset=\"utf-16\"><meta charset=\"koi8-r\">",
       "UTF-8", "koi8-r"},
      {"cp-1252 through the code-page pattern",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=cp-1252\">", "UTF-8",
       "CP1252"},
      {"the first charset of a meta's content, quoted or not",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset='koi8-r'; "
       "x=charset=cp1251\">",
       "UTF-8", "koi8-r"},
      {"content before the charset attribute",
       "<meta content=\"text/html; charset=koi8-r\" charset=\"windows-1251\">", "UTF-8", "koi8-r"},
      {"xml declaration", "<?xml version=\"1.0\" encoding=\"iso-8859-2\"?>", "UTF-8", "iso-8859-2"},
      {"an unknown name changes nothing", "<meta charset=\"no-such-set\">", "UTF-8", "UTF-8"},
      {"an encoding that writes ASCII as other bytes is passed over",
       "<meta charset=\"ibm037\"><meta charset=\"koi8-r\">", "UTF-8", "koi8-r"},
      {"other tags are not asked", "<p charset=\"koi8-r\">", "UTF-8", "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordingParser parser;
    const std::optional<TEncoding> initial = TEncoding::FromCharset(c.initial);
    // Has to be fatal, as the next line dereferences the optional.
    ASSERT_TRUE(initial);
    const IParsingContextPtr context = parser.Parse(c.body, *initial);
    // Compares the name as text, in the spelling the encoding reports: koi8-r stays as the page
    // wrote it, while cp-1252 comes out as CP1252.
    EXPECT_EQ(context->GetPageEncoding().Name(), c.encoding);
  }
}

// In windows-1251 the bytes E0 and E1 are two Cyrillic letters, each two bytes long in UTF-8.
// Parsing begins as UTF-8, so this shows that text after the meta is decoded in the encoding it
// names. ContentLength gives 1 for the letter, not 2 for its bytes.
TEST(HtmlParserTest, ValuesAndContentDecodeWithThePageEncoding) {
  TRecordingParser parser;
  // Kept in a variable past the last Content call, because an element whose parse is gone gives no
  // content.
  const auto context =
      parser.Parse("<meta charset=\"windows-1251\"><p title=\"\xE0\">\xE1</p>", TEncoding::Utf8());
  ASSERT_EQ(parser.Ended.size(), 2u);
  // Ended[0] is the meta, which is void and so ends before the p.
  const IHtmlElementPtr p = parser.Ended[1];
  ASSERT_NE(p->GetAttributeValue("title"), nullptr);
  EXPECT_EQ(*p->GetAttributeValue("title"), "\xD0\xB0");
  EXPECT_EQ(p->Content(), "\xD0\xB1");
  EXPECT_EQ(p->ContentLength(), 1);
}

TEST(HtmlParserTest, AsciiNamesAndValuesAreTheirBytesInAnyPageEncoding) {
  // The C library's Shift_JIS reads "\\" and "~" as the yen and overline signs; a browser's
  // does not.
  EXPECT_EQ(ParseWhole("<meta charset=shift_jis><A\\b C~=\"\\~\">"),
            (Events{"start meta 0-23 0-0 charset=shift_jis @shift_jis",
                    "end meta 0-23 0-0 charset=shift_jis @shift_jis",
                    "start a\\b 24-36 0-0 c~=\\~ @shift_jis"}));
}

// The second href replaces the first, even though it stands inside an open p.
TEST(HtmlParserTest, KeepsTheLastBaseHref) {
  TRecordingParser parser;
  const IParsingContextPtr context =
      parser.Parse("<base href=\"/a/\"><p><base href=\"/b/\">", TEncoding::Utf8());
  // Parse returns the interface, while Base belongs to the concrete context. The cast is unchecked
  // and holds only as long as this parser makes TParsingContext objects.
  EXPECT_EQ(std::static_pointer_cast<TParsingContext>(context)->Base(), "/b/");
}

// A character above U+FFFF is a surrogate pair in UTF-16, so with the a before it the length is 3,
// although the text is 5 bytes long. An undecodable byte empties the content and its length,
// unlike in names and attribute values, where it is replaced or reread.
TEST(HtmlParserTest, ContentCountsUtf16UnitsAndIsEmptyWhenItDoesNotDecode) {
  const struct {
    const char* name;
    std::string body;
    std::string content;
    std::int32_t length;
  } cases[] = {
      {"plain", "<p>abc</p>", "abc", 3},
      {"a character above U+FFFF counts two", "<p>a\xF0\x9F\x98\x80</p>", "a\xF0\x9F\x98\x80", 3},
      {"invalid bytes give nothing", "<p>\xFF</p>", "", 0},
      {"no bytes", "<p></p>", "", 0},
      {"raw text", "<script>if (a<b) x = \"</div>\";</script>", "if (a<b) x = \"</div>\";", 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordingParser parser;
    const auto context = parser.Parse(c.body, TEncoding::Utf8());
    // Fatal on a mismatch, because Ended[0] is read next.
    ASSERT_EQ(parser.Ended.size(), 1u);
    EXPECT_EQ(parser.Ended[0]->Content(), c.content);
    EXPECT_EQ(parser.Ended[0]->ContentLength(), c.length);
    EXPECT_FALSE(parser.Ended[0]->GetParent());
  }
}

// Other tags leave nothing behind; the open ancestors of a reported element are made, without
// attributes, and end like any made element.
TEST(HtmlParserTest, ANarrowedParseReportsItsNamesAndTheirAncestors) {
  TRecordingParser parser;
  THtmlNameSet names;
  names.Add("b");
  // Must come before Parse, since tags outside the set are passed over while the page is read.
  parser.ReportOnly(names);
  parser.Parse("<div id=x><p title=t><b c=1>y</b></p><i>z</i><b>w</div><i>", TEncoding::Utf8());
  // The p and the div have end lines but no start lines, and p's title is not shown. The i leaves
  // no line. The second b is closed by the div's end tag at 49-54, so its own end reads 0-0.
  EXPECT_EQ(parser.Events,
            (Events{"start b 21-27 0-0 <p c=1 @UTF-8", "end b 21-27 29-32 <p c=1 @UTF-8",
                    "end p 10-20 33-36 <div @UTF-8", "start b 45-47 0-0 <div @UTF-8",
                    "end b 45-47 0-0 <div @UTF-8", "end div 0-9 49-54 @UTF-8"}));
}

// Many names share the set's buckets: each added name is found, whatever the order it came in,
// and names that were not added, empty among them, are not.
TEST(HtmlNameSetTest, FindsTheNamesAddedAndNoOthers) {
  THtmlNameSet names;
  std::vector<std::string> added;
  // Starts with the empty name and two that the loop below cannot make, since its names are a
  // letter and then digits.
  std::vector<std::string> others = {"", "x-0", "?xml"};
  // Each third name, from i = 0 on, goes to `others`: of the 300, 200 are added to the set and 100
  // must not be found in it.
  for (int i = 0; i < 300; ++i) {
    // The letter repeats after 26 names and the number keeps them apart: 1 gives b1 and 27 gives
    // b27.
    const std::string name = std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i);
    (i % 3 == 0 ? others : added).push_back(name);
  }
  // Added from last to first but looked up from first to last.
  for (auto it = added.rbegin(); it != added.rend(); ++it) names.Add(*it);
  for (const std::string& name : added) EXPECT_TRUE(names.Contains(name)) << name;
  for (const std::string& name : others) EXPECT_FALSE(names.Contains(name)) << name;
  // From here on the set also answers yes for names that it was never given.
  names.AddEvery();
  EXPECT_TRUE(names.Contains("x-0"));
}

// The x was read while b was open, but b has no end tag to bound its content, so the content is
// empty. p ends at 10, the last byte of its own end tag.
TEST(HtmlParserTest, AnImplicitlyClosedElementHasNoEndTag) {
  TRecordingParser parser;
  const auto context = parser.Parse("<p><b>x</p>", TEncoding::Utf8());
  ASSERT_EQ(parser.Ended.size(), 2u);
  EXPECT_FALSE(parser.Ended[0]->HasEndTag());
  EXPECT_EQ(parser.Ended[0]->Content(), "");
  EXPECT_TRUE(parser.Ended[1]->HasEndTag());
  EXPECT_EQ(parser.Ended[1]->GetEndIdx(), 10);
}

// The editor reads an ending element's parent from the stack: it must be the element's own.
TEST(HtmlParserTest, AnEndingElementsParentIsOnTopOfTheStack) {
  // Checks from inside the callback, because the stack has to be read at the moment an element
  // ends. The element itself must be off the stack by then, or it would be found on top in place
  // of its parent.
  class TCheckingParser final : public THtmlParser {
   public:
    // Counts the calls, so that the test can tell that the comparison was made.
    int Ended = 0;

   protected:
    void DoElementEnd(const IHtmlElementPtr& element, TParsingContext& context) override {
      ++Ended;
      // An empty stack stands for no parent, for which GetParent gives null as well; PeekElement
      // is called only when there is something on the stack.
      const IHtmlElementPtr top =
          context.StackCount() > 0 ? context.PeekElement().Element : nullptr;
      EXPECT_EQ(element->GetParent(), top) << element->GetName();
    }
  };
  // The pages mix void tags, implicit closing such as one li after another, wrongly nested end
  // tags and raw text, so elements come to their end in different ways.
  for (const char* page :
       {"<html><head><meta a><title>t</title></head><body><p>x<b>y</p><br></body></html>",
        "<div><ul><li>a<li>b</ul><img src=x><script>s()</script></div><i>z</i>",
        "<a><b><c></a></b><hr/><style>q</style>"}) {
    SCOPED_TRACE(page);
    TCheckingParser parser;
    parser.Parse(page, TEncoding::Utf8());
    // A parser that ended nothing would never reach the comparison above. The last page has the
    // fewest ends, five: c, b, a, hr and style.
    EXPECT_GT(parser.Ended, 4);
  }
}

// Reserves the full size first, as the texts built here reach 600000 bytes. `times` must not be
// negative, since the conversion to size_t would then ask for an enormous reservation.
std::string Repeat(std::string_view text, int times) {
  std::string repeated;
  repeated.reserve(text.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// However deep a page nests, the parser keeps a bounded stack, answers each stray end tag
// without walking it, and still reads the raw text and void elements of the deepest level.
TEST(HtmlParserTest, DeepNestingAndStrayEndTagsStayBounded) {
  // Has to stay above kMaxOpenElements, because rows below use kDepth - kBound as the number of
  // tags past the bound.
  constexpr int kDepth = 100000;
  constexpr int kBound = THtmlParser::kMaxOpenElements;
  const std::string open = Repeat("<div>", kDepth);
  const std::string close = Repeat("</div>", kDepth);
  const std::string stray = Repeat("</i>", kDepth);
  // Only tags up to the bound give events. The script and the image below them add a start and an
  // end each, hence kBound + 4. With every div closed, each open one adds an end, and the p's
  // start makes 2 * kBound + 1, with p alone on the stack. In the last row b and i are past the
  // bound; the div's end tag drops them with it, and their own end tags then close nothing.
  const struct {
    const char* name;
    std::string body;
    std::size_t events;
    std::int32_t stack;
  } cases[] = {
      {"nested tags open up to the bound", open, kBound, kBound},
      {"stray end tags after them", open + stray, kBound, kBound},
      {"a script and an image at the deepest level are still read",
       open + "<script src=x></div><b></script><img>", kBound + 4, kBound},
      // The end tags of the tags past the bound come first, then those of the open elements.
      {"every div closed in turn", open + close + "<p>", 2 * kBound + 1, 1},
      // An end tag past the bound closes only a tag of its name, passed over or open.
      {"a stray end tag among them closes nothing",
       open + "</span>" + Repeat("</div>", kDepth - kBound) + "</div>", kBound + 1, kBound - 1},
      {"an open element's end tag closes the tags passed over inside it",
       Repeat("<div>", kBound) + Repeat("<b>", 10) + "<i></div></b></i>", kBound + 1, kBound - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordingParser whole;
    const auto context =
        std::static_pointer_cast<TParsingContext>(whole.Parse(c.body, TEncoding::Utf8()));
    EXPECT_EQ(whole.Events.size(), c.events);
    EXPECT_EQ(context->StackCount(), c.stack);
    TRecordingParser chunked;
    // 4093 is a multiple of neither five nor six, the lengths of the two div tags, so the cuts
    // fall at changing places inside them.
    chunked.ParseInChunks(c.body, 4093);
    EXPECT_EQ(chunked.Events, whole.Events);
  }
  // The table checks counts only, so the closing row is parsed again here for its positions.
  TRecordingParser parser;
  parser.Parse(open + close + "<p>", TEncoding::Utf8());
  ASSERT_EQ(parser.Ended.size(), static_cast<std::size_t>(kBound));
  // The outermost div ends last and takes the very last end tag, because the earlier ones went to
  // the tags past the bound and then to the inner divs. With 500000 and 600000 bytes that tag
  // finishes at 1099999 and p starts at 1100000.
  const auto closed = static_cast<std::int32_t>(open.size() + close.size());
  EXPECT_EQ(parser.Ended.back()->GetEndTagEndIdx(), closed - 1);
  EXPECT_EQ(parser.Events.back(),
            "start p " + std::to_string(closed) + "-" + std::to_string(closed + 2) + " 0-0 @UTF-8");
}

// The content begins where a browser's tree builder makes the html element's first child: past
// a byte-order mark, blanks, comments, a doctype, an XML declaration, end tags and `<html>`.
TEST(HtmlParserTest, TheContentBeginsAtTheFirstTagOrTextBeyondThePreamble) {
  // A row gives the byte offset and the tag name, or "text". In the first, the doctype takes 15
  // bytes, the html tag 14, the line feed and blank 2, so head stands at 31. The byte-order mark
  // is skipped only whole and only once: two of its three bytes are text at 0, and a second mark
  // is text at 3.
  const struct {
    std::string body;
    const char* start;  // "" when it never begins
  } cases[] = {
      {"<!DOCTYPE html><html lang=en>\n <head><title>t", "31 head"},
      {"\xEF\xBB\xBF  \t\r\n\f<!-- a --><!-- <p> -->hello", "31 text"},
      {"<?xml version=\"1.0\"?></p></html><title>t", "32 title"},
      {"   < not a tag", "3 text"},
      {"<!doctype html>\n<HTML>\n<BODY>", "23 body"},
      {"\xEF\xBB!", "0 text"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "3 text"},
      {"\xEFhi", "0 text"},
      {"  <!-- never ends <p>", ""},
      {"\n\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Looks at the string's first character, so "" gives an empty list and no report may come. For
    // the other rows the comparison with a list of one also refuses a second report.
    const std::vector<std::string> expected =
        *c.start ? std::vector<std::string>{c.start} : std::vector<std::string>{};
    test::TRecordingParser whole;
    whole.Parse(c.body, TEncoding::Utf8());
    EXPECT_EQ(whole.ContentStarts, expected);
    // Chunks of one byte split the byte-order mark and the comment openings, so the parser has to
    // wait for more input before it can say whether the content has begun.
    for (const std::size_t size : {std::size_t{1}, std::size_t{4}}) {
      test::TRecordingParser chunked;
      chunked.ParseInChunks(c.body, size, TEncoding::Utf8(), true);
      EXPECT_EQ(chunked.ContentStarts, expected) << size;
    }
  }
}

// The constructor itself refuses the scan by throwing, so the rule holds for elements made without
// a parse, as here.
TEST(HtmlParserTest, AnElementIsMadeOnlyFromStartAndVoidTags) {
  TTagScan scan;
  scan.TagType = TTagType::EndTag;
  EXPECT_THROW(THtmlElement({}, scan), CustomVeqException);
}

TEST(HtmlParserTest, AttributesPrintAsNameAndQuotedValue) {
  TRecordingParser parser;
  const auto context = parser.Parse("<input type=text disabled>", TEncoding::Utf8());
  ASSERT_EQ(parser.Ended.size(), 1u);
  const auto& attributes = parser.Ended[0]->GetAttributes();
  ASSERT_EQ(attributes.size(), 2u);
  // A value is printed in single quotes even though the page wrote it without, and an attribute
  // without a value is its name alone.
  EXPECT_EQ(attributes[0]->ToString(), "type='text'");
  EXPECT_EQ(attributes[1]->ToString(), "disabled");
  EXPECT_TRUE(parser.Ended[0]->HasAttributes());
  // A missing attribute gives a null pointer and not an empty string, so a caller must check
  // before it dereferences; the assertion below does so.
  EXPECT_EQ(parser.Ended[0]->GetAttributeValue("hidden"), nullptr);
  ASSERT_NE(parser.Ended[0]->GetAttributeValue("type"), nullptr);
  EXPECT_EQ(*parser.Ended[0]->GetAttributeValue("type"), "text");
}

TEST(HtmlParserTest, AnElementOutlivingItsParseHasNoContent) {
  // Declared outside the block, so that it is still there when the parser is gone.
  IHtmlElementPtr element;
  {
    TRecordingParser parser;
    // The returned context is dropped at once, and the parser goes with its list at the end of the
    // block. After that `element` is the test's only hold on anything from the parse.
    parser.Parse("<div><p>x</p></div>", TEncoding::Utf8());
    element = parser.Ended[0];
  }
  // The name is still there after the parse, while the content reads as empty instead of touching
  // the lost text.
  EXPECT_EQ(element->GetName(), "p");
  EXPECT_EQ(element->Content(), "");
  // The div is gone with the parser's list: holding a child does not keep its parent alive, and
  // GetParent then gives null.
  EXPECT_EQ(element->GetParent(), nullptr);
}

}  // namespace
}  // namespace veq
