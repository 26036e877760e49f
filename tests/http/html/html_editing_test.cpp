// Pages of transactions edited through the core: buffered, streamed, counted, and the trusted
// plain-HTTP banking hosts.

#include "http/html/html_editing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/user/https_rules.h"
#include "foundation/settings/settings_component.h"
#include "http/filtering/filter_block_counter.h"
#include "http/html/html_editor.h"
#include "http/transactions/http_transaction.h"
#include "http/utils/encoding.h"
#include "kit/abi/veqkit.h"
#include "tests/http/filtering/fake_core_services.h"
#include "tests/http/kit_objects.h"

namespace veq {
namespace {

// Checks what editing does to a page by building a transaction, running the buffered or streamed
// edit over it and reading the body back. Page makes the transaction and leaves its context,
// transaction and match in the fixture, replacing those of the previous page, so an edit has to
// run before the next Page call. Streamed tests add up what the start left in the body and what
// the editor hands out, then hold the sum against the buffered result, the original text or an
// expected beginning. The last test runs no edit and asks only whether a host is trusted.
constexpr const char* kEditingRules =
    "||ads.example^\n"
    "page.example$$div[id=\"x\"]\n"
    "@@||allowed.example^$document\n";

class HtmlEditingTest : public ::testing::Test {
 protected:
  // The rules have to be loaded before the first Page call, because Page matches its transaction
  // against the engine at once.
  void SetUp() override {
    core_.LoadRules(kEditingRules);
    core_.Settings().SetProtectionEnabled(true);
    core_.Settings().SetOrvaneManager(true);
  }
  // A transaction for host/ whose response carries the HTML body, with a context of its own
  // unless the test set one up; a document's unless `fields` say what the request is.
  IHttpMessagePtr Page(const std::string& host, const std::string& body, bool secure = true,
                       IFilterContextPtr context = std::make_shared<TFilterContext>(),
                       const std::string& fields = "Sec-Fetch-Dest: document\r\n") {
    // The default argument is evaluated anew for each call, so a page gets a fresh context, and
    // with it a fresh nonce, unless the test passes one in. The fixture keeps the pointer so that
    // a test can read the nonce and the considered rules after the edit.
    context_ = std::move(context);
    transaction_ = std::make_shared<THttpTransaction>(0, 1);
    transaction_->SetIsSecure(secure);
    const IHttpMessagePtr request =
        test::MakeMessage(PF_OBJECT_HTTP_REQUEST, "GET / HTTP/1.1\r\n",
                          "Host: " + host + "\r\n" + fields + "\r\n", secure);
    transaction_->SetRequest(request);
    transaction_->SetContext(context_);
    const IHttpMessagePtr response = test::MakeMessage(
        PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n", "Content-Type: text/html\r\n\r\n", secure);
    transaction_->SetResponse(response);
    // In a streamed test this is only the first piece of the page; the test feeds the remainder to
    // the editor itself.
    response->GetContent()->SetContentBytes(body);
    // Matching comes last, when host, request fields, secure flag and body are all in place. What
    // a test sets later, such as a user id or another content type, comes after this match was
    // made.
    match_ = MatchTransaction(core_.Engine(), response.get(), transaction_.get());
    return response;
  }
  // Once a streamed edit has started, the body holds what may already go out of the first piece,
  // so tests begin their delivered text with it.
  static std::string Body(const IHttpMessage& message) {
    return message.GetContent()->GetContentAsBytes();
  }

  // Members are built in this order and destroyed in reverse, so the kit exists before the core
  // and the messages and outlasts them.
  test::RecordingKit kit_;
  test::FakeCoreServices core_;
  IFilterContextPtr context_;
  IHttpTransactionPtr transaction_;
  IFilterMatchPtr match_;
};

TEST_F(HtmlEditingTest, OnlyAUserWhoMayChangeSettingsGetsTheManager) {
  for (const bool may : {true, false}) {
    SCOPED_TRACE(may ? "may" : "may not");
    core_.mayChangeSettings = may;
    // Cleared on each pass, or the 4242 left by the first pass would satisfy the check in the
    // second even if nobody had been asked.
    core_.askedUser = 0;
    const IHttpMessagePtr page =
        Page("www.page.example", "<html><head></head><body></body></html>");
    // Page creates a new transaction, so the user has to be set after it and before the edit.
    transaction_->SetUserId(4242);
    EXPECT_TRUE(EditBufferedHtml(core_, context_, transaction_, *page, match_));
    const std::string body = Body(*page);
    EXPECT_EQ(core_.askedUser, 4242u) << "the user of the page's connection is asked about";
    EXPECT_EQ(body.find("guid=\"" + core_.GetPageToken("https://www.page.example/") + "\"") !=
                  std::string::npos,
              may);
    // Expected on both passes: losing the manager does not cost the page its other script, which
    // is also why the edit reports a change either way.
    EXPECT_NE(body.find("/veq.js?domain=www.page.example"), std::string::npos);
  }
}

// The manager's tag and token go into a navigation's page only: the answer to a fetch or a CORS
// request is read by scripts, another site's among them.
TEST_F(HtmlEditingTest, OnlyANavigationsPageGetsTheManager) {
  struct Case {
    const char* name;
    std::string fields;
    bool manager;
  };
  const Case cases[] = {
      {"a document", "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\n", true},
      {"a frame", "Sec-Fetch-Dest: iframe\r\nSec-Fetch-Mode: navigate\r\n", true},
      {"a page without Sec-Fetch fields", "Accept: text/html\r\n", true},
      // Typed by the pipeline as a fetch: no page load.
      {"a page asked for as anything", "Accept: */*\r\n", false},
      {"a fetch", "Sec-Fetch-Dest: empty\r\nSec-Fetch-Mode: cors\r\n", false},
      {"another site's CORS request",
       "Sec-Fetch-Dest: empty\r\nSec-Fetch-Mode: cors\r\nOrigin: http://other.test\r\n", false},
      {"a script", "Sec-Fetch-Dest: script\r\n", false},
  };
  // Fetched once and compared with all the pages, which relies on the core giving one address the
  // same token throughout.
  const std::string token = core_.GetPageToken("https://www.page.example/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IHttpMessagePtr page = Page("www.page.example", "<html><head></head><body></body></html>",
                                      true, std::make_shared<TFilterContext>(), c.fields);
    EditBufferedHtml(core_, context_, transaction_, *page, match_);
    const std::string body = Body(*page);
    // Token and script tag are looked for separately, so a token that reached the page without its
    // tag would still fail the case.
    EXPECT_EQ(body.find(token) != std::string::npos, c.manager) << body;
    EXPECT_EQ(body.find("/manager.js") != std::string::npos, c.manager) << body;
  }
}

TEST_F(HtmlEditingTest, ABufferedPageIsEditedAndItsRemovalsCounted) {
  const IHttpMessagePtr page =
      Page("www.page.example",
           "<html><head><script src=\"https://ads.example/a.js\"></script></head>"
           "<body><div id=\"x\">hidden</div><p>kept</p></body></html>");
  core_.BlockCounter().Add("page.example", 5);  // a new page counts from zero
  EXPECT_TRUE(EditBufferedHtml(core_, context_, transaction_, *page, match_));
  const std::string body = Body(*page);
  EXPECT_NE(body.find("guid=\"" + core_.GetPageToken("https://www.page.example/") + "\""),
            std::string::npos);
  EXPECT_EQ(body.find("ads.example/a.js"), std::string::npos);
  EXPECT_EQ(body.find("hidden"), std::string::npos);
  EXPECT_NE(body.find("<p>kept</p>"), std::string::npos);
  // The edit should already have stored a nonce in the context; the generator passed here is only
  // the argument the call requires.
  EXPECT_NE(body.find("nonce=\"" + context_->GetCspNonce([] { return std::string(); }) + "\""),
            std::string::npos);
  const std::string installationId = TSettingsComponent::GetUUID();
  // Searching for an empty string succeeds at position 0, so without this guard a missing id would
  // fail the test.
  if (!installationId.empty()) {
    EXPECT_EQ(body.find(installationId), std::string::npos);
  }
  // Two elements are removed, the script by its address and the div by the element rule, but only
  // the script counts. The same split shows in the considered rules below, which name just the
  // address rule.
  EXPECT_EQ(core_.BlockCounter().Get("page.example", false), 1);
  EXPECT_EQ(core_.Counted(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 1}}));
  EXPECT_EQ(context_->GetConsideredRules(), std::vector<std::string>{"||ads.example^"});
}

// The page's manager asks by location.hostname, and the page's requests name it by their Referer:
// neither carries the port, so neither does the key its removals count under.
TEST_F(HtmlEditingTest, RemovalsCountForThePagesSiteWhateverItsPortAndSpelling) {
  for (const char* host : {"www.page.example", "www.page.example:8443", "WWW.Page.Example."}) {
    SCOPED_TRACE(host);
    const IHttpMessagePtr page =
        Page(host, "<html><head><script src=\"https://ads.example/a.js\"></script></head></html>");
    // The 5 tells the failures apart: a removal counted under another key would leave 5 here, and
    // one added without a reset would give 6. All three spellings have to end up at page.example,
    // without www, port, capitals or the final dot.
    core_.BlockCounter().Add("page.example", 5);
    EXPECT_TRUE(EditBufferedHtml(core_, context_, transaction_, *page, match_));
    EXPECT_EQ(core_.BlockCounter().Get("page.example", true), 1);
  }
}

TEST_F(HtmlEditingTest, PagesLeftAsTheyCame) {
  const struct {
    const char* name;
    const char* host;
    const char* body;
    const char* fields = "Sec-Fetch-Dest: document\r\n";
  } cases[] = {
      {"a fetch without an insertion point, though a rule matched an element", "page.example",
       "<html><div id=\"x\">hidden</div></html>", "Sec-Fetch-Dest: empty\r\n"},
      {"an allowlisted site", "allowed.example", "<html><head></head><body></body></html>"},
      {"the maker's site", "www.tessaline.test", "<html><head></head><body></body></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IHttpMessagePtr page =
        Page(c.host, c.body, true, std::make_shared<TFilterContext>(), c.fields);
    EXPECT_FALSE(EditBufferedHtml(core_, context_, transaction_, *page, match_));
    // In the first case the div matches a rule and still stays: with no place for the tags, the
    // removal is not applied on its own.
    EXPECT_EQ(Body(*page), c.body);
  }
}

// A browser reads these headers as UTF-16: the tags go into the page in UTF-16LE as well.
TEST_F(HtmlEditingTest, AStreamedPageTakesTheCharsetABrowserReadsInTheContentType) {
  const TEncoding utf16 = *TEncoding::FromCharset("UTF-16LE");
  const std::string text = "<html><head><title>t</title></head><body><p>x</p></body></html>";
  const std::string bytes = *utf16.Encode(text);
  // The first value hides a charset inside a quoted parameter, which must not be taken for the
  // real one. The second joins two types with a comma, and the later one decides.
  for (const char* type : {"text/html; foo=\"a;charset=utf-8\"; charset=utf-16",
                           "text/html; charset=utf-8, text/html; charset=utf-16"}) {
    SCOPED_TRACE(type);
    // UTF-16 units take two bytes, so a cut after 21 bytes splits one. The next piece ends at byte
    // 61 and splits another, so the editor has to carry half a unit over both times.
    const IHttpMessagePtr page = Page("page.example", bytes.substr(0, 21));
    page->GetHeaders()->SetContentType(type);
    const IStreamEditorPtr editor =
        StartStreamedHtmlEdit(core_, context_, transaction_, *page, match_);
    ASSERT_TRUE(editor);
    std::string delivered = Body(*page);
    bool bypass = false;
    std::string edited;
    editor->ProcessChunk(std::string_view(bytes).substr(21, 40), bypass, edited);
    ASSERT_FALSE(bypass);
    delivered += edited;
    // Finish has to replace what the previous call left in the string; if it appended, the chunk's
    // output would be delivered twice.
    editor->Finish(std::string_view(bytes).substr(61), edited);
    delivered += edited;

    const std::optional<std::string> read = utf16.Decode(delivered);
    ASSERT_TRUE(read) << "not UTF-16LE: " << delivered;
    const std::size_t tags = read->find("<script src=\"//");
    ASSERT_EQ(tags, text.find("</head>")) << *read;
    // The search runs backwards from the end of the head to the last closing script tag, and 9 is
    // that tag's length. Cutting out everything from the first inserted tag to here must give back
    // the original text.
    const std::size_t end = read->rfind("</script>", read->find("</head>")) + 9;
    EXPECT_EQ(read->substr(0, tags) + read->substr(end), text);
  }
}

TEST_F(HtmlEditingTest, AStreamedEditGivesTheBufferedEditAndReportsOnce) {
  // The cut falls inside the blocked script, so its removal begins in one piece and ends in the
  // next.
  const std::string first = "<html><head><title>t</title><script src=\"https://ads.example/a.js\">";
  const std::string rest = "</script></head><body><p>x</p></body></html>";

  const IHttpMessagePtr whole = Page("page.example", first + rest);
  ASSERT_TRUE(EditBufferedHtml(core_, context_, transaction_, *whole, match_));
  const std::string expected = Body(*whole);

  auto context = std::make_shared<TFilterContext>();
  // Seeds the new context with the nonce of the buffered run, or the two outputs would differ in
  // it. The offset 7 skips the attribute name, equals sign and quote, and the nonce itself is 16
  // characters long.
  context->GetCspNonce([&] { return expected.substr(expected.find("nonce=\"") + 7, 16); });
  const IHttpMessagePtr page = Page("page.example", first, true, context);
  const IStreamEditorPtr editor =
      StartStreamedHtmlEdit(core_, context_, transaction_, *page, match_);
  ASSERT_TRUE(editor);
  std::string delivered = Body(*page);
  // The head is still open, so it is held back and only the tag before it goes out.
  EXPECT_EQ(delivered, "<html>");
  bool bypass = false;
  std::string edited;
  // Ten characters are the closing script tag and the "<" of the next one, so this chunk also ends
  // inside a tag.
  editor->ProcessChunk(rest.substr(0, 10), bypass, edited);
  EXPECT_FALSE(bypass);
  delivered += edited;
  // Still empty although a buffered edit ran before, so the single report expected below can only
  // come from finishing the stream.
  EXPECT_TRUE(core_.Reports().empty());
  editor->Finish(rest.substr(10), edited);
  delivered += edited;
  EXPECT_EQ(delivered, expected);
  ASSERT_EQ(core_.Reports().size(), 1u);
  // Page replaced the match for the second page, so comparing pointers ties the report to the
  // streamed page and not to the buffered one.
  EXPECT_EQ(core_.Reports()[0].match, match_);
}

TEST_F(HtmlEditingTest, AStreamIsEditedOnceItsPageHasStartedAndNotBefore) {
  // Started, its insertion point still to come: edited as it streams, as it would be whole.
  const std::string first = "<html><head><title>t";
  const std::string rest = "</title></head><body><p>x</p></body></html>";
  const IHttpMessagePtr whole = Page("page.example", first + rest);
  ASSERT_TRUE(EditBufferedHtml(core_, context_, transaction_, *whole, match_));
  const std::string expected = Body(*whole);
  auto context = std::make_shared<TFilterContext>();
  context->GetCspNonce([&] { return expected.substr(expected.find("nonce=\"") + 7, 16); });
  const IHttpMessagePtr started = Page("page.example", first, true, context);
  const IStreamEditorPtr editor =
      StartStreamedHtmlEdit(core_, context_, transaction_, *started, match_);
  ASSERT_TRUE(editor);
  std::string delivered = Body(*started);
  std::string edited;
  // The remainder goes straight to Finish with no chunk before it, so Finish must edit its input
  // and not merely flush what was held.
  editor->Finish(rest, edited);
  EXPECT_EQ(delivered + edited, expected);

  // A fetch that has not started: left as it came.
  for (const char* body : {"<p>text before any page", "<div><html>begun inside another"}) {
    SCOPED_TRACE(body);
    const IHttpMessagePtr page =
        Page("page.example", body, true, std::make_shared<TFilterContext>(),
             "Sec-Fetch-Dest: empty\r\n");
    // No editor means the caller keeps the body as it is, so nothing may have been taken out of it
    // by then.
    EXPECT_FALSE(StartStreamedHtmlEdit(core_, context_, transaction_, *page, match_));
    EXPECT_EQ(Body(*page), body);
  }
}

// A page load is a page however it begins: its edit starts with its first byte, and the tags go
// where a browser makes its head, past blanks, comments and a doctype, or into the head it wrote.
TEST_F(HtmlEditingTest, ANavigationIsEditedFromItsFirstByteWhateverItBeginsWith) {
  // Stops before the host, since only the position of the first tag matters here.
  const std::string kTags = "<script src=\"//";
  const struct {
    const char* name;
    std::string body;
    std::string before;  // the bytes in front of the tags
  } cases[] = {
      {"padded with blanks",
       std::string(300000, ' ') + "<!DOCTYPE html><head><title>t</title></head>",
       std::string(300000, ' ') + "<!DOCTYPE html><head><title>t</title>"},
      {"a long comment first", "<!--" + std::string(300000, 'c') + "--><!DOCTYPE html><p>x",
       "<!--" + std::string(300000, 'c') + "--><!DOCTYPE html>"},
      {"a head first", "<head><title>t</title></head><body>", "<head><title>t</title>"},
      {"text first", "\xEF\xBB\xBF \n<!-- c -->hello <b>world</b>", "\xEF\xBB\xBF \n<!-- c -->"},
      {"a title first", "<title>t</title><p>x", ""},
      {"a body first", "<body><p>x", "<body>"},
      {"a tag begun inside another", "<div><html>x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IHttpMessagePtr whole = Page("page.example", c.body);
    ASSERT_TRUE(EditBufferedHtml(core_, context_, transaction_, *whole, match_));
    EXPECT_EQ(Body(*whole).substr(0, c.before.size() + kTags.size()), c.before + kTags);
    // One byte is the smallest possible start; in the case with a byte order mark it even cuts
    // that three-byte mark apart.
    const IHttpMessagePtr page = Page("page.example", c.body.substr(0, 1));
    const IStreamEditorPtr editor =
        StartStreamedHtmlEdit(core_, context_, transaction_, *page, match_);
    ASSERT_TRUE(editor);
    std::string delivered = Body(*page);
    std::string edited;
    editor->Finish(c.body.substr(1), edited);
    delivered += edited;
    // Only the beginning is compared, because the two runs have contexts of their own and their
    // nonces may differ further on.
    EXPECT_EQ(delivered.substr(0, c.before.size() + kTags.size()), c.before + kTags);
  }
}

TEST_F(HtmlEditingTest, BankingHostsAreTrustedOverPlainHttpOnly) {
  core_.HttpsRules().Modify("bank.example", true, false);
  const struct {
    const char* host;
    bool secure;
    bool bankingExcluded;
    bool trusted;
  } cases[] = {
      {"www.bank.example", false, true, true}, {"online.bank.example", false, true, true},
      {"bank.example", true, true, false},     {"bank.example", false, false, false},
      {"page.example", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + (c.secure ? " https" : " http") +
                 (c.bankingExcluded ? "" : " banking not excluded"));
    // Set on every pass, because the core lives through the whole loop and would otherwise keep
    // the previous case's choice.
    core_.Settings().SetBankingExcluded(c.bankingExcluded);
    const IHttpMessagePtr page = Page(c.host, "<html></html>", c.secure);
    // Three conditions have to hold together: a listed host, a plain connection and the banking
    // exclusion switched on. The last three cases each drop one of them.
    EXPECT_EQ(IsTransactionHostTrusted(core_, *transaction_, *page), c.trusted);
  }
}

}  // namespace
}  // namespace veq
