// HTTP/1.1 filtering end to end: curl through the explicit proxy of the connection layer, the
// protocol layer and the test program's policies (pass, append an edit, block, stream), to
// loopback origins whose answers the tests write.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kit/abi/veqkit.h"
#include "kit/protocol/decoder_slots.h"
#include "tests/kit/network/kit_fixture.h"
#include "tests/kit/protocol/scripted_origin.h"
#include "tests/kit/protocol/test_program.h"
#include "tests/support/compress.h"
#include "tests/support/peak_memory.h"
#include "tests/support/scoped_seam.h"

namespace veq::test {
namespace {

std::string Page() {
  std::string page = "<html><body>\n";
  for (int i = 0; i < 3000; ++i) page += "<p>line " + std::to_string(i) + " of the page</p>\n";
  return page + "</body></html>\n";
}

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string Chunk(const std::string& bytes) {
  std::ostringstream size;
  size << std::hex << bytes.size();
  return size.str() + "\r\n" + bytes + "\r\n";
}

std::string Head(const std::string& type, const std::string& fields) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n" + fields + "\r\n";
}

std::string WithoutEditLines(std::string text) {
  std::erase(text, kEdit[0]);
  return text;
}

class HttpFilteringTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    program_.Reset(TestProgram::Transport::Network);
  }

  void TearDown() override {
    pfc_free();
    KitTest::TearDown();
    for (int kind = 0; kind < PF_EXCEPTION_KINDS; ++kind) pfc_deleteExceptions(kind);
  }

  void StartFiltering(const std::string& extraConfig = {}) {
    StartKit(extraConfig, pfc_getNFEventHandler());
    ASSERT_TRUE(pfc_init(program_.Events(), (dir_.Path() + "data").c_str()));
  }

  static std::string Url(std::uint16_t port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  // Waits until the program has seen a response object; false after the guard time.
  bool ResponseRaised() const {
    return program_.WaitFor([this] { return !program_.Objects(PF_OBJECT_HTTP_RESPONSE).empty(); });
  }

  TestProgram& program_ = TestProgram::Instance();
};

TEST_F(HttpFilteringTest, CurlGetsWhatEachPolicyMakesOfThePage) {
  const std::string page = "<html><body>page</body></html>";
  ScriptedOrigin origin([&](int socket, const std::string&) {
    ScriptedOrigin::Write(
        socket,
        Head("text/html", "Content-Length: " + std::to_string(page.size()) + "\r\n") + page);
  });
  StartFiltering();
  struct Case {
    const char* name;
    int requestVerdict;
    int responseVerdict;
    int status;
    std::string body;
    bool reachesOrigin;
  };
  const Case cases[] = {
      {"pass", PF_PART_FILTER, PF_PART_FILTER, 200, page, true},
      {"append an edit", PF_PART_FILTER, PF_PART_SEND_AND_BYPASS, 200, page + kEdit, true},
      {"block", PF_PART_BLOCK, PF_PART_FILTER, 403, kBlockBody, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_.Reset(TestProgram::Transport::Network);
    program_.SetVerdict(PF_OBJECT_HTTP_REQUEST, c.requestVerdict);
    program_.SetVerdict(PF_OBJECT_HTTP_RESPONSE, c.responseVerdict);
    const std::size_t before = origin.Requests().size();
    const CurlResult result = Curl({Url(origin.Port(), "/p?q=1")});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Status, c.status);
    EXPECT_EQ(result.Body, c.body);
    EXPECT_EQ(origin.Requests().size() - before, c.reachesOrigin ? 1u : 0u);
    // The proxy's absolute form reaches the program in origin form.
    const auto requests = program_.Objects(PF_OBJECT_HTTP_REQUEST);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].Whole);
    EXPECT_EQ(requests[0].Status, "GET /p?q=1 HTTP/1.1\r\n");
  }
}

TEST_F(HttpFilteringTest, ALargeChunkedPageStreamsBeforeTheOriginFinishes) {
  const std::string first(1 << 20, 'x');
  const std::string rest(4 << 20, 'y');
  std::atomic<bool> streamed = false;
  ScriptedOrigin origin([&](int socket, const std::string&) {
    ScriptedOrigin::Write(socket,
                          Head("text/html", "Transfer-Encoding: chunked\r\n") + Chunk(first));
    // The rest comes only once edited bytes reached the application.
    streamed = program_.WaitFor([&] {
      const auto objects = program_.Objects(PF_OBJECT_HTTP_RESPONSE);
      return !objects.empty() && program_.Posted(objects[0].Id).ClientBytes > 0;
    });
    ScriptedOrigin::Write(socket, Chunk(rest) + "0\r\n\r\n");
  });
  StartFiltering();
  program_.SetVerdict(PF_OBJECT_HTTP_RESPONSE, PF_PART_SEND_AND_CONTINUE);
  const CurlResult result = Curl({Url(origin.Port(), "/large")});
  EXPECT_TRUE(streamed);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Status, 200);
  EXPECT_EQ(WithoutEditLines(result.Body), first + rest);
  const auto objects = program_.Objects(PF_OBJECT_HTTP_RESPONSE);
  ASSERT_GE(objects.size(), 2u);
  // Each piece was raised alone and edited; the whole object ends the stream.
  EXPECT_EQ(result.Body.size(), first.size() + rest.size() + objects.size());
  EXPECT_FALSE(objects.front().Whole);
  EXPECT_TRUE(objects.back().Whole);
  for (std::size_t i = 1; i < objects.size(); ++i) EXPECT_LE(objects[i - 1].At, objects[i].At);
}

TEST_F(HttpFilteringTest, CodedPagesReachThePolicyAndCurlDecoded) {
  const std::string page = Page();
  const std::string gzip = Text(Compress(page, TCoding::Gzip));
  const std::string brotli = Text(Compress(page, TCoding::Brotli));
  const std::string twice = Text(Compress(gzip, TCoding::Gzip));
  const std::string zstd = Text(Compress(page, TCoding::Zstd));
  std::string coded;
  std::string coding;
  ScriptedOrigin origin([&](int socket, const std::string&) {
    const std::size_t half = coded.size() / 2;
    ScriptedOrigin::Write(
        socket,
        Head("text/html", coding + "Content-Length: " + std::to_string(coded.size()) + "\r\n") +
            coded.substr(0, half));
    // The rest after the first part was raised.
    ResponseRaised();
    ScriptedOrigin::Write(socket, coded.substr(half));
  });
  StartFiltering();
  struct Case {
    const char* name;
    const std::string& coded;
    const char* coding;
    int verdict;
  };
  const Case cases[] = {
      {"gzip, bypassed", gzip, "Content-Encoding: gzip\r\n", PF_PART_BYPASS},
      {"gzip, edited part", gzip, "Content-Encoding: gzip\r\n", PF_PART_SEND_AND_BYPASS},
      {"br, bypassed", brotli, "Content-Encoding: br\r\n", PF_PART_BYPASS},
      {"br, edited part", brotli, "Content-Encoding: br\r\n", PF_PART_SEND_AND_BYPASS},
      {"x-gzip, edited part", gzip, "Content-Encoding: x-gzip\r\n", PF_PART_SEND_AND_BYPASS},
      {"gzip twice in one line", twice, "Content-Encoding: gzip, gzip\r\n", PF_PART_BYPASS},
      {"gzip twice in two lines", twice, "Content-Encoding: gzip\r\nContent-Encoding: gzip\r\n",
       PF_PART_SEND_AND_BYPASS},
      {"zstd, edited part", zstd, "Content-Encoding: zstd\r\n", PF_PART_SEND_AND_BYPASS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_.Reset(TestProgram::Transport::Network);
    program_.SetVerdict(PF_OBJECT_HTTP_RESPONSE, c.verdict);
    coded = c.coded;
    coding = c.coding;
    const CurlResult result = Curl({Url(origin.Port(), "/coded")});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Status, 200);
    EXPECT_EQ(WithoutEditLines(result.Body), page);
    EXPECT_EQ(result.Body.size(), page.size() + (c.verdict == PF_PART_SEND_AND_BYPASS ? 1 : 0));
    const auto objects = program_.Objects(PF_OBJECT_HTTP_RESPONSE);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_FALSE(objects[0].Whole);
    EXPECT_EQ(objects[0].Headers.find("Content-Encoding"), std::string::npos);
    EXPECT_EQ(objects[0].Headers.find("Content-Length"), std::string::npos);
    EXPECT_EQ(page.rfind(objects[0].Body, 0), 0u) << "a decoded start of the page";
  }
}

TEST_F(HttpFilteringTest, ACodedJsonStaysCodedAndTheKitUnzipsIt) {
  const std::string json = R"({"items": [1, 2, 3], "text": ")" + std::string(2000, 'j') + R"("})";
  const std::string gzip = Text(Compress(json, TCoding::Gzip));
  ScriptedOrigin origin([&](int socket, const std::string&) {
    ScriptedOrigin::Write(socket, Head("application/json",
                                       "Content-Encoding: gzip\r\n"
                                       "Content-Length: " +
                                           std::to_string(gzip.size()) + "\r\n") +
                                      gzip);
  });
  StartFiltering();
  const CurlResult result = Curl({Url(origin.Port(), "/data.json")});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Body, gzip);
  const auto objects = program_.Objects(PF_OBJECT_HTTP_RESPONSE);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].Body, gzip);
  PFObject* copy = PFObject_create(PF_OBJECT_HTTP_RESPONSE, PF_HTTP_STREAM_COUNT);
  PFStream_write(PFObject_getStream(copy, PF_HTTP_STREAM_HEADERS), objects[0].Headers.data(),
                 static_cast<std::uint32_t>(objects[0].Headers.size()));
  PFStream* body = PFObject_getStream(copy, PF_HTTP_STREAM_BODY);
  PFStream_write(body, gzip.data(), static_cast<std::uint32_t>(gzip.size()));
  ASSERT_TRUE(pfc_unzipStream(copy, PF_HTTP_STREAM_BODY));
  std::string unzipped(PFStream_size(body), '\0');
  PFStream_seek(body, 0, PF_SEEK_BEGIN);
  PFStream_read(body, unzipped.data(), static_cast<std::uint32_t>(unzipped.size()));
  EXPECT_EQ(unzipped, json);
  PFObject_release(copy);
}

// A page whose few coded bytes stand for far more: passed on decoded as curl reads it, or,
// buffered for the program past the cap, as the origin coded it.
TEST_F(HttpFilteringTest, ADecodingBombReachesCurlInBoundedSteps) {
  std::string bomb;
  std::string coding;
  ScriptedOrigin origin([&](int socket, const std::string&) {
    ScriptedOrigin::Write(socket,
                          Head("text/html", "Content-Encoding: " + coding + "\r\nContent-Length: " +
                                                std::to_string(bomb.size()) + "\r\n") +
                              bomb);
  });
  StartFiltering();
  struct Case {
    const char* name;
    TCoding compress;
    const char* coding;
    std::size_t decoded;
    int verdict;
    bool keptCoded;
  };
  const Case cases[] = {
      {"passed on", TCoding::Gzip, "gzip", 16 << 20, PF_PART_BYPASS, false},
      {"edited as it streams", TCoding::Brotli, "br", 16 << 20, PF_PART_SEND_AND_CONTINUE, false},
      {"buffered past the cap", TCoding::Brotli, "br", 256 << 20, PF_PART_FILTER, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_.Reset(TestProgram::Transport::Network);
    program_.SetVerdict(PF_OBJECT_HTTP_RESPONSE, c.verdict);
    bomb = ZeroBomb(c.decoded, c.compress);
    coding = c.coding;
    const CurlResult result = Curl({Url(origin.Port(), "/bomb")});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Status, 200);
    if (c.keptCoded) {
      EXPECT_TRUE(result.Body == bomb);
    } else {
      const std::string body = WithoutEditLines(result.Body);
      EXPECT_EQ(body.size(), c.decoded);
      EXPECT_EQ(body.find_first_not_of('\0'), std::string::npos);
    }
  }
}

// A client that reads as fast as its socket allows: each write of the decoded page completes at
// once, and the page still goes out in steps, on a stack that does not grow with it and in memory
// that does not either.
TEST_F(HttpFilteringTest, AFastReaderOfAGibibyteBombCrashesNothingAndKeepsLittle) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  // Far below the gibibyte, far above the decoder's window: the sanitizers' quarantine alone
  // keeps up to 256 MiB of freed memory.
  constexpr std::int64_t kBoundKiB = 512 * 1024;
  std::string bomb;
  std::string coding;
  ScriptedOrigin origin([&](int socket, const std::string&) {
    ScriptedOrigin::Write(socket,
                          Head("text/html", "Content-Encoding: " + coding + "\r\nContent-Length: " +
                                                std::to_string(bomb.size()) + "\r\n") +
                              bomb);
  });
  StartFiltering();
  for (const auto& [compress, name] : {std::pair{TCoding::Gzip, "gzip"}, {TCoding::Brotli, "br"}}) {
    SCOPED_TRACE(name);
    program_.Reset(TestProgram::Transport::Network);
    program_.SetVerdict(PF_OBJECT_HTTP_RESPONSE, PF_PART_BYPASS);
    bomb = ZeroBomb(kGiB, compress);
    coding = name;
    ASSERT_TRUE(ResetPeak(::getpid()));
    const std::int64_t idle = StatusKiB(::getpid(), "VmRSS");
    RawClient client(ProxyPort());
    client.Send("GET " + Url(origin.Port(), "/bomb") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::vector<char> buffer(1 << 20);
    std::uint64_t read = 0;
    for (ssize_t n; (n = ::recv(client.Fd(), buffer.data(), buffer.size(), 0)) > 0;) read += n;
    EXPECT_GT(read, kGiB) << "the page decoded whole, with its head and chunk framing";
    EXPECT_LT(StatusKiB(::getpid(), "VmHWM") - idle, kBoundKiB);
  }
}

// A page decoded for a client that reads it for longer than the idle limit, its origin done
// after its few coded bytes: the decoded bytes still move, so the connection is not idle.
TEST_F(HttpFilteringTest, APageStillMovingOutlivesTheIdleLimit) {
  constexpr std::size_t kDecoded = 16 << 20;
  const std::string bomb = ZeroBomb(kDecoded, TCoding::Gzip);
  ScriptedOrigin origin([&](int socket, const std::string&) {
    ScriptedOrigin::Write(socket, Head("text/html", "Content-Encoding: gzip\r\nContent-Length: " +
                                                        std::to_string(bomb.size()) + "\r\n") +
                                      bomb);
  });
  StartFiltering(R"("limits": {"keptIdleTimeoutMs": 300})");
  program_.Reset(TestProgram::Transport::Network);
  program_.SetVerdict(PF_OBJECT_HTTP_RESPONSE, PF_PART_BYPASS);
  RawClient client(ProxyPort());
  const int small = 64 << 10;
  ::setsockopt(client.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  client.Send("GET " + Url(origin.Port(), "/page") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  std::vector<char> buffer(64 << 10);
  std::uint64_t read = 0;
  for (ssize_t n; (n = ::recv(client.Fd(), buffer.data(), buffer.size(), 0)) > 0;) {
    read += n;
    // The reader's pace, not a check: the page takes about two seconds, several idle limits.
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
  EXPECT_GT(read, kDecoded) << "the page whole, with its head and chunk framing";
}

// One decoder for the user, on the kit's own threads: a second coded page waits, unanswered, while
// the first one's site holds its page half sent; once that page ends (on whichever worker has
// it), the second page goes on and both arrive whole.
TEST_F(HttpFilteringTest, ACodedPageWaitsForItsUsersDecoderAndGoesOnOnceAnotherPageEnds) {
  const auto owned = std::make_shared<kit::TDecoderSlots>(1);
  const ScopedSeam<std::shared_ptr<kit::TDecoderSlots>> seam(&kit::TDecoderSlots::ReplaceProcess,
                                                             owned);
  kit::TDecoderSlots& slots = *owned;
  const std::string page = Page();
  const std::string coded = Text(Compress(page, TCoding::Gzip));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Let go however the test ends, so that the origin's thread can be joined.
  struct TLetGo {
    std::promise<void>& release;
    bool done = false;
    void operator()() {
      if (!std::exchange(done, true)) release.set_value();
    }
    ~TLetGo() { (*this)(); }
  } letGo{release};
  const std::string answer =
      Head("text/html", "Content-Encoding: gzip\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(coded.size()) + "\r\n");
  // Two sites: one answers one connection at a time.
  ScriptedOrigin slowSite([&](int socket, const std::string&) {
    ScriptedOrigin::Write(socket, answer + coded.substr(0, coded.size() / 2));
    released.wait();
    ScriptedOrigin::Write(socket, coded.substr(coded.size() / 2));
  });
  ScriptedOrigin quickSite(
      [&](int socket, const std::string&) { ScriptedOrigin::Write(socket, answer + coded); });
  StartFiltering();
  program_.SetVerdict(PF_OBJECT_HTTP_RESPONSE, PF_PART_BYPASS);
  const auto user = static_cast<std::uint32_t>(::getuid());
  const auto get = [&](const ScriptedOrigin& site) {
    return "GET " + Url(site.Port(), "/page") +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  };
  RawClient slow(ProxyPort());
  slow.Send(get(slowSite));
  ASSERT_NE(slow.ReadHead().find(" 200 "), std::string::npos);
  RawClient quick(ProxyPort());
  quick.Send(get(quickSite));
  // The slots change on the kit's threads, with no event of the program's to wait for.
  const auto eventually = [](const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  };
  ASSERT_TRUE(eventually([&] { return slots.Waiting(user) == 1; }));
  EXPECT_TRUE(quick.NothingToRead());
  EXPECT_EQ(program_.Objects(PF_OBJECT_HTTP_RESPONSE).size(), 1u);

  letGo();
  const std::string slowRest = slow.ReadAll();
  const std::string quickAll = quick.ReadAll();
  EXPECT_TRUE(slowRest.ends_with("0\r\n\r\n"));
  EXPECT_NE(quickAll.find(" 200 "), std::string::npos);
  EXPECT_TRUE(quickAll.ends_with("0\r\n\r\n"));
  EXPECT_NE(quickAll.find("line 2999 of the page"), std::string::npos);
  EXPECT_EQ(program_.Objects(PF_OBJECT_HTTP_RESPONSE).size(), 2u);
  EXPECT_TRUE(eventually([&] { return slots.Open(user) == 0 && slots.Waiting(user) == 0; }));
}

TEST_F(HttpFilteringTest, AClientThatStopsReadingThrottlesTheOrigin) {
  const std::size_t total = 64 << 20;
  const std::string piece(64 << 10, 'z');
  std::atomic<std::size_t> sent = 0;
  std::atomic<bool> stalled = false;
  ScriptedOrigin origin([&](int socket, const std::string&) {
    // A write that cannot go on for a while means the proxy stopped reading.
    const timeval patience{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    if (!ScriptedOrigin::Write(
            socket, Head("text/html", "Content-Length: " + std::to_string(total) + "\r\n"))) {
      return;
    }
    while (sent < total) {
      if (!ScriptedOrigin::Write(socket, piece)) {
        stalled = true;
        return;
      }
      sent += piece.size();
    }
  });
  StartFiltering();
  for (const int verdict : {PF_PART_BYPASS, PF_PART_SEND_AND_CONTINUE}) {
    SCOPED_TRACE(verdict);
    program_.Reset(TestProgram::Transport::Network);
    program_.SetVerdict(PF_OBJECT_HTTP_RESPONSE, verdict);
    sent = 0;
    stalled = false;
    RawClient client(ProxyPort());
    const std::string url = Url(origin.Port(), "/big");
    client.Send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_NE(client.ReadHead().find(" 200 "), std::string::npos);
    std::size_t read = 0;
    while (read < (1 << 20)) read += client.ReadSome().size();
    // The client reads no more: the origin has to stop long before the end of the body.
    for (int i = 0; i < 6000 && !stalled && sent < total; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(stalled);
    EXPECT_LT(sent, total / 2);
  }
}

// A page the program edits as it streams, its site's side paused as the core pauses it past the
// HTML budget: the client's close is still seen, and the site's side is closed with it rather
// than kept for a page nobody reads.
TEST_F(HttpFilteringTest, AClientThatGoesWhileItsPageWaitsTakesTheSitesSideWithIt) {
  std::promise<void> siteClosed;
  ScriptedOrigin origin([&](int socket, const std::string&) {
    const std::string open = "<html><body><div title=\"" + std::string(16 << 10, 'a');
    if (!ScriptedOrigin::Write(socket,
                               Head("text/html", "Transfer-Encoding: chunked\r\n") + Chunk(open))) {
      return;
    }
    // A guard far beyond the test's pace, so that a fault ends the origin too.
    const timeval guard{120, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    char buffer[4096];
    while (::recv(socket, buffer, sizeof buffer, 0) > 0) {
    }
    siteClosed.set_value();
  });
  StartFiltering();
  program_.SetVerdict(PF_OBJECT_HTTP_RESPONSE, PF_PART_SEND_AND_CONTINUE);
  RawClient client(ProxyPort());
  client.Send("GET " + Url(origin.Port(), "/page") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_NE(client.ReadHead().find(" 200 "), std::string::npos);
  const ENDPOINT_ID id = program_.Objects(PF_OBJECT_HTTP_RESPONSE).front().Id;
  ASSERT_EQ(nf_tcpSetConnectionState(id, NF_READS_SITE_PAUSED), NF_STATUS_SUCCESS);
  ::shutdown(client.Fd(), SHUT_WR);
  // A guard far beyond the test's pace: a fault, not a timing.
  EXPECT_EQ(siteClosed.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(client.WaitForClose());
}

// Whether the other side closed within the deadline (the idle limits are far longer).
bool ClosedWithin(const RawClient& client, std::chrono::seconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd ready{client.Fd(), POLLIN, 0};
    if (::poll(&ready, 1, 100) != 1) continue;
    if (::recv(client.Fd(), buffer, sizeof(buffer), 0) <= 0) return true;
  }
  return false;
}

TEST_F(HttpFilteringTest, ARequestThatAsksToCloseGetsItsConnectionClosedAfterTheAnswer) {
  // The origin answers and keeps its side open until the proxy ends its own.
  ScriptedOrigin origin([&](int socket, const std::string&) {
    ScriptedOrigin::Write(socket, Head("text/plain", "Content-Length: 2\r\n") + "ok");
    pollfd ended{socket, POLLIN, 0};
    char byte;
    while (::poll(&ended, 1, 30000) == 1 && ::recv(socket, &byte, 1, 0) > 0) {
    }
  });
  StartFiltering(R"("limits": {"keptIdleTimeoutMs": 120000})");
  struct Case {
    const char* name;
    std::string version;
    std::string fields;
    bool closes;
  };
  const Case cases[] = {
      {"Connection: close", "HTTP/1.1", "Connection: close\r\n", true},
      {"among other options", "HTTP/1.1", "Connection: foo, Close\r\n", true},
      {"HTTP/1.0", "HTTP/1.0", "", true},
      {"HTTP/1.0 kept alive", "HTTP/1.0", "Connection: keep-alive\r\n", false},
      {"HTTP/1.1", "HTTP/1.1", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(ProxyPort());
    client.Send("GET " + Url(origin.Port(), "/") + " " + c.version + "\r\nHost: 127.0.0.1\r\n" +
                c.fields + "\r\n");
    EXPECT_NE(client.ReadHead().find(" 200 "), std::string::npos);
    if (c.closes) {
      EXPECT_TRUE(ClosedWithin(client, std::chrono::seconds(10)));
    } else {
      EXPECT_TRUE(client.NothingToRead() || client.ReadSome() == "ok");
    }
  }
}

}  // namespace
}  // namespace veq::test
