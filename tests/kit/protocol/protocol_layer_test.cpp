// The protocol layer driven by byte arrays: connections and their bytes come in through the
// layer's handler table, the program is the test program, and what the layer posts is recorded.
// No socket is involved.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "kit/abi/veqkit.h"
#include "kit/network/ip_address.h"
#include "kit/protocol/client_hello.h"
#include "kit/protocol/protocol_kit.h"
#include "tests/kit/protocol/client_hello_maker.h"
#include "tests/kit/protocol/protocol_fixture.h"
#include "tests/kit/protocol/test_program.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq::test {
namespace {

constexpr const char* kLayerHost = "www.test.example";

using ProtocolLayerTest = ProtocolLayerFixture;

TEST_F(ProtocolLayerTest, AHelloWholeOrInSingleBytesRaises101WithItsServerName) {
  const std::string withName = MakeClientHello({kLayerHost, {"h2", "http/1.1"}});
  const std::string withoutName = MakeClientHello({"", {"http/1.1"}});
  struct Case {
    const char* name;
    const std::string& hello;
    bool byteByByte;
    const char* host;
  };
  const Case cases[] = {
      {"whole", withName, false, kLayerHost},
      {"1-byte writes", withName, true, kLayerHost},
      {"no SNI", withoutName, false, ""},
  };
  program_.SetVerdict(PF_OBJECT_TLS_HANDSHAKE_OUTGOING, PF_PART_BYPASS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_.Reset(TestProgram::Transport::Record);
    program_.SetVerdict(PF_OBJECT_TLS_HANDSHAKE_OUTGOING, PF_PART_BYPASS);
    const ENDPOINT_ID id = Connect();
    c.byteByByte ? SendByteByByte(id, c.hello) : Send(id, c.hello);
    const auto parts = program_.Parts();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].Id, id);
    EXPECT_EQ(parts[0].Type, PF_OBJECT_TLS_HANDSHAKE_OUTGOING);
    EXPECT_EQ(parts[0].Host, c.host);
    // Verdict 3: the hello is replayed to the site as it came, and the rest goes raw.
    EXPECT_EQ(program_.Posted(id).ToServer, c.hello);
    EXPECT_TRUE(pfc_canDisableFiltering(id));
    Receive(id, "server bytes");
    EXPECT_EQ(program_.Posted(id).ToClient, "server bytes");
    Close(id);
  }
}

TEST_F(ProtocolLayerTest, Verdict4ClosesBothSidesAndSendsNothingOn) {
  program_.SetVerdict(PF_OBJECT_TLS_HANDSHAKE_OUTGOING, PF_PART_BLOCK);
  const ENDPOINT_ID id = Connect();
  Send(id, MakeClientHello({kLayerHost, {}}));
  Send(id, "more");
  const PostedBytes posted = program_.Posted(id);
  EXPECT_EQ(posted.ToServer, "");
  EXPECT_EQ(posted.ToClient, "");
  EXPECT_TRUE(posted.ServerEnded);
  EXPECT_TRUE(posted.ClientEnded);
}

TEST_F(ProtocolLayerTest, Verdict1OpensTheSiteWithTheClientsNameAndOnlyH2AndHttp11) {
  const ENDPOINT_ID id = Connect();
  Send(id, MakeClientHello({kLayerHost, {"spdy/3.1", "h2", "http/1.1", "h3"}}));
  ASSERT_EQ(program_.PartsOf(PF_OBJECT_TLS_HANDSHAKE_OUTGOING).size(), 1u);
  // Our own hello went to the site; nothing to the application yet.
  kit::TClientHelloCollector upstream;
  ASSERT_EQ(upstream.Add(program_.Posted(id).ToServer), kit::TClientHelloStatus::Complete);
  EXPECT_EQ(upstream.Hello().serverName, kLayerHost);
  EXPECT_EQ(upstream.Hello().alpn, (std::vector<std::string>{"h2", "http/1.1"}));
  EXPECT_EQ(program_.Posted(id).ToClient, "");
  EXPECT_FALSE(pfc_canDisableFiltering(id));
  // A stream state is taken for any connection the layer keeps (it has no HTTP/2 yet: no answer
  // to hold); none for one it does not.
  EXPECT_TRUE(pfc_setStreamState(id, 1, 1));
  EXPECT_FALSE(pfc_setStreamState(id + 1000, 1, 1));
  Close(id);
  EXPECT_FALSE(pfc_setStreamState(id, 1, 0));
}

TEST_F(ProtocolLayerTest, AFailedSiteHandshakeFailsClosedAndTheNextConnectionGoesRaw) {
  program_.SetVerdict(PF_OBJECT_TLS_SERVER_NAME, PF_PART_BYPASS);  // nothing filtered there
  const std::string hello = MakeClientHello({kLayerHost, {}});
  const ENDPOINT_ID first = Connect("192.0.2.10", 443, self_);
  Send(first, hello);
  Receive(first, "HTTP/1.1 400 Bad Request\r\n\r\n");  // no TLS site
  const PostedBytes posted = program_.Posted(first);
  // A fatal handshake_failure alert, then both sides end: no certificate of ours was shown.
  EXPECT_EQ(posted.ToClient, std::string("\x15\x03\x03\x00\x02\x02\x28", 7));
  EXPECT_TRUE(posted.ClientEnded);
  EXPECT_TRUE(posted.ServerEnded);

  const ENDPOINT_ID second = Connect("192.0.2.10", 443, self_);
  Send(second, hello);
  EXPECT_EQ(program_.PartsOf(PF_OBJECT_TLS_HANDSHAKE_OUTGOING).size(), 1u);  // no new 101
  EXPECT_EQ(program_.Posted(second).ToServer, hello);
  EXPECT_TRUE(pfc_canDisableFiltering(second));
}

TEST_F(ProtocolLayerTest, ExceptionsLapseAfterTheirTimeoutAndAreDeletedByKind) {
  const std::string hello = MakeClientHello({kLayerHost, {}});
  const auto failOnce = [&] {
    const ENDPOINT_ID id = Connect("192.0.2.10", 443, self_);
    Send(id, hello);
    Receive(id, "not TLS");
  };
  const auto raises101 = [&] {
    const std::size_t before = program_.PartsOf(PF_OBJECT_TLS_HANDSHAKE_OUTGOING).size();
    const ENDPOINT_ID id = Connect("192.0.2.10", 443, self_);
    Send(id, hello);
    Close(id);
    return program_.PartsOf(PF_OBJECT_TLS_HANDSHAKE_OUTGOING).size() > before;
  };
  // The program filters nothing on the host: a failed site passes raw for a while.
  program_.SetVerdict(PF_OBJECT_TLS_SERVER_NAME, PF_PART_BYPASS);
  pfc_setExceptionsTimeout(1, 60);
  failOnce();
  EXPECT_FALSE(raises101());
  now_ += std::chrono::seconds(59);
  EXPECT_FALSE(raises101());
  now_ += std::chrono::seconds(1);
  EXPECT_TRUE(raises101()) << "lapsed after 60 s";

  failOnce();
  EXPECT_FALSE(raises101());
  pfc_deleteExceptions(0);
  pfc_deleteExceptions(2);
  EXPECT_FALSE(raises101()) << "other kinds deleted only";
  pfc_deleteExceptions(1);
  EXPECT_TRUE(raises101());
}

TEST_F(ProtocolLayerTest, NeitherTlsNorHttpAddsKind2ForTheAddress) {
  struct Case {
    const char* name;
    bool siteFirst;
  };
  for (const Case& c : {Case{"the application sends binary", false},
                        Case{"the site speaks first, then the application", true}}) {
    SCOPED_TRACE(c.name);
    pfc_deleteExceptions(2);
    program_.Reset(TestProgram::Transport::Record);
    const ENDPOINT_ID id = Connect("192.0.2.20", 25, self_);
    if (c.siteFirst) {
      Receive(id, "220 mail.test ESMTP\r\n");
      EXPECT_EQ(program_.Posted(id).ToClient, "220 mail.test ESMTP\r\n");
      // Raw only once the application's first bytes are neither TLS nor HTTP.
      EXPECT_FALSE(pfc_canDisableFiltering(id));
    }
    Send(id, std::string("\x00\x01\x02", 3));
    EXPECT_EQ(program_.Posted(id).ToServer, std::string("\x00\x01\x02", 3));
    EXPECT_TRUE(pfc_canDisableFiltering(id));
    // The same address passes raw bytes that name no host, with the address asked about.
    const ENDPOINT_ID next = Connect("192.0.2.20", 25, self_);
    Send(next, std::string("\x00\x01\x02", 3));
    EXPECT_TRUE(pfc_canDisableFiltering(next));
    ASSERT_EQ(program_.PartsOf(PF_OBJECT_TLS_SERVER_NAME).size(), 1u);
    EXPECT_EQ(program_.PartsOf(PF_OBJECT_TLS_SERVER_NAME)[0].Host, "192.0.2.20");
    // A hello names its host: the address's exception is not its.
    const ENDPOINT_ID named = Connect("192.0.2.20", 25, self_);
    Send(named, MakeClientHello({kLayerHost, {}}));
    EXPECT_EQ(program_.PartsOf(PF_OBJECT_TLS_HANDSHAKE_OUTGOING).size(), 1u);
    Close(named);
  }
}

TEST_F(ProtocolLayerTest, ASiteThatClosesAtOnceAddsNoException) {
  const ENDPOINT_ID id = Connect("192.0.2.21");
  Handler()->tcpReceive(id, nullptr, 0);
  EXPECT_TRUE(program_.Posted(id).ClientEnded);
  const ENDPOINT_ID next = Connect("192.0.2.21");
  Send(next, MakeClientHello({kLayerHost, {}}));
  EXPECT_EQ(program_.PartsOf(PF_OBJECT_TLS_HANDSHAKE_OUTGOING).size(), 1u);
  Close(next);
}

TEST_F(ProtocolLayerTest, HttpPassesOnUnchangedWithoutTheHttpFilter) {
  program_.SetFilters({PF_FILTER_TLS, PF_FILTER_PROXY});
  const ENDPOINT_ID id = Connect("192.0.2.30", 80);
  SendByteByByte(id, "GET / HTTP/1.1\r\n");
  Send(id, "Host: a.test\r\n\r\n");
  Receive(id, "HTTP/1.1 200 OK\r\n\r\n");
  EXPECT_EQ(program_.Posted(id).ToServer, "GET / HTTP/1.1\r\nHost: a.test\r\n\r\n");
  EXPECT_EQ(program_.Posted(id).ToClient, "HTTP/1.1 200 OK\r\n\r\n");
  EXPECT_TRUE(program_.Parts().empty());
  EXPECT_FALSE(pfc_canDisableFiltering(id));  // HTTP stays with the program

  // An object the program posts goes the way its type says.
  PFObject* response = PFObject_create(PF_OBJECT_HTTP_RESPONSE, PF_HTTP_STREAM_COUNT);
  PFStream_write(PFObject_getStream(response, 0), "HTTP/1.1 403 X\r\n", 16);
  PFStream_write(PFObject_getStream(response, 1), "\r\n", 2);
  EXPECT_TRUE(pfc_postObject(id, response));
  PFObject_release(response);
  EXPECT_EQ(program_.Posted(id).ToClient, "HTTP/1.1 200 OK\r\n\r\nHTTP/1.1 403 X\r\n\r\n");
  EXPECT_FALSE(pfc_postObject(id + 100, nullptr));
}

TEST_F(ProtocolLayerTest, AConnectHeadRaises105WithTheTunnelHost) {
  const std::string head = "CONNECT tunnel.test:443 HTTP/1.1\r\nHost: tunnel.test:443\r\n\r\n";
  struct Case {
    const char* name;
    int verdict;
    std::vector<int> filters;
  };
  const Case cases[] = {
      {"3 forwards", PF_PART_BYPASS, {PF_FILTER_PROXY, PF_FILTER_TLS, PF_FILTER_HTTP}},
      {"3, filters added in reverse",
       PF_PART_BYPASS,
       {PF_FILTER_HTTP, PF_FILTER_TLS, PF_FILTER_PROXY}},
      {"4 answers 403", PF_PART_BLOCK, {PF_FILTER_HTTP2, PF_FILTER_TLS, PF_FILTER_PROXY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_.Reset(TestProgram::Transport::Record);
    program_.SetFilters(c.filters);
    program_.SetVerdict(PF_OBJECT_TLS_SERVER_NAME, c.verdict);
    const ENDPOINT_ID id = Connect("192.0.2.40", 8080);
    SendByteByByte(id, head);
    Send(id, "tunnel bytes");
    const auto parts = program_.Parts();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].Type, PF_OBJECT_TLS_SERVER_NAME);
    EXPECT_EQ(parts[0].Host, "tunnel.test");
    const PostedBytes posted = program_.Posted(id);
    if (c.verdict == PF_PART_BLOCK) {
      EXPECT_EQ(posted.ToServer, "");
      EXPECT_EQ(posted.ToClient.rfind("HTTP/1.1 403 ", 0), 0u) << posted.ToClient;
      EXPECT_TRUE(posted.ClientEnded);
      EXPECT_TRUE(posted.ServerEnded);
    } else {
      EXPECT_EQ(posted.ToServer, head + "tunnel bytes");
      EXPECT_TRUE(pfc_canDisableFiltering(id));
    }
  }
}

TEST_F(ProtocolLayerTest, WithoutTheProxyFilterAConnectHeadIsPlainHttp) {
  program_.SetFilters({PF_FILTER_TLS, PF_FILTER_HTTP});
  const ENDPOINT_ID id = Connect("192.0.2.40", 8080);
  Send(id, "CONNECT tunnel.test:443 HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(program_.Parts().empty());
  EXPECT_EQ(program_.Posted(id).ToServer, "CONNECT tunnel.test:443 HTTP/1.1\r\n\r\n");
}

TEST_F(ProtocolLayerTest, AHelloOver64KiBClosesTheConnection) {
  const std::string body(70 * 1024, 'x');
  const std::string handshake =
      std::string{1, static_cast<char>(body.size() >> 16), static_cast<char>(body.size() >> 8),
                  static_cast<char>(body.size())} +
      body;
  const ENDPOINT_ID id = Connect();
  for (std::size_t at = 0; at < handshake.size(); at += 16384) {
    Send(id, TlsRecord(22, handshake.substr(at, 16384)));
  }
  const PostedBytes posted = program_.Posted(id);
  EXPECT_TRUE(program_.Parts().empty());
  EXPECT_EQ(posted.ToServer, "");
  EXPECT_TRUE(posted.ServerEnded);
  EXPECT_TRUE(posted.ClientEnded);
}

TEST_F(ProtocolLayerTest, QueuedBytesAboveTheHighWaterMarkPauseTheConnectionsReads) {
  const ENDPOINT_ID id = Connect();
  Send(id, MakeClientHello({kLayerHost, {}}));  // verdict 1: waiting for the site
  const std::string chunk(1024 * 1024, 'a');
  for (int i = 0; i < 3; ++i) Send(id, chunk);
  EXPECT_TRUE(program_.Posted(id).States.empty());
  Send(id, chunk);
  Send(id, chunk);
  EXPECT_EQ(program_.Posted(id).States, (std::vector<int>{1}));
  Close(id);
}

TEST_F(ProtocolLayerTest, AfterFreeDataPassesRawWithoutProgramEvents) {
  const ENDPOINT_ID waiting = Connect();
  const ENDPOINT_ID intercepting = Connect();
  Send(intercepting, MakeClientHello({kLayerHost, {}}));
  pfc_free();
  const int events = program_.EventCount();
  const std::string hello = MakeClientHello({kLayerHost, {}});
  Send(waiting, hello);
  EXPECT_EQ(program_.Posted(waiting).ToServer, hello);
  // A connection in the middle of interception cannot go raw: it is closed.
  EXPECT_TRUE(program_.Posted(intercepting).ClientEnded);
  // Connections made afterwards are not the layer's: raw as well.
  const ENDPOINT_ID later = Connect();
  Send(later, hello);
  EXPECT_EQ(program_.Posted(later).ToServer, hello);
  EXPECT_EQ(program_.EventCount(), events);
}

// The first close event waits on the thread that raised it until the test lets it go, and
// notes whether pfc_free had returned by then. (A close event pins no connection of the layer:
// only Free's count of calls in progress keeps Free from returning under it.)
std::atomic<bool> gArmed{true};
std::atomic<bool> gInEvent{false};
std::atomic<bool> gRelease{false};
std::atomic<bool> gFreed{false};
std::atomic<bool> gFreedDuringEvent{false};

void WaitingClose(ENDPOINT_ID, NF_TCP_CONN_INFO*) {
  if (!gArmed.exchange(false)) return;
  gInEvent = true;
  gInEvent.notify_all();
  gRelease.wait(false);
  gFreedDuringEvent = gFreed.load();
}

TEST_F(ProtocolLayerTest, FreeWaitsForAnEventInProgressOnAnotherThread) {
  for (std::atomic<bool>* flag : {&gInEvent, &gRelease, &gFreed, &gFreedDuringEvent}) *flag = false;
  gArmed = true;
  pfc_free();
  PFEvents events = *program_.Events();
  events.tcpClosed = WaitingClose;
  ASSERT_TRUE(pfc_init(&events, (dir_.Path() + "data").c_str()));
  const ENDPOINT_ID id = Connect();
  std::thread closing([this, id] { Close(id); });
  gInEvent.wait(false);
  std::thread freeing([] {
    pfc_free();
    gFreed = true;
  });
  // Once the program is taken away a new connection raises nothing; Free then waits for the
  // event in progress.
  for (int before = -1; before != program_.EventCount();) {
    before = program_.EventCount();
    Close(Connect());
  }
  gRelease = true;
  gRelease.notify_all();
  closing.join();
  freeing.join();
  EXPECT_FALSE(gFreedDuringEvent);
}

TEST_F(ProtocolLayerTest, InitNeedsTheEntriesAndAUsableFolder) {
  pfc_free();
  const std::string file = dir_.Path() + "a-file";
  WriteFile(file, "x");
  PFEvents missing = *program_.Events();
  missing.tcpPostSend = nullptr;
  EXPECT_FALSE(pfc_init(program_.Events(), file.c_str()));
  EXPECT_FALSE(pfc_init(&missing, (dir_.Path() + "data").c_str()));
  EXPECT_FALSE(pfc_init(nullptr, (dir_.Path() + "data").c_str()));
  EXPECT_TRUE(pfc_init(program_.Events(), (dir_.Path() + "data").c_str()));
  EXPECT_FALSE(pfc_init(program_.Events(), (dir_.Path() + "data").c_str())) << "already running";
}

}  // namespace
}  // namespace veq::test
