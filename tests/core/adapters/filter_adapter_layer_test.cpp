// The filter adapter on the kit's real protocol layer, driven in-process by byte arrays: the
// layer raises its objects to a table that forwards them to the adapter, and the test reads the
// bytes that leave toward the client and the site.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/adapters/filter_adapter.h"
#include "engine/cosmetic/cosmetic_rule.h"
#include "http/html/held_html_budget.h"
#include "http/html/html_editor.h"
#include "http/html/html_filter.h"
#include "http/html/stream_html_editor.h"
#include "http/transactions/filter_context.h"
#include "kit/kit_table.h"
#include "kit/linked/linked_kit.h"
#include "kit/objects/content_decoding.h"
#include "kit/objects/pf_object.h"
#include "kit/protocol/http2_session.h"
#include "tests/core/adapters/forwarding_program.h"
#include "tests/core/connections/adapter_kit.h"
#include "tests/http/html/fake_html_filter_host.h"
#include "tests/support/compress.h"
#include "tests/support/h2_peer.h"
#include "tests/support/h2_relay.h"
#include "tests/support/protocol_layer.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using test::ForwardedBytes;
using test::ForwardingProgram;
using test::ProtocolLayerRun;

// The cast to unsigned char matters: std::toupper is undefined for negative values, which a plain
// char can hold for bytes above 0x7F.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Upper-cases the body as it streams and marks its end.
class UpperCaseEditor final : public IStreamEditor {
 public:
  // Each part is edited on its own and nothing is held back, so the output has as many bytes as
  // the input. Leaving `bypass` false keeps the later parts coming through the editor.
  void ProcessChunk(std::string_view chunk, bool& bypass, std::string& edited) override {
    bypass = false;
    edited = Upper(chunk);
  }
  // The marker is added here and nowhere else, so a body that ends with one marker shows that the
  // edit was finished exactly once, after the last bytes.
  void Finish(std::string_view lastChunk, std::string& edited) override {
    edited = Upper(lastChunk) + "<!--end-->";
  }
};

// The body of an HTTP/1.1 message as the client reads it: after the head, by Content-Length or
// chunks; `framed` tells whether either framing was there and complete.
std::string ReadBody(const std::string& message, bool& framed) {
  // Set first, so that each early return below reports a message that is cut short or has no
  // framing as unframed.
  framed = false;
  const std::size_t headEnd = message.find("\r\n\r\n");
  if (headEnd == std::string::npos) return {};
  // Two bytes past headEnd keep the CRLF of the last header line, so the search for
  // "Transfer-Encoding: chunked\r\n" also matches when that header comes last. Both header names
  // are looked up in exactly this spelling.
  const std::string head = message.substr(0, headEnd + 2);
  std::string rest = message.substr(headEnd + 4);
  if (head.find("Transfer-Encoding: chunked\r\n") != std::string::npos) {
    std::string body;
    std::size_t at = 0;
    while (true) {
      // For "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1, the data starts at 3, and the
      // next size line is at 1 + 2 + 5 + 2 = 10. There the size is 0, and the four bytes left from
      // 11 on are the closing CRLF pair.
      const std::size_t lineEnd = rest.find("\r\n", at);
      // The chunks stopped before the zero-sized one: the caller gets what had come, with `framed`
      // still false. A chunk whose data is cut off ends here as well, since `at` then lies past
      // the end and the search finds nothing.
      if (lineEnd == std::string::npos) return body;
      const std::size_t size = std::stoul(rest.substr(at, lineEnd - at), nullptr, 16);
      if (size == 0) {
        // The message must end right after the last chunk. Trailers or bytes of another message
        // behind it count as badly framed.
        framed = rest.substr(lineEnd) == "\r\n\r\n";
        return body;
      }
      body += rest.substr(lineEnd + 2, size);
      at = lineEnd + 2 + size + 2;
    }
  }
  const std::size_t length = head.find("Content-Length: ");
  // With neither framing, everything after the head is returned for the failure output, but
  // `framed` stays false.
  if (length == std::string::npos) return rest;
  // 16 is the length of "Content-Length: ". std::stoul stops at the CR behind the digits, so the
  // rest of the head does no harm.
  const std::size_t size = std::stoul(head.substr(length + 16));
  // Too many bytes fail as well as too few, which catches an edited body sent under the length of
  // the original one.
  framed = rest.size() == size;
  return rest;
}

// Joins a real adapter to the protocol layer through ForwardingProgram. Bytes go in with Send
// (from the client) and Receive (from the site), and Posted gives all that has left on an endpoint
// so far. The adapter is reached through static calls, so one fixture at a time can be attached.
class FilterAdapterLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindLinkedKit();
    // The tests compare the blocked lines exactly, so no line may be dropped by throttling.
    adapter_.SetLogThrottleMs(0);
    adapter_.SetOnLog([this](int level, const std::string& msg) {
      // Other log lines are ignored here; a test can then compare `blocked_` as a whole and so
      // prove that there was exactly one blocked line.
      if (level == 0 && msg.starts_with("URL blocked: ")) blocked_.push_back(msg);
    });
    // The adapter is attached before the layer is built on the forwarding events, so that no event
    // finds the program without it.
    ForwardingProgram::Attach(&adapter_);
    layer_ = std::make_unique<ProtocolLayerRun>(ForwardingProgram::Events(), dir_.Path(),
                                                [] { return std::chrono::steady_clock::now(); });
    // A fatal failure here skips the test body, but gtest still runs TearDown, which copes with a
    // layer that did not start.
    ASSERT_TRUE(layer_->Started());
  }
  // The order counts. The layer goes while the program still has its adapter; then the adapter is
  // detached; the log handler is cleared last, because the adapter's destructor logs and
  // `blocked_`, declared after the adapter, is destroyed before it.
  void TearDown() override {
    layer_.reset();
    ForwardingProgram::Attach(nullptr);
    adapter_.SetOnLog({});
  }

  test::TempDir dir_;
  TNFSDKFilterAdapter adapter_;
  std::vector<std::string> blocked_;
  std::unique_ptr<ProtocolLayerRun> layer_;
};

TEST_F(FilterAdapterLayerTest, ABlockedRequestReachesTheClientAsTheBlockResponse) {
  adapter_.SetOnFilterRequest([](TNFSDKFilterAdapter& sender,
                                 const IHttpTransactionPtr& transaction, TFilterDecision&,
                                 IBlockResponsePtr& blockResponse, const IFilterContextPtr&, bool) {
    // Setting the block response is enough to block: the handler leaves the decision argument
    // untouched.
    blockResponse = sender.CreateBlockingResponse(*transaction->GetRequest(), "Blocked by test",
                                                  403, "text/plain");
  });
  const ENDPOINT_ID id = ProtocolLayerRun::Connect("192.0.2.10", 80);
  ProtocolLayerRun::Send(id, "GET /ads/banner.js HTTP/1.1\r\nHost: example.org\r\n\r\n");

  const ForwardedBytes posted = ForwardingProgram::Posted(id);
  // Not one byte of the blocked request may reach the site. The client's answer is made locally,
  // with no Receive call in this test.
  EXPECT_EQ(posted.ToServer, "");
  EXPECT_TRUE(posted.ToClient.starts_with("HTTP/1.1 403 ")) << posted.ToClient;
  bool framed = false;
  EXPECT_EQ(ReadBody(posted.ToClient, framed), "Blocked by test");
  EXPECT_TRUE(framed);
  EXPECT_EQ(blocked_, std::vector<std::string>{
                          "URL blocked: http://example.org/ads/banner.js - Blocked by test"});
  // The site will not answer a request it never got, so the block itself has to end the
  // transaction.
  EXPECT_EQ(adapter_.TransactionCount(), 0);
}

TEST_F(FilterAdapterLayerTest, AStreamedPageArrivesWholeEditedAndFramed) {
  adapter_.SetOnFilterResponse([](TNFSDKFilterAdapter&, const IHttpTransactionPtr& transaction,
                                  TFilterDecision& decision, IBlockResponsePtr&,
                                  const IFilterContextPtr&, bool isPartialData) {
    // Only a partial response starts the edit; a response that came whole would pass unedited and
    // fail the body check below.
    if (!isPartialData) return;
    // As the response executor does: the editor takes the first part at once.
    const auto editor = std::make_shared<UpperCaseEditor>();
    const IHttpContentPtr content = transaction->GetResponse()->GetContent();
    bool bypass = false;
    std::string edited;
    // The adapter hands the editor the parts after this one, so the handler runs the first part
    // through it and writes the result back. Without that the page would start in its original
    // case.
    editor->ProcessChunk(content->GetContentAsBytes(), bypass, edited);
    content->SetContentBytes(edited);
    transaction->SetStreamEditor(editor);
    decision = TFilterDecision::rfdStreamModify;
  });
  const ENDPOINT_ID id = ProtocolLayerRun::Connect("192.0.2.10", 80);
  const std::string request = "GET /page HTTP/1.1\r\nHost: example.org\r\n\r\n";
  ProtocolLayerRun::Send(id, request);
  // No request handler is set, so the request has to leave byte for byte as it came.
  EXPECT_EQ(ForwardingProgram::Posted(id).ToServer, request);

  // The pieces hold 112, 9000 and 9014 bytes, 18126 together, and are received separately, so the
  // page is spread over several reads.
  const std::string pieces[] = {"<html><body>" + std::string(100, 'a'), std::string(9000, 'b'),
                                std::string(9000, 'c') + "</body></html>"};
  std::size_t length = 0;
  for (const std::string& piece : pieces) length += piece.size();
  // The head announces the length of the unedited page and arrives in one read with the first
  // piece.
  ProtocolLayerRun::Receive(id, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                    std::to_string(length) + "\r\n\r\n" + pieces[0]);
  ProtocolLayerRun::Receive(id, pieces[1]);
  ProtocolLayerRun::Receive(id, pieces[2]);

  const ForwardedBytes posted = ForwardingProgram::Posted(id);
  ASSERT_TRUE(posted.ToClient.starts_with("HTTP/1.1 200 OK\r\n")) << posted.ToClient.substr(0, 200);
  bool framed = false;
  const std::string body = ReadBody(posted.ToClient, framed);
  // The marker makes the edited body 18136 bytes, ten more than the site announced. It can only
  // count as framed if the announced length was replaced by a framing that fits.
  EXPECT_TRUE(framed);
  // Compared inside EXPECT_TRUE, so that a failure prints the size and the first 40 bytes and not
  // two bodies of 18 KB.
  EXPECT_TRUE(body == Upper(pieces[0] + pieces[1] + pieces[2]) + "<!--end-->")
      << body.size() << " bytes, starting " << body.substr(0, 40);
  EXPECT_EQ(adapter_.TransactionCount(), 0);
}

// The page's own edit, and what it was handed and kept: the largest part, the most bytes it held
// back, and the most its share of the held HTML budget counted (held bytes and parse state).
class MeasuredPageEditor final : public IStreamEditor {
 public:
  // The budget is held by reference and must outlive this editor; the test declares it before
  // everything that uses it.
  MeasuredPageEditor(std::shared_ptr<TStreamHtmlEditor> editor, const THeldHtmlBudget& budget)
      : editor_(std::move(editor)), budget_(budget) {}

  // Measured after the inner editor has run, so the figures are what it keeps between two parts
  // and not what it uses while working on one.
  void ProcessChunk(std::string_view chunk, bool& bypass, std::string& edited) override {
    editor_->ProcessChunk(chunk, bypass, edited);
    Measure(chunk.size());
  }
  void Finish(std::string_view lastChunk, std::string& edited) override {
    // The last chunk counts towards the largest part but not towards `parts`, and the held amounts
    // are not sampled here.
    largestPart = std::max(largestPart, lastChunk.size());
    editor_->Finish(lastChunk, edited);
  }
  // This and Ended have to be passed on: the base class has its own versions, and with those the
  // wrapped editor would not get the read control or be asked whether it has ended.
  void SetReadControl(TReadControl control) override {
    editor_->SetReadControl(std::move(control));
  }
  bool Ended() const override { return editor_->Ended(); }
  void Measure(std::size_t part) {
    ++parts;
    largestPart = std::max(largestPart, part);
    // Running maxima, so one part that went over a bound is still seen after later, smaller ones.
    mostHeld = std::max(mostHeld, editor_->HeldLength());
    mostCounted = std::max(mostCounted, budget_.Held());
  }

  int parts = 0;
  std::size_t largestPart = 0;
  std::int32_t mostHeld = 0;
  std::int64_t mostCounted = 0;

 private:
  std::shared_ptr<TStreamHtmlEditor> editor_;
  const THeldHtmlBudget& budget_;
};

// A coded page whose head of more than a MiB comes in one read, a few KiB as the site coded it:
// the kit decodes it for the page's edit a step at a time, and the edit keeps a small constant
// however far one coded piece decodes, not the head.
TEST_F(FilterAdapterLayerTest, ACodedHeadInOnePieceIsEditedInBoundedSteps) {
  THeldHtmlBudget budget(THeldHtmlBudget::kUserLimit);
  // Puts the previous process budget back when the test leaves by any path, a failed ASSERT
  // included. It is declared after `budget` and therefore destroyed before it, so the process does
  // not keep a pointer to a dead budget.
  struct TBudgetInPlace {
    THeldHtmlBudget* previous;
    ~TBudgetInPlace() { THeldHtmlBudget::ReplaceProcess(previous); }
  } inPlace{THeldHtmlBudget::ReplaceProcess(&budget)};
  test::FakeHtmlFilterHost host;
  host.manager = false;
  std::shared_ptr<MeasuredPageEditor> measured;
  adapter_.SetOnFilterResponse([&](TNFSDKFilterAdapter&, const IHttpTransactionPtr& transaction,
                                   TFilterDecision& decision, IBlockResponsePtr&,
                                   const IFilterContextPtr&, bool isPartialData) {
    // The first partial response creates the editor; once `measured` is set, further calls leave
    // the message and the decision alone.
    if (!isPartialData || measured) return;
    // The single rule aims at the div with class "banner" that the page carries after its long
    // head.
    TCosmeticRuleList rules{std::make_shared<const TCosmeticRule>("$$.banner", -1, -1)};
    auto filter = std::make_shared<THtmlFilter>(
        host, "", rules, std::make_shared<TFilterContext>(),
        THtmlPageInfo{"page.example", "page.example", "https://page.example/", "page.example",
                      "browser", 1000, true},
        "N0nceN0nceN0nce0");
    measured = std::make_shared<MeasuredPageEditor>(std::make_shared<TStreamHtmlEditor>(
                                                        filter, nullptr, [] {}, 1000),
                                                    budget);
    const IHttpContentPtr content = transaction->GetResponse()->GetContent();
    bool bypass = false;
    std::string edited;
    // The first part goes through the measuring editor too, so its size is counted like that of
    // the later parts.
    measured->ProcessChunk(content->GetContentAsBytes(), bypass, edited);
    content->SetContentBytes(edited);
    transaction->SetStreamEditor(measured);
    decision = TFilterDecision::rfdStreamModify;
  });
  std::string page = "<!DOCTYPE html><html><head><title>t</title>\n";
  while (page.size() < (1100 << 10)) page += "<meta name=\"keywords\" content=\"news, today\">\n";
  // Taken before the closing tag and the body are added: the head alone, at least 1,126,400 bytes
  // (1100 KiB) and less than one 45-byte meta line more.
  const std::size_t headBytes = page.size();
  page += "</head><body><p>story</p><div class=\"banner\">AD</div></body></html>";
  const std::vector<std::uint8_t> bytes = test::Compress(page, test::TCoding::Gzip);
  const std::string coded(bytes.begin(), bytes.end());
  // A precondition of the case: under 64 KiB coded for over 1100 KiB decoded, so the input grows
  // more than 17 times. If it did not, the test would say little about bounded steps.
  ASSERT_LT(coded.size(), 64U << 10);

  const ENDPOINT_ID id = ProtocolLayerRun::Connect("192.0.2.10", 80);
  ProtocolLayerRun::Send(id, "GET /page HTTP/1.1\r\nHost: example.org\r\n\r\n");
  ProtocolLayerRun::Receive(id,
                            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: "
                            "gzip\r\nContent-Length: " +
                                std::to_string(coded.size()) + "\r\n\r\n" + coded);
  // The client takes what it was sent, and the kit decodes on.
  for (std::size_t sent = 0, rounds = 0; rounds < 1000; ++rounds) {
    // Tells the layer that the client can take more, which lets it decode further. The loop ends
    // on the first round that adds no bytes; the limit of 1000 rounds turns an endless stream into
    // a failed check and not a hang.
    ProtocolLayerRun::Handler()->tcpCanReceive(id);
    const std::size_t now = ForwardingProgram::Posted(id).ToClient.size();
    if (now == sent) break;
    sent = now;
  }

  // Stops here if the handler never saw a partial response, since the checks below read through
  // this pointer.
  ASSERT_NE(measured, nullptr);
  bool framed = false;
  const std::string body = ReadBody(ForwardingProgram::Posted(id).ToClient, framed);
  EXPECT_TRUE(framed);
  EXPECT_TRUE(body.starts_with("<!DOCTYPE html>"));
  // Neither the div nor its class name may be left anywhere in the page, while the text before it
  // and the closing tags after it stay.
  EXPECT_EQ(body.find("banner"), std::string::npos);
  EXPECT_TRUE(body.ends_with("<p>story</p></body></html>")) << body.substr(body.size() - 80);
  // With no part larger than one step, the head alone needs about this many parts; the division
  // rounds down. Fewer would mean that the head was handed over in larger pieces.
  EXPECT_GE(measured->parts, static_cast<int>(headBytes / kit::kDecodeStep));
  EXPECT_LE(measured->largestPart, kit::kDecodeStep);
  EXPECT_LE(measured->mostHeld, THtmlEditor::kHoldBound);
  // What it holds back and its parse state's room between parts: within the bound, never the
  // room of the step it was handed.
  EXPECT_LE(measured->mostCounted, THtmlEditor::kHoldBound);
  // `measured` still keeps the editor alive at this point, so the zero shows that finishing the
  // page gave the share back, not the editor's destruction.
  EXPECT_EQ(budget.Held(), 0);
  EXPECT_EQ(adapter_.TransactionCount(), 0);
  // The handler refers to locals of this test, while the adapter is a fixture member that outlives
  // them.
  adapter_.SetOnFilterResponse({});
}

// The protocol layer's HTTP/2 session between an application and a site (HTTP/2 comes only
// through TLS on the whole layer): its objects go to the adapter as the kit's callbacks will
// hand them over, and what the adapter posts goes back into the session.
class Http2Exchange final : public test::H2Relay {
 public:
  Http2Exchange(TNFSDKAdapter& adapter, ENDPOINT_ID id) : adapter_(adapter), id_(id) {
    // The kit's post function is a plain function pointer without room for context, so the static
    // `current_` leads it back to this object. Two exchanges cannot live side by side.
    current_ = this;
    // Copies the functions bound so far and replaces just the posting one. Whatever binds the
    // table has to do so before the exchange is built, or it would overwrite this entry.
    TKitFunctions functions = TKitTable::Functions();
    functions.pfc_postObject = &PostToSession;
    TKitTable::BindNetFilter(functions);
  }
  ~Http2Exchange() override { current_ = nullptr; }

 private:
  static PFObject* Handle(kit::TPFObject& object) { return reinterpret_cast<PFObject*>(&object); }
  static bool PostToSession(ENDPOINT_ID, PFObject* object) {
    // After the exchange is gone a post fails with false and does not touch a destroyed session.
    // The cast undoes the one in Handle, so a posted object has to be a kit::TPFObject underneath.
    return current_ != nullptr &&
           current_->session_.Post(*reinterpret_cast<kit::TPFObject*>(object));
  }

  bool RaiseWhole(kit::TPFObject& object) override {
    // False from the adapter means that it did not consume the object. It is then posted
    // unchanged, or the message would be lost; in both cases it has been dealt with, hence true.
    if (!adapter_.DataAvailable(Handle(object), id_)) session_.Post(object);
    return true;
  }
  int RaisePart(kit::TPFObject& object) override {
    // The verdict goes back to the session as it is; for a part nothing is posted here.
    return adapter_.DataPartAvailable(Handle(object), id_);
  }

  static inline Http2Exchange* current_ = nullptr;
  TNFSDKAdapter& adapter_;
  const ENDPOINT_ID id_;
};

TEST(FilterAdapterHttp2Test, ABlockedRequestIsAnsweredOnItsOwnStream) {
  test::AdapterKit kit;
  TNFSDKFilterAdapter adapter;
  std::vector<std::string> blocked;
  adapter.SetLogThrottleMs(0);
  adapter.SetOnLog([&](int level, const std::string& msg) {
    if (level == 0 && msg.starts_with("URL blocked: ")) blocked.push_back(msg);
  });
  adapter.SetOnFilterRequest([](TNFSDKFilterAdapter& sender, const IHttpTransactionPtr& transaction,
                                TFilterDecision&, IBlockResponsePtr& blockResponse,
                                const IFilterContextPtr&, bool) {
    // Only the script is blocked. The page request on the same connection shows that a block
    // leaves the neighbouring stream alone.
    if (transaction->GetURL().ends_with(".js")) {
      blockResponse = sender.CreateBlockingResponse(*transaction->GetRequest(), "Blocked by test",
                                                    403, "text/plain");
    }
  });
  constexpr ENDPOINT_ID kId = 77;
  // The adapter has to know the connection before the first object arrives under its id.
  adapter.TcpConnected(
      test::ConnectionRecord(2, 4242, 2, {10, 0, 0, 2}, 50000, {93, 184, 216, 34}, 443), kId);

  Http2Exchange exchange(adapter, kId);
  const auto request = [](const char* path) {
    return test::H2Fields{
        {":method", "GET"}, {":scheme", "https"}, {":authority", "example.org"}, {":path", path}};
  };
  // Both requests are queued before the first Pump, so the two streams are open at the same time.
  // `true` ends the stream with the headers, as a GET has no body.
  const std::int32_t page = exchange.app_.Request(request("/page"), true);
  const std::int32_t script = exchange.app_.Request(request("/ads/banner.js"), true);
  exchange.Pump();
  // The site answers the requests that reached it, which is the page alone. The script's answer
  // therefore has to come from the adapter.
  for (const std::int32_t served : exchange.origin_.EndedStreams()) {
    exchange.origin_.Respond(served, {{":status", "200"}, {"content-type", "text/html"}}, false);
    exchange.origin_.Data(served, "<p>page</p>", true);
  }
  exchange.Pump();

  test::H2Stream& blockedAtApp = exchange.app_.Streams()[script];
  EXPECT_TRUE(blockedAtApp.Ended);
  EXPECT_EQ(test::H2Field(blockedAtApp.Head, ":status"), "403");
  EXPECT_EQ(test::H2Field(blockedAtApp.Head, "content-type"), "text/plain");
  EXPECT_EQ(blockedAtApp.Body, "Blocked by test");
  test::H2Stream& pageAtApp = exchange.app_.Streams()[page];
  EXPECT_EQ(test::H2Field(pageAtApp.Head, ":status"), "200");
  EXPECT_EQ(pageAtApp.Body, "<p>page</p>");
  // Still one after the second Pump: the blocked request did not reach the site late either.
  EXPECT_EQ(exchange.origin_.EndedStreams().size(), 1u);
  EXPECT_EQ(blocked, std::vector<std::string>{
                         "URL blocked: https://example.org/ads/banner.js - Blocked by test"});
  EXPECT_EQ(adapter.TransactionCount(), 0);
  // The handler writes to `blocked`, which is destroyed before the adapter, and the adapter's
  // destructor logs.
  adapter.SetOnLog({});
}

}  // namespace
}  // namespace veq
