/*
 * Checks the header list of an HTTP message through its text: a block is loaded or built with
 * setters, edited, and compared with what the list writes back. Values sit in one entry for each
 * name, found whatever the case of its letters, and loaded lines, set lines and entries handed out
 * for editing must all show the same state. Comparing whole blocks makes the order and spelling of
 * names count as much as values. A modified flag and a first line are followed through the same
 * edits.
 */
#include "http/headers/http_headers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace veq {
namespace {

// Text with a NUL inside has to arrive as a std::string of explicit length, because a plain
// literal turned into a string_view would stop at the NUL.
std::shared_ptr<THTTPHeaders> Load(std::string_view text) {
  auto headers = std::make_shared<THTTPHeaders>();
  headers->LoadHeaders(text);
  return headers;
}

// Output has CRLF line ends and a closing blank line even when the input had neither. In the case
// of lone line feeds, C is dropped because it stands after the blank line. Repeated names are
// written together where the first one stood and in its spelling, so X moves behind the second
// cookie.
TEST(HttpHeadersTest, LoadsAndWritesBlocks) {
  const struct {
    const char* name;
    // A std::string because one case holds a NUL. Its length of 13 is seven characters up to the
    // second space, two bytes of UTF-8 and two CRLF pairs.
    std::string text;
    std::string written;
  } cases[] = {
      {"plain", "Host: a.test\r\nAccept: */*\r\n\r\n", "Host: a.test\r\nAccept: */*\r\n\r\n"},
      {"blank line ends the block", "A: 1\r\n\r\nB: 2\r\n\r\n", "A: 1\r\n\r\n"},
      {"lone line feeds", "A: 1\nB: 2\n\nC: 3\n", "A: 1\r\nB: 2\r\n\r\n"},
      {"no final blank line", "A: 1\r\nB: 2", "A: 1\r\nB: 2\r\n\r\n"},
      {"colon-less and blank-valued lines skipped", "Junk\r\nA:   \r\nB: 2\r\n\r\n",
       "B: 2\r\n\r\n"},
      {"value trimmed, name kept", "A :\t x \r\n\r\n", "A : x\r\n\r\n"},
      {"pseudo header", ":authority: a.test\r\n:path: /p?q\r\n\r\n",
       ":authority: a.test\r\n:path: /p?q\r\n\r\n"},
      {"pseudo header without value", ":authority\r\n\r\n", "\r\n"},
      {"dates keep their colons", "Date: Sun, 13 Dec 2026 22:42:43 GMT\r\n\r\n",
       "Date: Sun, 13 Dec 2026 22:42:43 GMT\r\n\r\n"},
      {"two set-cookie lines", "Set-Cookie: a=1\r\nX: y\r\nset-cookie: b=2\r\n\r\n",
       "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\nX: y\r\n\r\n"},
      {"empty", "", "\r\n"},
      {"hidden names hidden", "X-EXHDR-REQUEST: GET /\r\nX-EXHDR-REQUEST-HOST: a\r\nB: 1\r\n\r\n",
       "B: 1\r\n\r\n"},
      {"hidden only in their exact case", "x-exhdr-request: GET /\r\n\r\n",
       "x-exhdr-request: GET /\r\n\r\n"},
      {"NUL and high characters in values", std::string("A: x\0y \xC3\xBF\r\n\r\n", 13),
       std::string("A: x\0y \xC3\xBF\r\n\r\n", 13)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto headers = Load(c.text);
    EXPECT_EQ(headers->ToStringEx(), c.written);
    EXPECT_FALSE(headers->GetModified());
  }
}

TEST(HttpHeadersTest, LookupsIgnoreTheCaseOfNames) {
  const auto headers = Load(
      "CONTENT-Type: text/html\r\nset-cookie: a=1\r\nSet-Cookie: b=2\r\n"
      ":authority: a.test\r\nX-EXHDR-REQUEST: GET /x\r\n\r\n");
  EXPECT_EQ(headers->GetValue("content-type"), "text/html");
  EXPECT_EQ(headers->GetContentType(), "text/html");
  EXPECT_TRUE(headers->ContainsKey("Content-TYPE"));
  EXPECT_EQ(headers->GetValue("SET-COOKIE"), "a=1; b=2");
  // Count goes by name and includes the hidden one: CONTENT-Type, set-cookie, :authority and
  // X-EXHDR-REQUEST make 4. ToArray below also has 4 elements, but there set-cookie gives two and
  // the hidden name none.
  EXPECT_EQ(headers->Count(), 4);
  EXPECT_EQ(headers->GetH2Authority(), "a.test");
  EXPECT_EQ(headers->GetX_EXHDR_EXHDR_RESPONSE_REQUEST(), "GET /x");
  std::string value;
  EXPECT_TRUE(headers->TryGetValue("Set-Cookie", value));
  EXPECT_EQ(value, "a=1; b=2");
  EXPECT_FALSE(headers->TryGetValue("missing", value));
  EXPECT_EQ(headers->GetValue("missing"), "");
  EXPECT_EQ(headers->GetHeaderValues("missing"), nullptr);
  // Only A-Z fold: "\xC3\x89" (capital E acute) is no "\xC3\xA9".
  EXPECT_FALSE(Load("\xC3\x89: 1\r\n\r\n")->ContainsKey("\xC3\xA9"));
  const std::vector<TElementHeader> expected = {{"CONTENT-Type", "text/html"},
                                                {"set-cookie", "a=1"},
                                                {"set-cookie", "b=2"},
                                                {":authority", "a.test"}};
  EXPECT_EQ(headers->ToArray(), expected);
}

// A part given as a view of the list's own text survives the appends that move that text.
TEST(HttpHeadersTest, SetHeaderTakesViewsOfItsOwnText) {
  // With a name of 202 and a value of 300 characters, twenty rounds hand over about 10,000, enough
  // to make the text outgrow its storage while a view into it is in use.
  const std::string name = "X-" + std::string(200, 'n');
  const std::string value(300, 'v');
  auto headers = Load("Name: " + name + "\r\nValue: " + value + "\r\n\r\n");
  headers->SetFirstLine("GET / HTTP/1.1");
  // Both views are alive in the same call, so with one shared scratch string the second lookup
  // could overwrite what the first view points to.
  std::string nameScratch;
  std::string valueScratch;
  for (int i = 0; i < 20; ++i) {
    headers->SetHeader(headers->ValueView("name", nameScratch),
                       headers->ValueView("value", valueScratch), false);
    headers->SetHeader("X-First", headers->FirstLine(), false);
  }
  EXPECT_EQ(headers->GetValue(name), value);
  EXPECT_EQ(headers->GetValue("x-first"), "GET / HTTP/1.1");
}

TEST(HttpHeadersTest, EditsKeepPositionsAndSetTheFlag) {
  auto headers = Load("host: a.test\r\nAccept: */*\r\n\r\n");
  // Replacing under another spelling keeps the entry's place but takes the new spelling: host
  // becomes Host and still comes before Accept.
  headers->SetHeader("Host", "b.test", false);
  EXPECT_TRUE(headers->GetModified());
  EXPECT_EQ(headers->ToStringEx(), "Host: b.test\r\nAccept: */*\r\n\r\n");

  // An empty value added to a name that already has one counts as a second value, so Accept writes
  // two lines. The entry keeps its own spelling here, unlike with SetHeader.
  headers->Add("accept", "", false);
  // True puts a new name in front of the others. The next add says false yet does not move it: 2
  // joins the existing entry and is written right after 1.
  headers->Add("X-New", "1", true);
  headers->Add("x-new", "2", false);
  EXPECT_EQ(headers->ToStringEx(),
            "X-New: 1\r\nX-New: 2\r\nHost: b.test\r\nAccept: */*\r\n"
            "Accept: \r\n\r\n");
  // On a new name an empty value leaves an entry with no values at all, which is still written as
  // one line with nothing after the colon.
  headers->Add("Empty", "", false);
  EXPECT_EQ(headers->GetHeaderValues("empty")->GetHeaderValues().size(), 0u);
  EXPECT_NE(headers->ToStringEx().find("Empty: \r\n"), std::string::npos);

  // Putting an entry replaces the old one's values and spelling at the place it had: Accept with
  // two values becomes ACCEPT with a and b, still after Host.
  headers->PutHeaderValues(
      std::make_shared<THeaderValues>("ACCEPT", std::vector<std::string>{"a", "b"}), false);
  EXPECT_EQ(headers->GetValue("accept"), "a; b");
  EXPECT_NE(headers->ToStringEx().find("Host: b.test\r\nACCEPT: a\r\nACCEPT: b\r\n"),
            std::string::npos);

  headers->AddHeaderLine("Via: 1.1 proxy");
  headers->AddHeaderLine("NoColon");
  EXPECT_EQ(headers->GetValue("via"), "1.1 proxy");
  EXPECT_FALSE(headers->ContainsKey("NoColon"));
}

TEST(HttpHeadersTest, RemoveHeaderAndTheModifiedFlag) {
  auto headers = Load("A: 1\r\nB: 2\r\n\r\n");
  // A removal that finds nothing must leave the flag alone, or an untouched list would pass for a
  // changed one.
  EXPECT_FALSE(headers->RemoveHeader("missing"));
  EXPECT_FALSE(headers->GetModified());
  EXPECT_TRUE(headers->RemoveHeader("a"));
  EXPECT_TRUE(headers->GetModified());
  EXPECT_EQ(headers->ToStringEx(), "B: 2\r\n\r\n");
  headers->Clear();
  EXPECT_TRUE(headers->GetModified());  // Clear leaves the flag
  EXPECT_EQ(headers->Count(), 0);
  headers->LoadHeaders("C: 3\r\n\r\n");
  EXPECT_FALSE(headers->GetModified());
  headers->SetModified();
  EXPECT_TRUE(headers->GetModified());
}

TEST(HttpHeadersTest, H2StatusStandsFirst) {
  auto headers = Load("content-type: text/html\r\nserver: x\r\n\r\n");
  // A new :status goes to the front because HTTP/2 wants pseudo headers before ordinary ones. One
  // that is already there is changed where it stands, as the second list shows with :status behind
  // server.
  headers->SetH2Status("204");
  EXPECT_EQ(headers->ToStringEx(), ":status: 204\r\ncontent-type: text/html\r\nserver: x\r\n\r\n");
  auto existing = Load("server: x\r\n:status: 200\r\n\r\n");
  existing->SetH2Status("404");
  EXPECT_EQ(existing->ToStringEx(), "server: x\r\n:status: 404\r\n\r\n");
  EXPECT_EQ(existing->GetH2Status(), "404");
}

TEST(HttpHeadersTest, NamedAccessorsReadAndWriteTheirHeaders) {
  THTTPHeaders headers;
  headers.SetContentType("text/css");
  headers.SetAccessControlAllowOrigin("*");
  headers.SetAccessControlAllowCredentials("true");
  headers.SetLocation("/next");
  headers.SetAccessControlAllowMethods("GET");
  headers.SetAccessControlAllowHeaders("X-A");
  headers.SetAcceptEncoding("gzip");
  headers.SetContentLength("12");
  headers.SetReferer("https://r.test/");
  headers.SetCrossOriginResourcePolicy("cross-origin");
  headers.SetUserAgent("UA");
  EXPECT_EQ(headers.ToStringEx(),
            "content-type: text/css\r\naccess-control-allow-origin: *\r\n"
            "access-control-allow-credentials: true\r\nlocation: /next\r\n"
            "access-control-allow-methods: GET\r\naccess-control-allow-headers: X-A\r\n"
            "accept-encoding: gzip\r\ncontent-length: 12\r\nreferer: https://r.test/\r\n"
            "cross-origin-resource-policy: cross-origin\r\nuser-agent: UA\r\n\r\n");
  EXPECT_EQ(headers.GetLocation(), "/next");
  EXPECT_EQ(headers.GetContentLength(), "12");
  EXPECT_EQ(headers.GetUserAgent(), "UA");
  EXPECT_EQ(headers.GetReferer(), "https://r.test/");
  EXPECT_EQ(headers.GetAcceptEncoding(), "gzip");

  // Names that are easily confused get different values, so an accessor reading the wrong one
  // fails: :method is POST and x-exhdr-method GET, :path is /p and x-exhdr-path /q, and the three
  // hosts are h, h2 and rh.
  const auto read = Load(
      "Cookie: c=1\r\nSec-Fetch-Dest: script\r\nSec-Fetch-Mode: cors\r\nOrigin: https://o\r\n"
      "Accept: a/b\r\nX-Requested-With: XMLHttpRequest\r\nConnection: Upgrade\r\n"
      "Upgrade: websocket\r\nHost: h\r\nAccess-Control-Request-Method: PUT\r\n"
      "Access-Control-Request-Headers: X-B\r\n:method: POST\r\n:path: /p\r\n"
      "x-exhdr-method: GET\r\nx-exhdr-authority: h2\r\nx-exhdr-path: /q\r\n"
      "X-EXHDR-REQUEST-HOST: rh\r\n\r\n");
  EXPECT_EQ(read->GetCookie(), "c=1");
  EXPECT_EQ(read->GetSecFetchDest(), "script");
  EXPECT_EQ(read->GetSecFetchMode(), "cors");
  EXPECT_EQ(read->GetOrigin(), "https://o");
  EXPECT_EQ(read->GetAccept(), "a/b");
  EXPECT_EQ(read->GetXRequestedWith(), "XMLHttpRequest");
  EXPECT_EQ(read->GetConnection(), "Upgrade");
  EXPECT_EQ(read->GetUpgrade(), "websocket");
  EXPECT_EQ(read->GetHost(), "h");
  EXPECT_EQ(read->GetAccessControlRequestMethod(), "PUT");
  EXPECT_EQ(read->GetAccessControlRequestHeaders(), "X-B");
  EXPECT_EQ(read->GetH2Method(), "POST");
  EXPECT_EQ(read->GetH2Path(), "/p");
  EXPECT_EQ(read->GetH2_X_EXHDR_METHOD(), "GET");
  EXPECT_EQ(read->GetH2_X_EXHDR_AUTHORITY(), "h2");
  EXPECT_EQ(read->GetH2_X_EXHDR_PATH(), "/q");
  EXPECT_EQ(read->GetX_EXHDR_EXHDR_RESPONSE_HOST(), "rh");
}

TEST(HttpHeadersTest, ToBytesIsIso88591) {
  // UTF-8 becomes one byte for each character: C3 A9 is U+00E9 and gives E9, C3 BF is U+00FF and
  // gives FF, the highest that fits. The three bytes of the euro sign below give a single question
  // mark.
  auto headers = Load(std::string("A: \xC3\xA9\xC3\xBF\r\n\r\n"));
  EXPECT_EQ(headers->ToBytes(), "A: \xE9\xFF\r\n\r\n");
  headers->SetHeader("B", "1\xE2\x82\xAC", false);  // the euro sign is above U+00FF
  EXPECT_EQ(headers->ToBytes(), "A: \xE9\xFF\r\nB: 1?\r\n\r\n");
  EXPECT_EQ(THTTPHeaders().ToBytes(), "\r\n");
}

TEST(HttpHeadersTest, AssignCopiesTheWrittenBlock) {
  const auto source = Load("X-EXHDR-REQUEST: GET /\r\nA: 1\r\nA: 2\r\n\r\n");
  auto target = Load("Old: x\r\n\r\n");
  target->SetModified();
  target->Assign(*source);
  EXPECT_EQ(target->ToStringEx(), "A: 1\r\nA: 2\r\n\r\n");
  // The copy goes by what the source would write, so the hidden name is lost to lookups as well.
  EXPECT_FALSE(target->ContainsKey("X-EXHDR-REQUEST"));
  EXPECT_FALSE(target->GetModified());
  target->Assign(*target);  // onto itself: nothing lost
  EXPECT_EQ(target->ToStringEx(), "A: 1\r\nA: 2\r\n\r\n");
}

TEST(HttpHeadersTest, EntriesOfLoadedLinesEditTheList) {
  const auto headers = Load("Accept: */*\r\nSet-Cookie: a=1\r\nX: y\r\n\r\n");
  const IHeaderValuesPtr cookies = headers->GetHeaderValues("set-cookie");
  ASSERT_NE(cookies, nullptr);
  EXPECT_EQ(cookies->HeaderName(), "Set-Cookie");
  // Two entries for one name would let an edit through one go unseen by the other.
  EXPECT_EQ(headers->GetHeaderValues("SET-COOKIE"), cookies);  // the same entry each time
  // This is the entry's own vector, so the push changes the list without a call on the list. Later
  // reads have to take the values from the entry and not from the line as loaded.
  cookies->GetHeaderValues().push_back("b=2");
  EXPECT_EQ(headers->GetValue("set-cookie"), "a=1; b=2");
  EXPECT_EQ(headers->ToStringEx(),
            "Accept: */*\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nX: y\r\n\r\n");
  // Emptying the values does not remove the header: it keeps its place and is written once with an
  // empty value.
  cookies->GetHeaderValues().clear();
  EXPECT_EQ(headers->ToStringEx(), "Accept: */*\r\nSet-Cookie: \r\nX: y\r\n\r\n");

  // A copy keeps its lines when the list it came from is loaded again or gone.
  auto copy = std::make_shared<THTTPHeaders>(*headers);
  headers->LoadHeaders("Other: 1\r\n\r\n");
  EXPECT_EQ(copy->GetValue("accept"), "*/*");
  EXPECT_EQ(copy->GetValue("x"), "y");
  EXPECT_EQ(headers->ToStringEx(), "Other: 1\r\n\r\n");
}

TEST(HttpHeadersTest, SetLinesReadAndEditAsLoadedOnes) {
  const auto headers = Load("Accept: */*\r\nX: y\r\n\r\n");
  headers->SetHeader("x-version", "3.2", true);
  headers->SetHeader("accept", "text/html", false);
  headers->SetHeader("Empty", "", false);
  EXPECT_EQ(headers->ToStringEx(),
            "x-version: 3.2\r\naccept: text/html\r\nX: y\r\nEmpty: \r\n\r\n");
  EXPECT_EQ(headers->GetValue("X-VERSION"), "3.2");
  EXPECT_EQ(headers->GetHeaderValues("empty")->GetHeaderValues().size(), 0u);

  // Its entry edits the list; a later set and an add take their turns.
  headers->GetHeaderValues("Accept")->GetHeaderValues().push_back("*/*");
  // The added value joins the entry at the front, giving 3.2 and 4. The set after it drops both
  // for 5 and brings its own spelling of the name.
  headers->Add("X-Version", "4", false);
  EXPECT_EQ(headers->GetValue("accept"), "text/html; */*");
  EXPECT_EQ(headers->GetValue("x-version"), "3.2; 4");
  headers->SetHeader("X-Version", "5", false);
  EXPECT_EQ(headers->ToStringEx(),
            "X-Version: 5\r\naccept: text/html\r\naccept: */*\r\nX: y\r\nEmpty: \r\n\r\n");

  // A copy keeps them when the list is loaded again; a cleared list starts afresh.
  auto copy = std::make_shared<THTTPHeaders>(*headers);
  headers->LoadHeaders("Other: 1\r\n\r\n");
  EXPECT_EQ(copy->GetValue("x-version"), "5");
  headers->Clear();
  headers->SetHeader("Host", "a.test", false);
  EXPECT_EQ(headers->ToStringEx(), "Host: a.test\r\n\r\n");
}

TEST(HttpHeadersTest, TheFirstLineSharesTheBufferAndStaysThroughEdits) {
  THTTPHeaders headers;
  headers.LoadHead("GET /a HTTP/1.1\r\n", "Host: a.test\r\nAccept: */*\r\n\r\n");
  EXPECT_EQ(headers.FirstLine(), "GET /a HTTP/1.1\r\n");
  headers.SetHeader("X-Set", "1", false);

  // Loaded and set lines alike read the same after the line before them changes length.
  for (const std::string_view line :
       {"GET /a/much/longer/path?q=1 HTTP/1.1\r\n", "GET / HTTP/1.1\r\n"}) {
    // The first line grows from 17 characters to 38 and then shrinks to 16, so the header lines
    // after it in the shared text shift both ways and must still be found.
    headers.SetFirstLine(line);
    EXPECT_EQ(headers.FirstLine(), line);
    EXPECT_EQ(headers.GetValue("host"), "a.test");
    EXPECT_EQ(headers.ToStringEx(), "Host: a.test\r\nAccept: */*\r\nX-Set: 1\r\n\r\n");
  }

  // Loading, assigning and clearing the lines keep it; the block written never holds it.
  headers.LoadHeaders("Other: 2\r\n\r\n");
  EXPECT_EQ(headers.ToStringEx(), "Other: 2\r\n\r\n");
  // Assign takes header lines alone: the source was given no first line, yet the target keeps its
  // own.
  headers.Assign(*Load("A: 1\r\n\r\n"));
  EXPECT_EQ(headers.ToStringEx(), "A: 1\r\n\r\n");
  headers.Clear();
  headers.SetHeader("B", "2", false);
  EXPECT_EQ(headers.ToStringEx(), "B: 2\r\n\r\n");
  EXPECT_EQ(headers.FirstLine(), "GET / HTTP/1.1\r\n");
}

TEST(HttpHeadersTest, ValuesEntry) {
  // A single empty string means no values, not one empty value.
  THeaderValues empty("Name", "");
  EXPECT_TRUE(empty.GetHeaderValues().empty());
  EXPECT_EQ(empty.Value(), "");
  THeaderValues two("Name", std::vector<std::string>{"a", "b"});
  EXPECT_EQ(two.Value(), "a; b");
  EXPECT_EQ(two.HeaderName(), "Name");
}

}  // namespace
}  // namespace veq
