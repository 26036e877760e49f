// HTTP/2 objects on byte arrays: an nghttp2 client as the application and an nghttp2 server as
// the site on either side of the session, the program's verdicts in between.

#include "kit/protocol/http2_session.h"

#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kit/abi/veqkit.h"
#include "kit/objects/pf_object.h"
#include "kit/protocol/decoder_slots.h"
#include "kit/protocol/protocol_kit.h"
#include "tests/support/compress.h"
#include "tests/support/h2_peer.h"
#include "tests/support/h2_relay.h"

namespace veq::test {
namespace {

const std::string kA = "aaaa";
const std::string kB(8192, 'b');  // a later part comes once 8 KiB more arrived
const std::string kC = "cccc";
constexpr const char* kEditMark = "!";

// Letters for the pieces: a, b, c and the program's edit "!".
std::string Letters(const std::string& letters) {
  std::string out;
  for (const char letter : letters) {
    if (letter == 'a') out += kA;
    if (letter == 'b') out += kB;
    if (letter == 'c') out += kC;
    if (letter == '!') out += kEditMark;
  }
  return out;
}

// A body shown with its pieces as letters, so that a failure reads.
std::string Shown(std::string body) {
  std::string out;
  while (!body.empty()) {
    bool matched = false;
    for (const auto& [letter, piece] : {std::pair{'a', kA}, std::pair{'b', kB}, std::pair{'c', kC},
                                        std::pair{'!', std::string("!")}}) {
      if (body.rfind(piece, 0) == 0) {
        out += letter;
        body.erase(0, piece.size());
        matched = true;
        break;
      }
    }
    if (!matched) return out + "?" + body.substr(0, 40);
  }
  return out;
}

const H2Fields kGet = {
    {":method", "GET"}, {":scheme", "https"}, {":authority", "a.test"}, {":path", "/r"}};
const H2Fields kPost = {
    {":method", "POST"}, {":scheme", "https"}, {":authority", "a.test"}, {":path", "/p"}};
const H2Fields kOk = {{":status", "200"}, {"content-type", "text/plain"}};

struct Raised {
  int Type = 0;
  bool Whole = false;
  std::string Status;
  std::string Headers;
  std::string Body;
};

// The session between an application and a site, with the program answering its objects.
class H2Connection : public H2Relay {
 public:
  explicit H2Connection(bool slowApplication = false, std::uint32_t eagerStreams = 100)
      : H2Relay(slowApplication, eagerStreams) {}

  // The objects raised, as "p:ab" (a part with body ab) or "w:abc" (whole).
  std::string RaisedOf(int type) const {
    std::string out;
    for (const Raised& object : raised_) {
      if (object.Type != type) continue;
      out +=
          std::string(out.empty() ? "" : " ") + (object.Whole ? "w:" : "p:") + Shown(object.Body);
    }
    return out;
  }

  kit::TPFObject* BlockResponse(kit::TPFObject& object) {
    auto* block = new kit::TPFObject(PF_OBJECT_HTTP2_RESPONSE, PF_HTTP_STREAM_COUNT);
    block->Stream(PF_HTTP_STREAM_STATUS)->Assign(object.StreamText(PF_HTTP_STREAM_STATUS));
    block->Stream(PF_HTTP_STREAM_HEADERS)->Assign(":status: 403\r\ncontent-type: text/plain\r\n");
    block->Stream(PF_HTTP_STREAM_BODY)->Assign("blocked");
    return block;
  }

  void PostAndRelease(kit::TPFObject* object) {
    session_.Post(*object);
    object->Release();
  }

  static void AppendEdit(kit::TPFObject& object) {
    kit::TPFStream* body = object.Stream(PF_HTTP_STREAM_BODY);
    body->Seek(0, 2);
    body->Write(kEditMark, 1);
  }

  // The program, after the core's adapter: 4 posts a block response, 5 appends the edit and posts
  // the object, 7 appends it to each piece and posts the first; the whole object that ends a
  // stream gets the edit and is left for the session; any other whole object is posted unchanged.
  int RaisePart(kit::TPFObject& object) override {
    Record(object, false);
    std::vector<int>& verdicts = verdicts_[object.Type()];
    const int verdict = verdicts.empty() ? PF_PART_FILTER : verdicts.front();
    if (verdicts.size() > 1) verdicts.erase(verdicts.begin());
    const std::string id = std::to_string(object.Type()) + object.StreamText(PF_HTTP_STREAM_STATUS);
    if (choose_) return choose_(object);
    if (verdict == PF_PART_BLOCK) PostAndRelease(BlockResponse(object));
    if (verdict == PF_PART_SEND_AND_BYPASS || verdict == PF_PART_SEND_AND_CONTINUE) {
      AppendEdit(object);
      if (!streaming_[id]) PostAndRelease(object.Clone());
      streaming_[id] = verdict == PF_PART_SEND_AND_CONTINUE;
    }
    return verdict;
  }

  bool RaiseWhole(kit::TPFObject& object) override {
    Record(object, true);
    const std::string id = std::to_string(object.Type()) + object.StreamText(PF_HTTP_STREAM_STATUS);
    if (whole_) {
      whole_(object);
    } else if (streaming_[id]) {
      AppendEdit(object);
    } else if (!verdicts_[object.Type()].empty() &&
               verdicts_[object.Type()].front() == PF_PART_BLOCK) {
      PostAndRelease(BlockResponse(object));
    } else {
      session_.Post(object);
    }
    return true;
  }

  void Record(kit::TPFObject& object, bool whole) {
    raised_.push_back({object.Type(), whole, object.StreamText(PF_HTTP_STREAM_STATUS),
                       object.StreamText(PF_HTTP_STREAM_HEADERS),
                       object.StreamText(PF_HTTP_STREAM_BODY)});
  }

  std::vector<Raised> raised_;
  std::map<int, std::vector<int>> verdicts_;
  std::map<std::string, bool> streaming_;
  std::function<int(kit::TPFObject&)> choose_;
  std::function<void(kit::TPFObject&)> whole_;
};

// A request from the application and the site's response, each in pieces: head, a, b, c.
void Exchange(H2Connection& c) {
  const std::int32_t id = c.app_.Request(kPost, false);
  c.Pump();
  const std::string pieces[] = {kA, kB, kC};
  for (const std::string& piece : pieces) {
    c.app_.Data(id, piece, &piece == &pieces[2]);
    c.Pump();
  }
  for (const std::int32_t served : c.origin_.EndedStreams()) {
    c.origin_.Respond(served, kOk, false);
    c.Pump();
    for (const std::string& piece : pieces) {
      c.origin_.Data(served, piece, &piece == &pieces[2]);
      c.Pump();
    }
  }
}

TEST(Http2SessionTest, EachVerdictSendsTheRightBytesBothWays) {
  struct Case {
    const char* name;
    bool request;
    int verdict;
    const char* raised;
    const char* delivered;  // the message's body where it goes
    bool blocked;           // the application gets the block response instead
  };
  const Case cases[] = {
      {"request filtered", true, 1, "p: w:abc", "abc", false},
      {"request more data", true, 0, "p: p:ab w:abc", "abc", false},
      {"request bypassed", true, 3, "p:", "abc", false},
      {"request blocked", true, 4, "p:", "", true},
      {"request edited", true, 5, "p:", "!abc", false},
      {"request streamed", true, 7, "p: p:a p:b p:c w:", "!a!b!c!!", false},
      {"response filtered", false, 1, "p: w:abc", "abc", false},
      {"response more data", false, 0, "p: p:ab w:abc", "abc", false},
      {"response bypassed", false, 3, "p:", "abc", false},
      {"response blocked", false, 4, "p:", "", true},
      {"response edited", false, 5, "p:", "!abc", false},
      {"response streamed", false, 7, "p: p:a p:b p:c w:", "!a!b!c!!", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    H2Connection c;
    const int type = row.request ? PF_OBJECT_HTTP2_REQUEST : PF_OBJECT_HTTP2_RESPONSE;
    c.verdicts_[type] = {row.verdict};
    Exchange(c);
    EXPECT_EQ(c.RaisedOf(type), row.raised);
    H2Stream& atApp = c.app_.Streams()[1];
    EXPECT_TRUE(atApp.Ended);
    if (row.blocked) {
      EXPECT_EQ(H2Field(atApp.Head, ":status"), "403");
      EXPECT_EQ(atApp.Body, "blocked");
      if (row.request) {
        EXPECT_TRUE(c.origin_.Streams().empty());
      } else {
        EXPECT_TRUE(c.origin_.Streams()[1].Reset);
        EXPECT_EQ(c.origin_.Streams()[1].ResetCode, std::uint32_t{NGHTTP2_CANCEL});
      }
      continue;
    }
    EXPECT_EQ(H2Field(atApp.Head, ":status"), "200");
    const std::string expected = Letters(row.delivered);
    if (row.request) {
      EXPECT_EQ(Shown(c.origin_.Streams()[1].Body), Shown(expected));
      EXPECT_EQ(Shown(atApp.Body), "abc");
    } else {
      EXPECT_EQ(Shown(c.origin_.Streams()[1].Body), "abc");
      EXPECT_EQ(Shown(atApp.Body), Shown(expected));
    }
    EXPECT_FALSE(c.closed_);
  }
}

TEST(Http2SessionTest, CodedPagesTrailersAndLengthsLeaveAsTheVerdictMakesThem) {
  const std::string page = "<p>" + std::string(20000, 'x') + "</p>";
  const auto bytes = [](const std::vector<std::uint8_t>& coded) {
    return std::string(coded.begin(), coded.end());
  };
  struct Case {
    const char* name;
    const char* contentType;
    const char* coding;  // "" for none
    std::string sent;    // the body as the site sends it
    int verdict;
    std::string delivered;  // what the application reads, the edits taken out
    bool decoded;           // the fields say the body is no longer coded
    bool lengthKept;
  };
  const std::string gzipped = bytes(Compress(page, TCoding::Gzip));
  const std::string brotli = bytes(Compress(page, TCoding::Brotli));
  const std::string twice = bytes(Compress(gzipped, TCoding::Gzip));
  const std::string zstd = bytes(Compress(page, TCoding::Zstd));
  const Case cases[] = {
      {"a gzip'd page buffered whole", "text/html", "gzip", gzipped, 1, page, true, false},
      {"an x-gzip page buffered whole", "text/html", "X-Gzip", gzipped, 1, page, true, false},
      {"a page gzip'd twice streamed", "text/html", "gzip, gzip", twice, 7, page, true, false},
      {"a zstd page edited", "text/html", "zstd", zstd, 5, page, true, false},
      {"a page of an unknown coding stays coded", "text/html", "gzip, compress", gzipped, 3,
       gzipped, false, true},
      {"a gzip'd page passed", "text/html", "gzip", gzipped, 3, page, true, false},
      {"a br page edited", "text/html; charset=utf-8", "br", brotli, 5, page, true, false},
      {"a br page streamed", "text/html", "br", brotli, 7, page, true, false},
      {"gzip'd JSON stays coded", "application/json", "gzip", gzipped, 3, gzipped, false, true},
      {"a plain page passed keeps its length", "text/html", "", page, 3, page, false, true},
      {"a plain page edited loses its length", "text/html", "", page, 5, page, false, false},
      {"a plain page streamed loses its length", "text/html", "", page, 7, page, false, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    H2Connection c;
    c.verdicts_[PF_OBJECT_HTTP2_RESPONSE] = {row.verdict};
    const std::int32_t id = c.app_.Request(kGet, true);
    c.Pump();
    H2Fields head = {{":status", "200"}, {"content-type", row.contentType}};
    if (*row.coding != 0) head.emplace_back("content-encoding", row.coding);
    head.emplace_back("content-length", std::to_string(row.sent.size()));
    c.origin_.Respond(1, head, false);
    c.origin_.Trailers(1, {{"x-checksum", "1234"}});
    c.origin_.Data(1, row.sent.substr(0, row.sent.size() / 2), false);
    c.Pump();
    c.origin_.Data(1, row.sent.substr(row.sent.size() / 2), true);
    c.Pump();

    H2Stream& atApp = c.app_.Streams()[id];
    ASSERT_TRUE(atApp.Ended);
    std::string body = atApp.Body;
    if (row.verdict == PF_PART_SEND_AND_BYPASS || row.verdict == PF_PART_SEND_AND_CONTINUE) {
      body.erase(std::remove(body.begin(), body.end(), *kEditMark), body.end());
    }
    EXPECT_EQ(body.size(), row.delivered.size());
    EXPECT_TRUE(body == row.delivered);
    EXPECT_EQ(H2Field(atApp.Head, "content-encoding"), row.decoded ? "" : row.coding);
    EXPECT_EQ(H2Field(atApp.Head, "content-length").empty(), !row.lengthKept);
    // Trailers pass as they came, and raise nothing.
    EXPECT_EQ(atApp.Trailers, (H2Fields{{"x-checksum", "1234"}}));
    for (const Raised& object : c.raised_) {
      EXPECT_EQ(object.Headers.find("x-checksum"), std::string::npos);
      // The program reads the page decoded, piece by piece.
      if (row.decoded && object.Type == PF_OBJECT_HTTP2_RESPONSE) {
        EXPECT_NE(page.find(object.Body), std::string::npos);
        if (object.Whole && row.verdict == PF_PART_FILTER) {
          EXPECT_TRUE(object.Body == page);
        }
      }
    }
  }
}

H2Fields Get(const std::string& path) {
  H2Fields head = kGet;
  head[3].second = path;
  return head;
}

// The site answers each ended request with its path.
void ServeAll(H2Connection& c) {
  for (const std::int32_t id : c.origin_.EndedStreams()) {
    H2Stream& stream = c.origin_.Streams()[id];
    if (stream.Out.empty() && !stream.OutEnded) {
      c.origin_.Respond(id, kOk, false);
      c.origin_.Data(id, "page " + H2Field(stream.Head, ":path"), true);
    }
  }
  c.Pump();
}

TEST(Http2SessionTest, TwoStreamsInParallelHaveTheirOwnObjects) {
  H2Connection c;
  const std::int32_t first = c.app_.Request(Get("/a"), true);
  const std::int32_t second = c.app_.Request(Get("/b"), true);
  c.Pump();
  ServeAll(c);
  EXPECT_EQ(c.app_.Streams()[first].Body, "page /a");
  EXPECT_EQ(c.app_.Streams()[second].Body, "page /b");
  std::vector<std::string> requests, responses;
  for (const Raised& object : c.raised_) {
    (object.Type == PF_OBJECT_HTTP2_REQUEST ? requests : responses)
        .push_back(object.Status + object.Headers.substr(0, object.Headers.find("\r\n")));
    if (object.Type == PF_OBJECT_HTTP2_RESPONSE && object.Whole) {
      EXPECT_NE(object.Headers.find("x-exhdr-method: GET\r\n"), std::string::npos);
      EXPECT_NE(object.Headers.find("x-exhdr-authority: a.test\r\n"), std::string::npos);
    }
  }
  // A request that ends with its head is raised whole only.
  EXPECT_EQ(requests, (std::vector<std::string>{"x-exhdr-streamid: 1\r\n:method: GET",
                                                "x-exhdr-streamid: 3\r\n:method: GET"}));
  ASSERT_FALSE(responses.empty());
  EXPECT_EQ(responses.front().substr(0, 22), "x-exhdr-streamid: 1\r\n:");
  EXPECT_EQ(c.raised_[0].Headers,
            ":method: GET\r\n:scheme: https\r\n:authority: a.test\r\n:path: /a\r\n");
}

// One decoder for the connection's user: a second coded page's stream waits, unsent, until the
// first stream's decoder is done with, then goes on whole; the first never waited for it.
TEST(Http2SessionTest, AStreamPastItsUsersDecodersWaitsUntilAnotherStreamsDecoderIsDone) {
  struct TOneDecoder : H2Connection {
    std::unique_ptr<kit::TDecoderSlots::TTicket> DecoderTicket() override {
      return slots_->Ticket(7, [this] { ++wakes_; });
    }
    std::shared_ptr<kit::TDecoderSlots> slots_ = std::make_shared<kit::TDecoderSlots>(1);
    int wakes_ = 0;
  };
  TOneDecoder c;
  c.verdicts_[PF_OBJECT_HTTP2_RESPONSE] = {PF_PART_BYPASS};
  // Coded, it passes the site's window for the whole connection (64 KiB) many times.
  std::string page(600000, 'a');
  std::uint32_t state = 1;
  for (char& c : page) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>('a' + (state >> 16) % 26);
  }
  const std::vector<std::uint8_t> bytes = Compress(page, TCoding::Gzip);
  const std::string coded(bytes.begin(), bytes.end());
  const H2Fields head = {
      {":status", "200"}, {"content-type", "text/html"}, {"content-encoding", "gzip"}};
  const std::int32_t first = c.app_.Request(Get("/a"), true);
  const std::int32_t second = c.app_.Request(Get("/b"), true);
  c.Pump();
  c.origin_.Respond(1, head, false);
  c.origin_.Data(1, coded.substr(0, coded.size() / 2), false);
  c.Pump();
  c.origin_.Respond(3, head, false);
  c.origin_.Data(3, coded, true);
  c.Pump();
  EXPECT_FALSE(c.app_.Streams()[first].Head.empty());
  EXPECT_TRUE(c.app_.Streams()[second].Head.empty());
  EXPECT_EQ(c.slots_->Waiting(7), 1u);
  // The waiting stream's window stays shut: the site keeps most of its page.
  EXPECT_GT(c.origin_.Streams()[3].Out.size(), coded.size() / 2);

  c.origin_.Data(1, coded.substr(coded.size() / 2), true);
  c.Pump();
  EXPECT_TRUE(c.app_.Streams()[first].Ended);
  EXPECT_TRUE(c.app_.Streams()[first].Body == page);
  EXPECT_EQ(c.wakes_, 1);
  // The wake finds it under way already (the same connection's step went on to it) or starts it.
  c.session_.OnClientReady();
  c.Pump();
  EXPECT_TRUE(c.app_.Streams()[second].Ended);
  EXPECT_TRUE(c.app_.Streams()[second].Body == page);
  EXPECT_EQ(H2Field(c.app_.Streams()[second].Head, "content-encoding"), "");
  EXPECT_EQ(c.slots_->Open(7), 0u);
}

TEST(Http2SessionTest, ABlockOnStreamThreeLeavesStreamOneToComplete) {
  H2Connection c;
  c.choose_ = [&](kit::TPFObject& object) {
    if (object.Type() == PF_OBJECT_HTTP2_REQUEST &&
        object.StreamText(PF_HTTP_STREAM_HEADERS).find(":path: /b") != std::string::npos) {
      c.PostAndRelease(c.BlockResponse(object));
      return int{PF_PART_BLOCK};
    }
    return int{PF_PART_BYPASS};
  };
  const std::int32_t first = c.app_.Request(Get("/a"), false);
  const std::int32_t second = c.app_.Request(Get("/b"), false);
  c.Pump();
  c.app_.Data(first, "x", true);
  c.app_.Data(second, "rest of a request never sent", true);
  c.Pump();
  ServeAll(c);
  EXPECT_EQ(c.app_.Streams()[first].Body, "page /a");
  EXPECT_EQ(H2Field(c.app_.Streams()[second].Head, ":status"), "403");
  EXPECT_EQ(c.app_.Streams()[second].Body, "blocked");
  EXPECT_EQ(c.origin_.Streams().size(), 1u);
  EXPECT_EQ(H2Field(c.origin_.Streams()[1].Head, ":path"), "/a");
  EXPECT_TRUE(c.app_.Alive());
}

// A frame of the site's that no exchange expects ends the connection: never relayed, and the
// application's next request, to a blocked path, never reaches that site.
TEST(Http2SessionTest, AFrameOfTheSitesNoExchangeExpectsEndsTheConnection) {
  struct Case {
    const char* name;
    std::string frame;
  };
  const Case cases[] = {
      // ":status: 200" (HPACK index 8) on stream 3, which the kit never opened.
      {"an answer on a stream never opened", std::string("\0\0\1\1\5\0\0\0\3\x88", 10)},
      {"an answer on an even stream", std::string("\0\0\1\1\5\0\0\0\4\x88", 10)},
      {"a push promise", std::string("\0\0\5\5\4\0\0\0\1\0\0\0\2\x82", 14)},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    H2Connection c;
    c.choose_ = [&](kit::TPFObject& object) {
      if (object.StreamText(PF_HTTP_STREAM_HEADERS).find(":path: /ads/") == std::string::npos) {
        return int{PF_PART_BYPASS};
      }
      c.PostAndRelease(c.BlockResponse(object));
      return int{PF_PART_BLOCK};
    };
    const std::int32_t first = c.app_.Request(Get("/a"), true);
    c.Pump();
    ServeAll(c);
    ASSERT_EQ(c.app_.Streams()[first].Body, "page /a");
    c.session_.OnServerBytes(row.frame);
    c.Pump();
    c.app_.Request(Get("/ads/x.js"), true);
    c.Pump();
    EXPECT_TRUE(c.closed_);
    EXPECT_TRUE(c.app_.GoAwayReceived());
    EXPECT_EQ(c.origin_.Streams().size(), 1u);
  }
}

TEST(Http2SessionTest, PostedFieldsLeaveLowerCasedWithoutConnectionSpecificOnes) {
  H2Connection c;
  c.whole_ = [&](kit::TPFObject& object) {
    if (object.Type() != PF_OBJECT_HTTP2_REQUEST) return c.session_.Post(object), void();
    kit::TPFObject* edited = object.Clone();
    edited->Stream(PF_HTTP_STREAM_HEADERS)
        ->Assign(
            ":method: POST\r\n:scheme: https\r\n:authority: a.test\r\n:path: /p\r\n"
            "Content-Type: text/plain\r\nConnection: close\r\nKeep-Alive: 5\r\n"
            "Proxy-Connection: x\r\nTransfer-Encoding: chunked\r\nUpgrade: h2c\r\n"
            "X-EXHDR-Request: x\r\nX-Custom: Yes\r\nContent-Length: 99\r\n");
    edited->Stream(PF_HTTP_STREAM_BODY)->Assign("hello");
    c.PostAndRelease(edited);
  };
  c.app_.Request(kGet, true);
  c.Pump();
  const H2Fields expected = {
      {":method", "POST"},    {":scheme", "https"},           {":authority", "a.test"},
      {":path", "/p"},        {"content-type", "text/plain"}, {"x-custom", "Yes"},
      {"content-length", "5"}};
  EXPECT_EQ(c.origin_.Streams()[1].Head, expected);
  EXPECT_EQ(c.origin_.Streams()[1].Body, "hello");
}

TEST(Http2SessionTest, AnApplicationResetCancelsTheSiteStream) {
  H2Connection c;
  c.verdicts_[PF_OBJECT_HTTP2_RESPONSE] = {PF_PART_BYPASS};
  const std::int32_t id = c.app_.Request(kGet, true);
  c.Pump();
  c.origin_.Respond(1, kOk, false);
  c.origin_.Data(1, kA, false);
  c.Pump();
  c.app_.Reset(id, NGHTTP2_CANCEL);
  c.Pump();
  EXPECT_TRUE(c.origin_.Streams()[1].Reset);
  EXPECT_EQ(c.origin_.Streams()[1].ResetCode, std::uint32_t{NGHTTP2_CANCEL});
  // The connection goes on.
  const std::int32_t next = c.app_.Request(Get("/n"), true);
  c.Pump();
  ServeAll(c);
  EXPECT_EQ(c.app_.Streams()[next].Body, "page /n");
}

TEST(Http2SessionTest, ASiteGoAwayEndsThePendingStreams) {
  H2Connection c;
  const std::int32_t first = c.app_.Request(Get("/a"), true);
  const std::int32_t second = c.app_.Request(Get("/b"), true);
  c.Pump();
  c.origin_.GoAway(NGHTTP2_NO_ERROR, 1);
  c.Pump();
  ServeAll(c);
  EXPECT_EQ(c.app_.Streams()[first].Body, "page /a");
  EXPECT_TRUE(c.app_.Streams()[second].Reset);
  EXPECT_TRUE(c.app_.GoAwayReceived());
  // The application's side ends once its last stream did; the connection closes with the
  // application's own end.
  EXPECT_TRUE(c.endedToClient_);
  EXPECT_FALSE(c.closed_);
}

// A site that drains gracefully: the answer under way when its GOAWAY comes is completed, also
// when the site closes right after it, while the program still keeps the whole answer; only the
// stream past the GOAWAY's last one is refused, for the application to ask again.
TEST(Http2SessionTest, AGoAwayMidAnswerCompletesTheAnswer) {
  for (const bool programKeeps : {false, true}) {
    SCOPED_TRACE(programKeeps ? "the program keeps the whole answer" : "the answer passes");
    H2Connection c;
    kit::TPFObject* kept = nullptr;
    if (programKeeps) {
      c.whole_ = [&](kit::TPFObject& object) {
        if (object.Type() == PF_OBJECT_HTTP2_RESPONSE) {
          kept = object.Clone();
        } else {
          c.session_.Post(object);
        }
      };
    } else {
      c.verdicts_[PF_OBJECT_HTTP2_RESPONSE] = {PF_PART_BYPASS};
    }
    const std::int32_t first = c.app_.Request(Get("/a"), true);
    const std::int32_t second = c.app_.Request(Get("/b"), true);
    c.Pump();
    c.origin_.Respond(1, kOk, false);
    c.origin_.Data(1, kA, false);
    c.Pump();
    c.origin_.GoAway(NGHTTP2_NO_ERROR, 1);
    c.Pump();
    c.origin_.Data(1, kB, false);
    c.origin_.Data(1, kC, true);
    c.Pump();
    const int serverWrites = c.serverWrites_;
    c.session_.OnServerEnd();
    c.Pump();
    if (kept != nullptr) {
      c.PostAndRelease(kept);
      c.Pump();
    }
    // Nothing goes to a site that closed (the write would fail the whole connection).
    EXPECT_EQ(c.serverWrites_, serverWrites);
    const H2Stream& answered = c.app_.Streams()[first];
    EXPECT_EQ(Shown(answered.Body), "abc");
    EXPECT_TRUE(answered.Ended);
    EXPECT_FALSE(answered.Reset);
    const H2Stream& refused = c.app_.Streams()[second];
    EXPECT_TRUE(refused.Reset);
    EXPECT_EQ(refused.ResetCode, std::uint32_t{NGHTTP2_REFUSED_STREAM});
    EXPECT_TRUE(c.app_.GoAwayReceived());
    EXPECT_TRUE(c.endedToClient_);
  }
}

TEST(Http2SessionTest, AHeadOverTheLimitResetsOnlyItsStream) {
  H2Connection c;
  H2Fields big = Get("/big");
  for (int i = 0; i < 70; ++i)
    big.emplace_back("x-big-" + std::to_string(i), std::string(1000, 'a'));
  const std::int32_t over = c.app_.Request(big, true);
  const std::int32_t fine = c.app_.Request(Get("/fine"), true);
  c.Pump();
  ServeAll(c);
  EXPECT_TRUE(c.app_.Streams()[over].Reset);
  EXPECT_EQ(c.app_.Streams()[fine].Body, "page /fine");
  EXPECT_EQ(c.origin_.Streams().size(), 1u);
}

// Frames written one by one would each wait for the peer's acknowledgement of the last.
TEST(Http2SessionTest, EachCallWritesOnceASide) {
  H2Connection c;
  c.Pump();
  c.app_.Request(Get("/a"), true);
  c.app_.Request(Get("/b"), true);
  const std::string requests = c.app_.Output();
  c.serverWrites_ = c.clientWrites_ = 0;
  c.session_.OnClientBytes(requests);
  EXPECT_EQ(c.serverWrites_, 1);
  EXPECT_LE(c.clientWrites_, 1);
  c.Pump();
  for (const std::int32_t id : c.origin_.EndedStreams()) {
    c.origin_.Respond(id, kOk, false);
    c.origin_.Data(id, "page", true);
  }
  const std::string responses = c.origin_.Output();
  c.serverWrites_ = c.clientWrites_ = 0;
  c.session_.OnServerBytes(responses);
  EXPECT_EQ(c.clientWrites_, 1);
  EXPECT_LE(c.serverWrites_, 1);
}

TEST(Http2SessionTest, TwoHundredRequestsAreAllServedAHundredAtATime) {
  H2Connection c;
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 200; ++i) ids.push_back(c.app_.Request(Get("/" + std::to_string(i)), true));
  c.Pump();
  EXPECT_EQ(c.origin_.Streams().size(), 100u);
  // The application sends the rest as the first ones end.
  ServeAll(c);
  ServeAll(c);
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.app_.Streams()[ids[i]].Body, "page /" + std::to_string(i));
  }
}

// An application that opens 150 streams before it hears the settings gets 100 of them served and
// the rest refused, so that it may send them again.
TEST(Http2SessionTest, TheApplicationMayHaveAHundredStreamsOpen) {
  H2Connection c(false, 1000);
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 150; ++i) ids.push_back(c.app_.Request(Get("/" + std::to_string(i)), true));
  c.Pump();
  EXPECT_EQ(c.app_.RemoteSetting(NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS), 100u);
  EXPECT_EQ(c.app_.RemoteSetting(NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE), 65536u);
  EXPECT_EQ(c.origin_.Streams().size(), 100u);
  ServeAll(c);
  int served = 0;
  int refused = 0;
  for (const std::int32_t id : ids) {
    const H2Stream& stream = c.app_.Streams()[id];
    if (stream.Reset) {
      EXPECT_EQ(stream.ResetCode, std::uint32_t{NGHTTP2_REFUSED_STREAM});
      ++refused;
    } else if (stream.Ended) {
      EXPECT_EQ(stream.Body, "page " + H2Field(c.origin_.Streams()[id].Head, ":path"));
      ++served;
    }
  }
  EXPECT_EQ(served, 100);
  EXPECT_EQ(refused, 50);
}

// A few bytes of HPACK that stand for megabytes of trailers reset their stream, from either side;
// small trailers pass.
TEST(Http2SessionTest, TrailersCountAsDecodedAgainstTheHeadLimit) {
  // The encoder indexes the field once and then refers to it: about 2 KiB on the wire, 2 MiB
  // decoded.
  const H2Fields huge(2000, {"x-trailer", std::string(1000, 't')});
  const H2Fields small = {{"x-checksum", "abc"}};
  for (const bool fromSite : {false, true}) {
    SCOPED_TRACE(fromSite ? "from the site" : "from the application");
    H2Connection c;
    c.verdicts_[PF_OBJECT_HTTP2_REQUEST] = {PF_PART_BYPASS};
    c.verdicts_[PF_OBJECT_HTTP2_RESPONSE] = {PF_PART_BYPASS};
    std::vector<std::int32_t> ids;
    for (const H2Fields* trailers : {&huge, &small}) {
      const std::int32_t id = c.app_.Request(kPost, false);
      if (!fromSite) c.app_.Trailers(id, *trailers);
      c.app_.Data(id, "body", true);
      ids.push_back(id);
    }
    c.Pump();
    for (const std::int32_t served : c.origin_.EndedStreams()) {
      c.origin_.Respond(served, kOk, false);
      if (fromSite) c.origin_.Trailers(served, served == 1 ? huge : small);
      c.origin_.Data(served, "page", true);
    }
    c.Pump();
    EXPECT_TRUE(c.app_.Streams()[ids[0]].Reset);
    EXPECT_FALSE(c.app_.Streams()[ids[1]].Reset);
    EXPECT_EQ(c.app_.Streams()[ids[1]].Body, "page");
    const H2Fields& passed = fromSite
                                 ? c.app_.Streams()[ids[1]].Trailers
                                 : c.origin_.Streams()[c.origin_.EndedStreams().back()].Trailers;
    EXPECT_EQ(passed, small);
  }
}

TEST(Http2SessionTest, ExtendedConnectFromTheApplicationIsRefused) {
  H2Connection c;
  const std::int32_t id = c.app_.Request({{":method", "CONNECT"},
                                          {":protocol", "websocket"},
                                          {":scheme", "https"},
                                          {":authority", "a.test"},
                                          {":path", "/chat"}},
                                         false);
  c.Pump();
  EXPECT_TRUE(c.app_.Streams()[id].Reset);
  EXPECT_TRUE(c.origin_.Streams().empty());
}

TEST(Http2SessionTest, MalformedFramesGetAGoAwayAndNoCrash) {
  struct Case {
    const char* name;
    std::string frame;
  };
  const Case cases[] = {
      {"data on stream 0", std::string("\0\0\1\0\0\0\0\0\0x", 10)},
      {"push promise from a client", std::string("\0\0\4\5\4\0\0\0\1\0\0\0\2", 13)},
      {"headers on stream 2", std::string("\0\0\1\1\5\0\0\0\2\x82", 10)},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    H2Connection c;
    c.Pump();
    c.session_.OnClientBytes(row.frame);
    c.Pump();
    EXPECT_TRUE(c.app_.GoAwayReceived());
    EXPECT_EQ(c.app_.GoAwayCode(), std::uint32_t{NGHTTP2_PROTOCOL_ERROR});
    EXPECT_TRUE(c.closed_);
  }
}

TEST(Http2SessionTest, ASlowReaderThrottlesTheSite) {
  H2Connection c(true);
  c.verdicts_[PF_OBJECT_HTTP2_RESPONSE] = {PF_PART_BYPASS};
  const std::int32_t id = c.app_.Request(kGet, true);
  c.Pump();
  const std::size_t total = 20 * 1024 * 1024;
  c.origin_.Respond(1, kOk, false);
  c.origin_.Data(1, std::string(total, 'x'), true);
  std::size_t most = 0;
  std::size_t received = 0;
  // Each round the application takes what arrived, then lets the same back into its window.
  for (int round = 0; round < 100000 && !c.app_.Streams()[id].Ended; ++round) {
    c.Pump();
    most = std::max(most, c.session_.Buffered());
    H2Stream& stream = c.app_.Streams()[id];
    received += stream.Body.size();
    c.app_.Consume(id, stream.Body.size());
    stream.Body.clear();
  }
  EXPECT_TRUE(c.app_.Streams()[id].Ended);
  EXPECT_EQ(received, total);
  // Far below the point where the connection would be paused.
  EXPECT_LT(most, kit::kHighWaterMark / 16);
}

// A few coded bytes that stand for a large page: decoded for the program only as fast as the
// application's window takes the page.
TEST(Http2SessionTest, ADecodedPageGoesOutAsTheApplicationTakesIt) {
  for (const int verdict : {PF_PART_BYPASS, PF_PART_SEND_AND_CONTINUE}) {
    SCOPED_TRACE(verdict);
    H2Connection c(true);
    c.verdicts_[PF_OBJECT_HTTP2_RESPONSE] = {verdict};
    const std::int32_t id = c.app_.Request(kGet, true);
    c.Pump();
    const std::size_t total = 64 << 20;
    c.origin_.Respond(
        1, {{":status", "200"}, {"content-type", "text/html"}, {"content-encoding", "br"}}, false);
    c.origin_.Data(1, ZeroBomb(total, TCoding::Brotli), true);
    std::size_t most = 0;
    std::size_t received = 0;
    for (int round = 0; round < 100000 && !c.app_.Streams()[id].Ended; ++round) {
      c.Pump();
      most = std::max(most, c.session_.Buffered());
      H2Stream& stream = c.app_.Streams()[id];
      c.app_.Consume(id, stream.Body.size());
      std::erase(stream.Body, kEditMark[0]);
      received += stream.Body.size();
      EXPECT_EQ(stream.Body.find_first_not_of('\0'), std::string::npos);
      stream.Body.clear();
    }
    EXPECT_TRUE(c.app_.Streams()[id].Ended);
    EXPECT_FALSE(c.app_.Streams()[id].Reset);
    EXPECT_EQ(received, total);
    EXPECT_LT(most, std::size_t{1} << 20);
  }
}

// The program streams an HTML answer (verdict 7) and keeps each piece, as a page edit does with
// markup that has not ended: nothing goes out, yet the site may send on.
TEST(Http2SessionTest, AStreamedAnswerTheProgramKeepsStillGetsItsWindowBack) {
  H2Connection c;
  std::size_t kept = 0;
  c.choose_ = [&kept](kit::TPFObject& object) {
    kept += object.Stream(PF_HTTP_STREAM_BODY)->Size();
    object.Stream(PF_HTTP_STREAM_BODY)->Reset();
    return PF_PART_SEND_AND_CONTINUE;
  };
  c.app_.Request(kGet, true);
  c.Pump();
  const std::size_t total = 1 << 20;
  c.origin_.Respond(1, {{":status", "200"}, {"content-type", "text/html"}}, false);
  c.origin_.Data(1, std::string(total, 'x'), false);
  c.Pump();
  EXPECT_EQ(kept, total);
  EXPECT_TRUE(c.origin_.Streams()[1].Out.empty());
}

// While the program holds one answer back, its stream's window stays shut; the connection's
// does not, so another answer on the same connection comes whole. Let go, the held one ends too.
TEST(Http2SessionTest, AHeldAnswerWaitsAloneAndGoesOnOnceLetGo) {
  H2Connection c;
  c.choose_ = [](kit::TPFObject&) { return PF_PART_SEND_AND_CONTINUE; };
  const std::int32_t held = c.app_.Request(kGet, true);
  const std::int32_t other = c.app_.Request(kGet, true);
  c.Pump();
  const std::vector<std::int32_t> served = c.origin_.EndedStreams();
  ASSERT_EQ(served.size(), 2u);
  const H2Fields page = {{":status", "200"}, {"content-type", "text/html"}};
  for (const std::int32_t id : served) c.origin_.Respond(id, page, false);
  c.Pump();
  ASSERT_TRUE(c.session_.HoldResponse(held, true));
  EXPECT_FALSE(c.session_.HoldResponse(99, true));
  // Each more than both the stream's and the connection's first window.
  const std::size_t total = 1 << 20;
  for (const std::int32_t id : served) c.origin_.Data(id, std::string(total, 'x'), true);
  c.Pump();

  H2Stream& siteStream = c.origin_.Streams()[served[0]];
  EXPECT_EQ(siteStream.WindowUpdates, 0);
  EXPECT_EQ(c.origin_.SendWindow(served[0]), 0);
  EXPECT_FALSE(siteStream.Out.empty());
  EXPECT_LT(c.app_.Streams()[held].Body.size(), total);
  EXPECT_FALSE(c.app_.Streams()[held].Ended);
  EXPECT_EQ(c.app_.Streams()[other].Body.size(), total);
  EXPECT_TRUE(c.app_.Streams()[other].Ended);

  ASSERT_TRUE(c.session_.HoldResponse(held, false));
  c.Pump();
  EXPECT_GT(siteStream.WindowUpdates, 0);
  EXPECT_EQ(c.app_.Streams()[held].Body.size(), total);
  EXPECT_TRUE(c.app_.Streams()[held].Ended);
  EXPECT_FALSE(c.app_.Streams()[held].Reset);
}

// A held answer whose stream the application resets, or the site ends, leaves nothing behind:
// the connection's window is whole again for the next answer.
TEST(Http2SessionTest, AHeldAnswerWhoseStreamEndsLeavesTheConnectionWhole) {
  for (const bool siteResets : {false, true}) {
    SCOPED_TRACE(siteResets ? "the site resets" : "the application resets");
    H2Connection c;
    c.choose_ = [](kit::TPFObject&) { return PF_PART_SEND_AND_CONTINUE; };
    const std::int32_t held = c.app_.Request(kGet, true);
    c.Pump();
    const H2Fields page = {{":status", "200"}, {"content-type", "text/html"}};
    c.origin_.Respond(1, page, false);
    c.Pump();
    ASSERT_TRUE(c.session_.HoldResponse(held, true));
    c.origin_.Data(1, std::string(1 << 20, 'x'), false);
    c.Pump();
    siteResets ? c.origin_.Reset(1, NGHTTP2_CANCEL) : c.app_.Reset(held, NGHTTP2_CANCEL);
    c.Pump();
    EXPECT_FALSE(c.session_.HoldResponse(held, false));
    EXPECT_EQ(c.session_.Buffered(), 0u);

    const std::int32_t next = c.app_.Request(kGet, true);
    c.Pump();
    c.origin_.Respond(3, page, false);
    c.origin_.Data(3, std::string(1 << 20, 'y'), true);
    c.Pump();
    EXPECT_EQ(c.app_.Streams()[next].Body.size(), std::size_t{1} << 20);
    EXPECT_TRUE(c.app_.Streams()[next].Ended);
  }
}

// Many streams whose program keeps each page's first 128 KiB and holds back the answers it keeps
// most of past a sum of 512 KiB, from inside its calls as a page edit does, and lets them go as
// others give their bytes back: every page still comes whole.
TEST(Http2SessionTest, ManyAnswersHeldAndLetGoFromInsideTheProgramsCallsAllEndWhole) {
  H2Connection c;
  constexpr int kPages = 16;
  constexpr std::size_t kKept = 128 << 10;
  constexpr std::size_t kSum = 512 << 10;
  const std::size_t total = 512 << 10;
  std::map<std::int32_t, std::string> kept;
  std::map<std::int32_t, bool> done;
  std::set<std::int32_t> held;
  std::size_t sum = 0;
  int holds = 0;
  std::vector<std::int32_t> ids;
  // None left running to give anything back: the one closest to it goes on.
  const auto letOneGoIfNoneRuns = [&] {
    const bool running = std::any_of(ids.begin(), ids.end(), [&](std::int32_t other) {
      return !done[other] && !held.contains(other);
    });
    if (running || held.empty()) return;
    const auto most = std::max_element(
        held.begin(), held.end(), [&](auto a, auto b) { return kept[a].size() < kept[b].size(); });
    EXPECT_TRUE(c.session_.HoldResponse(*most, false));
    held.erase(most);
  };
  c.choose_ = [&](kit::TPFObject& object) {
    const std::int32_t id = std::stoi(object.StreamText(PF_HTTP_STREAM_STATUS).substr(18));
    kit::TPFStream* body = object.Stream(PF_HTTP_STREAM_BODY);
    std::string& mine = kept[id];
    if (done[id]) return PF_PART_SEND_AND_CONTINUE;
    mine += body->Text();
    sum += body->Size();
    body->Reset();
    if (mine.size() >= kKept) {
      // Given back: the room goes to the answers held.
      body->Write(mine.data(), static_cast<std::uint32_t>(mine.size()));
      sum -= mine.size();
      mine.clear();
      done[id] = true;
      for (auto it = held.begin(); it != held.end() && sum < kSum;) {
        EXPECT_TRUE(c.session_.HoldResponse(*it, false));
        it = held.erase(it);
      }
    } else if (sum > kSum && !held.contains(id)) {
      EXPECT_TRUE(c.session_.HoldResponse(id, true));
      held.insert(id);
      ++holds;
    }
    letOneGoIfNoneRuns();
    return PF_PART_SEND_AND_CONTINUE;
  };
  for (int i = 0; i < kPages; ++i) ids.push_back(c.app_.Request(kGet, true));
  c.Pump();
  const std::vector<std::int32_t> served = c.origin_.EndedStreams();
  ASSERT_EQ(served.size(), static_cast<std::size_t>(kPages));
  for (const std::int32_t id : served) {
    c.origin_.Respond(id, {{":status", "200"}, {"content-type", "text/html"}}, false);
    c.origin_.Data(id, std::string(total, 'x'), true);
  }
  c.Pump();
  EXPECT_GT(holds, 0);
  EXPECT_TRUE(held.empty());
  for (const std::int32_t id : ids) {
    EXPECT_EQ(c.app_.Streams()[id].Body.size(), total) << id;
    EXPECT_TRUE(c.app_.Streams()[id].Ended) << id;
    EXPECT_FALSE(c.app_.Streams()[id].Reset) << id;
  }
}

}  // namespace
}  // namespace veq::test
