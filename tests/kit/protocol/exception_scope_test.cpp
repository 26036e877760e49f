// What a TLS exception reaches in the protocol layer: one program, host and port (an address only
// for bytes that name no host); none for a site that never answered, nor for a failed site whose
// host the program filters; and never a host that the program blocks as a whole. Driven by byte
// arrays, as the layer's other tests.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "foundation/system/spawn.h"
#include "kit/abi/veqkit.h"
#include "kit/network/executable_path.h"
#include "kit/protocol/protocol_kit.h"
#include "kit/protocol/tls_exceptions.h"
#include "tests/kit/protocol/client_hello_maker.h"
#include "tests/kit/protocol/protocol_fixture.h"
#include "tests/kit/protocol/test_program.h"

namespace veq::test {
namespace {

constexpr const char* kHost = "site.test";
constexpr const char* kAddress = "192.0.2.50";
const std::string kNotTls("\x00\x01\x02", 3);

// A second program: a process whose executable is not the test's.
class OtherProgram {
 public:
  OtherProgram() : pid_(SpawnProcess({"sleep", "600"})) {}
  ~OtherProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      WaitForExit(pid_, -1);
    }
  }
  std::uint32_t Id() const { return static_cast<std::uint32_t>(pid_); }

 private:
  pid_t pid_;
};

class ExceptionScopeTest : public ProtocolLayerFixture {
 protected:
  // Kind 1: the site answered something that is no TLS.
  void FailTheSiteHandshake(std::uint32_t program, const char* address, std::uint16_t port,
                            std::uint32_t user = ::getuid()) {
    const ENDPOINT_ID id = Connect(address, port, program, user);
    Send(id, MakeClientHello({kHost, {}}));
    Receive(id, "HTTP/1.1 400 Bad Request\r\n\r\n");
  }
  // Kind 2: the application sent neither TLS nor HTTP.
  void SendNeitherTlsNorHttp(std::uint32_t program, const char* address, std::uint16_t port) {
    const ENDPOINT_ID id = Connect(address, port, program, ::getuid());
    Send(id, kNotTls);
  }
  // Whether a hello naming the host is intercepted (raises 101); the connection is then closed.
  bool Intercepted(std::uint32_t program, const char* address, std::uint16_t port, const char* host,
                   std::uint32_t user = ::getuid()) {
    const std::size_t before = program_.PartsOf(PF_OBJECT_TLS_HANDSHAKE_OUTGOING).size();
    const ENDPOINT_ID id = Connect(address, port, program, user);
    const std::string hello = MakeClientHello({host, {}});
    Send(id, hello);
    const bool intercepted = program_.PartsOf(PF_OBJECT_TLS_HANDSHAKE_OUTGOING).size() > before;
    if (!intercepted) {
      EXPECT_EQ(program_.Posted(id).ToServer, hello) << "relayed raw";
    }
    Close(id);
    return intercepted;
  }
};

TEST_F(ExceptionScopeTest, AnExceptionIsForOneProgramHostAndPort) {
  const OtherProgram other;
  ASSERT_GT(other.Id(), 0u);
  struct Probe {
    const char* name;
    std::uint32_t program;
    const char* address;
    std::uint16_t port;
    const char* host;
    bool rawAfterSiteFailure;        // kind 1: by host name
    bool rawAfterNeitherTlsNorHttp;  // kind 2: by address, for bytes that name no host
  };
  const Probe probes[] = {
      {"the same", self_, kAddress, 443, kHost, true, false},
      {"another program", other.Id(), kAddress, 443, kHost, false, false},
      {"an unknown program", 0, kAddress, 443, kHost, false, false},
      {"another port", self_, kAddress, 8443, kHost, false, false},
      {"another host at the address", self_, kAddress, 443, "other.test", false, false},
      {"the host at another address", self_, "192.0.2.51", 443, kHost, true, false},
  };
  // The program filters nothing on the host: a failed site may pass raw.
  program_.SetVerdict(PF_OBJECT_TLS_SERVER_NAME, PF_PART_BYPASS);
  for (const bool siteFailure : {true, false}) {
    SCOPED_TRACE(siteFailure ? "the site's handshake failed" : "neither TLS nor HTTP");
    for (int kind = 0; kind < PF_EXCEPTION_KINDS; ++kind) pfc_deleteExceptions(kind);
    siteFailure ? FailTheSiteHandshake(self_, kAddress, 443)
                : SendNeitherTlsNorHttp(self_, kAddress, 443);
    for (const Probe& probe : probes) {
      SCOPED_TRACE(probe.name);
      const bool raw = siteFailure ? probe.rawAfterSiteFailure : probe.rawAfterNeitherTlsNorHttp;
      EXPECT_EQ(Intercepted(probe.program, probe.address, probe.port, probe.host), !raw);
    }
  }
}

// Whatever made it, an exception passes a hello raw only where the program, asked about the host
// then, filters nothing there; a host it blocks is closed, and any other is intercepted as if
// there were no exception.
TEST_F(ExceptionScopeTest, AnExceptionPassesRawOnlyWhereTheProgramFiltersNothing) {
  enum class Outcome { Raw, Intercepted, Closed };
  struct Case {
    const char* name;
    kit::TTlsExceptionKind kind;
    const char* sni;  // the hello's name; the exception is for it, else for the address
    int verdict;      // the program's on the host
    Outcome outcome;
  };
  using Kind = kit::TTlsExceptionKind;
  const Case cases[] = {
      {"refused, nothing filtered", Kind::ClientRefused, kHost, PF_PART_BYPASS, Outcome::Raw},
      {"refused, filtered", Kind::ClientRefused, kHost, PF_PART_FILTER, Outcome::Intercepted},
      {"refused, blocked", Kind::ClientRefused, kHost, PF_PART_BLOCK, Outcome::Closed},
      {"site failed, nothing filtered", Kind::UpstreamFailed, kHost, PF_PART_BYPASS, Outcome::Raw},
      {"site failed, filtered", Kind::UpstreamFailed, kHost, PF_PART_FILTER, Outcome::Intercepted},
      {"neither TLS nor HTTP, nothing filtered", Kind::NotTlsNorHttp, "", PF_PART_BYPASS,
       Outcome::Raw},
      {"neither TLS nor HTTP, filtered", Kind::NotTlsNorHttp, "", PF_PART_FILTER,
       Outcome::Intercepted},
      {"neither TLS nor HTTP, blocked", Kind::NotTlsNorHttp, "", PF_PART_BLOCK, Outcome::Closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_.Reset(TestProgram::Transport::Record);
    for (int kind = 0; kind < PF_EXCEPTION_KINDS; ++kind) pfc_deleteExceptions(kind);
    const std::string host = *c.sni != '\0' ? c.sni : kAddress;
    kit::TProtocolKit::Instance().Exceptions().Add(
        static_cast<int>(c.kind), {kit::ExecutablePath(self_), selfUser_, host, 443});
    program_.SetVerdict(PF_OBJECT_TLS_SERVER_NAME, c.verdict);
    const ENDPOINT_ID id = Connect(kAddress, 443, self_, selfUser_);
    const std::string hello = MakeClientHello({c.sni, {}});
    Send(id, hello);
    const auto asked = program_.PartsOf(PF_OBJECT_TLS_SERVER_NAME);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Host, host);
    const PostedBytes posted = program_.Posted(id);
    EXPECT_EQ(program_.PartsOf(PF_OBJECT_TLS_HANDSHAKE_OUTGOING).size(),
              c.outcome == Outcome::Intercepted ? 1u : 0u);
    EXPECT_EQ(posted.ToServer == hello, c.outcome == Outcome::Raw);
    EXPECT_EQ(pfc_canDisableFiltering(id), c.outcome == Outcome::Raw);
    EXPECT_EQ(posted.ClientEnded, c.outcome == Outcome::Closed);
    Close(id);
  }
}

// Unknown programs would all share one key: one's failure would exempt every other's.
TEST_F(ExceptionScopeTest, AConnectionOfAnUnknownProgramMakesNoException) {
  program_.SetVerdict(PF_OBJECT_TLS_SERVER_NAME, PF_PART_BYPASS);  // nothing filtered there
  for (const bool siteFailure : {true, false}) {
    SCOPED_TRACE(siteFailure ? "the site's handshake failed" : "neither TLS nor HTTP");
    for (int kind = 0; kind < PF_EXCEPTION_KINDS; ++kind) pfc_deleteExceptions(kind);
    siteFailure ? FailTheSiteHandshake(0, kAddress, 443) : SendNeitherTlsNorHttp(0, kAddress, 443);
    const char* host = siteFailure ? kHost : "";
    EXPECT_TRUE(Intercepted(0, kAddress, 443, host));
    EXPECT_TRUE(Intercepted(self_, kAddress, 443, host));
    // The same from a known program is kept.
    siteFailure ? FailTheSiteHandshake(self_, kAddress, 443)
                : SendNeitherTlsNorHttp(self_, kAddress, 443);
    EXPECT_FALSE(Intercepted(self_, kAddress, 443, host));
  }
}

// An exception is filed under the user the kernel gave the connection's socket, whichever process
// has it: a socket handed to another user's program (a set-user-id one) stays its maker's, and
// dropping the maker's exceptions drops it.
TEST_F(ExceptionScopeTest, AnExceptionIsTheSocketsUsersWhoeverHasIt) {
  const OtherProgram receiver;  // runs as the test's own user
  ASSERT_GT(receiver.Id(), 0u);
  constexpr std::uint32_t kMaker = 4242;
  const int kind = static_cast<int>(kit::TTlsExceptionKind::UpstreamFailed);
  program_.SetVerdict(PF_OBJECT_TLS_SERVER_NAME, PF_PART_BYPASS);
  pfc_deleteExceptions(kind);
  FailTheSiteHandshake(receiver.Id(), kAddress, 443, kMaker);
  EXPECT_FALSE(Intercepted(receiver.Id(), kAddress, 443, kHost, kMaker));
  EXPECT_TRUE(Intercepted(receiver.Id(), kAddress, 443, kHost, kMaker + 1)) << "another user's";
  pfc_deleteUserExceptions(kind, static_cast<std::uint32_t>(::getuid()));
  EXPECT_FALSE(Intercepted(receiver.Id(), kAddress, 443, kHost, kMaker))
      << "not the receiver's user's";
  pfc_deleteUserExceptions(kind, kMaker);
  EXPECT_TRUE(Intercepted(receiver.Id(), kAddress, 443, kHost, kMaker));
}

TEST_F(ExceptionScopeTest, AFailedSiteWhoseHostIsFilteredIsInterceptedAgain) {
  struct Case {
    const char* name;
    int verdict;  // the program's answer on the host
    bool raw;
  };
  const Case cases[] = {
      {"nothing to filter", PF_PART_BYPASS, true},
      {"filtered", PF_PART_FILTER, false},
      {"blocked", PF_PART_BLOCK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pfc_deleteExceptions(static_cast<int>(kit::TTlsExceptionKind::UpstreamFailed));
    program_.SetVerdict(PF_OBJECT_TLS_SERVER_NAME, c.verdict);
    const std::size_t asked = program_.PartsOf(PF_OBJECT_TLS_SERVER_NAME).size();
    const ENDPOINT_ID id = Connect(kAddress, 443, self_, selfUser_);
    Send(id, MakeClientHello({kHost, {}}));
    Receive(id, "HTTP/1.1 400 Bad Request\r\n\r\n");
    EXPECT_TRUE(program_.Posted(id).ClientEnded) << "this connection fails closed";
    const auto parts = program_.PartsOf(PF_OBJECT_TLS_SERVER_NAME);
    ASSERT_EQ(parts.size(), asked + 1) << "the program is asked about the host";
    EXPECT_EQ(parts.back().Host, kHost);
    program_.SetVerdict(PF_OBJECT_TLS_SERVER_NAME, PF_PART_BYPASS);
    EXPECT_EQ(Intercepted(self_, kAddress, 443, kHost), !c.raw);
  }
}

TEST_F(ExceptionScopeTest, ASiteThatSpeaksFirstExemptsNoNamedHost) {
  program_.SetVerdict(PF_OBJECT_TLS_SERVER_NAME, PF_PART_BYPASS);
  struct Case {
    const char* name;
    std::string first;  // what the application sends on the next connection
    bool raw;
  };
  const Case cases[] = {
      {"a hello naming a host", MakeClientHello({"other.test", {}}), false},
      {"plain HTTP", "GET / HTTP/1.1\r\nHost: other.test\r\n\r\n", false},
      {"bytes that name no host", kNotTls, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int kind = 0; kind < PF_EXCEPTION_KINDS; ++kind) pfc_deleteExceptions(kind);
    const ENDPOINT_ID first = Connect(kAddress, 443, self_, selfUser_);
    Receive(first, "220 hello\r\n");
    Close(first);
    const ENDPOINT_ID id = Connect(kAddress, 443, self_, selfUser_);
    Send(id, c.first);
    EXPECT_EQ(pfc_canDisableFiltering(id), c.raw);
    Close(id);
  }
}

TEST_F(ExceptionScopeTest, ASiteThatSpeaksDuringTheHelloIsClosedNotRelayed) {
  const std::string hello = MakeClientHello({kHost, {}});
  const ENDPOINT_ID id = Connect(kAddress, 443, self_, selfUser_);
  Send(id, hello.substr(0, 10));
  Receive(id, std::string("\x15\x03\x03\x00\x02\x01\x64", 7));  // a warning alert
  Send(id, hello.substr(10));
  const PostedBytes posted = program_.Posted(id);
  EXPECT_EQ(posted.ToServer, "");
  EXPECT_EQ(posted.ToClient, "");
  EXPECT_TRUE(posted.ClientEnded);
  EXPECT_TRUE(posted.ServerEnded);
}

TEST_F(ExceptionScopeTest, ASiteThatNeverAnsweredMakesNoException) {
  program_.SetVerdict(PF_OBJECT_TLS_SERVER_NAME, PF_PART_BYPASS);
  struct Case {
    const char* name;
    std::string answer;  // what the site sent before it closed
    bool exception;
  };
  const Case cases[] = {
      {"closed before answering", "", false},
      {"closed after part of its hello", std::string("\x16\x03\x03\x00", 4), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pfc_deleteExceptions(static_cast<int>(kit::TTlsExceptionKind::UpstreamFailed));
    const ENDPOINT_ID id = Connect(kAddress, 443, self_, selfUser_);
    Send(id, MakeClientHello({kHost, {}}));
    if (!c.answer.empty()) Receive(id, c.answer);
    ReceiveEnd(id);
    // Fails closed either way: the application never sees a certificate of ours.
    EXPECT_TRUE(program_.Posted(id).ClientEnded);
    EXPECT_TRUE(program_.Posted(id).ServerEnded);
    EXPECT_EQ(Intercepted(self_, kAddress, 443, kHost), !c.exception);
  }
}

TEST_F(ExceptionScopeTest, AHostTheProgramBlocksStaysBlockedUnderAnException) {
  const std::string hello = MakeClientHello({kHost, {}});
  struct Case {
    const char* name;
    bool siteFailure;  // else neither TLS nor HTTP
    const std::string& bytes;
    const char* askedHost;
  };
  const Case cases[] = {
      {"site failure, hello", true, hello, kHost},
      {"neither TLS nor HTTP, other bytes", false, kNotTls, kAddress},
  };
  for (const Case& c : cases) {
    for (const int verdict : {PF_PART_BLOCK, PF_PART_BYPASS}) {
      SCOPED_TRACE(std::string(c.name) + ", verdict " + std::to_string(verdict));
      program_.Reset(TestProgram::Transport::Record);
      for (int kind = 0; kind < PF_EXCEPTION_KINDS; ++kind) pfc_deleteExceptions(kind);
      program_.SetVerdict(PF_OBJECT_TLS_SERVER_NAME, PF_PART_BYPASS);
      c.siteFailure ? FailTheSiteHandshake(self_, kAddress, 443)
                    : SendNeitherTlsNorHttp(self_, kAddress, 443);
      const std::size_t before = program_.PartsOf(PF_OBJECT_TLS_SERVER_NAME).size();
      program_.SetVerdict(PF_OBJECT_TLS_SERVER_NAME, verdict);
      const ENDPOINT_ID id = Connect(kAddress, 443, self_, selfUser_);
      Send(id, c.bytes);
      EXPECT_EQ(program_.PartsOf(PF_OBJECT_TLS_HANDSHAKE_OUTGOING).size(), c.siteFailure ? 1u : 0u);
      const auto asked = program_.PartsOf(PF_OBJECT_TLS_SERVER_NAME);
      ASSERT_EQ(asked.size(), before + 1);
      EXPECT_EQ(asked.back().Id, id);
      EXPECT_EQ(asked.back().Host, c.askedHost);
      const PostedBytes posted = program_.Posted(id);
      if (verdict == PF_PART_BLOCK) {
        EXPECT_EQ(posted.ToServer, "");
        EXPECT_TRUE(posted.ServerEnded);
        EXPECT_TRUE(posted.ClientEnded);
      } else {
        EXPECT_EQ(posted.ToServer, c.bytes);
        EXPECT_TRUE(pfc_canDisableFiltering(id));
      }
      Close(id);
    }
  }
}

}  // namespace
}  // namespace veq::test
