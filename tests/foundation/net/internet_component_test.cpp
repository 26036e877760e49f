/*
 * Drives the internet component through downloads, text requests, form posts and proxies against
 * servers on the loopback address. The fixture clears the proxy environment and supplies a
 * temporary folder, a recording log and a component that can trust a test server's authority.
 * Tests compare three sides of each exchange: what the caller gets, what the server received and
 * what was logged. The download tests also check that a failure leaves the old target in place and
 * that no second file stays in the folder.
 */
#include "foundation/net/internet_component.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/version.h"
#include "tests/support/file_io.h"
#include "tests/support/https_test_server.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/recording_log.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using test::HttpsTestServer;
using Transport = HttpsTestServer::Transport;

// Adding 16 to the window bits asks zlib for a gzip header and trailer in place of its own.
constexpr int kGzip = 15 + 16;  // zlib window bits for a gzip wrapper
constexpr int kZlib = 15;       // the zlib wrapper an HTTP "deflate" body carries

// Compresses the whole text in one deflate call. That works because the output buffer is made
// large enough beforehand, so Z_FINISH can reach the end of the stream at once.
std::string Compress(std::string_view text, int windowBits) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  // The bound is asked for after deflateInit2, so it takes the chosen settings into account; 32
  // bytes are added as a margin. The surplus is cut off with total_out, which has to be read
  // before deflateEnd.
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Whether something listens on a loopback port.
bool Listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A completed connection means that something listens there. The socket is closed in either
  // case, and nothing is sent.
  const bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return open;
}

using test::ReadFile;

// The order of a directory iteration is not specified, so a comparison of the result is reliable
// only for a folder with at most one entry, as in these tests.
std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

HttpResponse Status(int status, std::string reason) {
  HttpResponse response;
  response.Status = status;
  response.Reason = std::move(reason);
  return response;
}

// The location is sent as given, so a test can pass a full address or just a path.
HttpResponse Redirect(int status, const std::string& location) {
  HttpResponse response = Status(status, "Moved");
  response.Headers = {{"Location", location}};
  return response;
}

HttpResponse Body(std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpResponse response;
  response.Headers = std::move(headers);
  response.Body = std::move(body);
  return response;
}

class InternetComponentTest : public ::testing::Test {
 protected:
  // A proxy of the machine running the tests must not come between them and their servers.
  test::ScopedEnv noProxy_{"no_proxy", "127.0.0.1,localhost"};
  // Passing nullptr takes the variable out of the environment for the test, where no_proxy above
  // gets a value instead.
  test::ScopedEnv httpProxy_{"http_proxy", nullptr};
  test::ScopedEnv httpsProxy_{"https_proxy", nullptr};
  test::ScopedEnv allProxy_{"all_proxy", nullptr};
  test::TempDir folder_;
  // Shared with the components, so a test can read what they logged, even after a temporary
  // component is gone.
  std::shared_ptr<test::RecordingLog> log_ = std::make_shared<test::RecordingLog>();

  // Without a server argument no extra authority is set, and the certificate of a TLS test server
  // would be refused. Components from one test write to the same log.
  std::unique_ptr<TVEQInternetComponent> Component(const HttpsTestServer* tls = nullptr) {
    auto component = std::make_unique<TVEQInternetComponent>();
    component->SetLogger(log_);
    if (tls != nullptr) component->SetCaFile(tls->CaFile());
    return component;
  }
  std::string Target() const { return folder_.Path() + "list.txt"; }
};

TEST_F(InternetComponentTest, DownloadLandsByteForByte) {
  std::string payload;
  // The pattern covers every byte value, zero included, and shifts by one every 256 bytes: byte 0
  // is 0, byte 1 is 7, and byte 256 is 1 again instead of 0. A short block that is lost, repeated
  // or changed by text handling therefore shows up.
  for (int i = 0; i < 300000; ++i) payload.push_back(static_cast<char>((i * 7 + i / 256) % 256));
  for (const Transport transport : {Transport::Plain, Transport::Tls}) {
    SCOPED_TRACE(transport == Transport::Tls ? "https" : "http");
    HttpsTestServer server(transport, [&](const HttpRequest&) {
      return Body(payload, {{"Content-Type", "application/octet-stream"}});
    });
    // The target already exists, so the download also has to replace older content. The temporary
    // stream closes at the end of this statement, before the component touches the file.
    std::ofstream(Target()) << "old list";
    auto component = Component(&server);

    ASSERT_TRUE(component->GetUrlFile(server.BaseUrl() + "/windows/filters/1.txt", Target()));
    EXPECT_EQ(ReadFile(Target()), payload);
    // The list is the only file left, so nothing used during the download stays behind.
    EXPECT_EQ(FileNames(folder_.Path()), std::vector<std::string>{"list.txt"});
    EXPECT_TRUE(log_->Lines().empty());
    const std::vector<HttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Target, "/windows/filters/1.txt");
    EXPECT_EQ(requests[0].Header("User-Agent"),
              "Tessaline/" + std::string(kVersionText) + " (X11; Linux)");
    EXPECT_EQ(requests[0].Header("Accept-Encoding"), "gzip, deflate");
  }
}

TEST_F(InternetComponentTest, EmptyAnswerIsCommittedAsAnEmptyFile) {
  HttpsTestServer server(Transport::Plain, [](const HttpRequest&) { return Body(""); });
  ASSERT_TRUE(Component()->GetUrlFile(server.BaseUrl() + "/empty.txt", Target()));
  // Existence is checked apart from the content, because an empty text alone would not prove that
  // a file was written.
  EXPECT_TRUE(std::filesystem::exists(Target()));
  EXPECT_EQ(ReadFile(Target()), "");
}

TEST_F(InternetComponentTest, FailedDownloadLeavesTheTargetAndNoTemporaryFile) {
  // Each path stands for one kind of failure. Any other path answers with a body, so a redirect
  // followed by mistake would succeed and be noticed.
  HttpsTestServer plain(Transport::Plain, [](const HttpRequest& request) {
    if (request.Target == "/missing") return Status(404, "Not Found");
    if (request.Target == "/loop") return Redirect(302, "/loop");
    if (request.Target == "/to-file") return Redirect(301, "file:///etc/passwd");
    return Body("must never be fetched");
  });
  // Sends an https request on to a plain http address, which the component must refuse before it
  // contacts the plain server.
  HttpsTestServer tls(Transport::Tls, [&](const HttpRequest&) {
    return Redirect(302, plain.BaseUrl() + "/downgraded");
  });
  HttpsTestServer untrusted(Transport::Tls, [](const HttpRequest&) { return Body("x"); });
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/list.txt";
  // Begins the warning for failures that have no HTTP status; a status such as 404 is logged in a
  // shorter form without it.
  constexpr std::string_view kError = "[HTTP] GetUrlFile failed: VeqHttpException: ";
  struct Case {
    const char* name;
    std::string url;
    std::string warning;  // exact, or the beginning when it ends with ": "
  } cases[] = {
      {"not found", plain.BaseUrl() + "/missing", "[HTTP] GetUrlFile failed: status=404"},
      {"refused", refused, std::string(kError)},
      {"redirect loop", plain.BaseUrl() + "/loop",
       std::string(kError) + "Too many redirects (more than 10)"},
      {"https to http", tls.BaseUrl() + "/list.txt",
       std::string(kError) + "A redirect from https to another scheme was refused"},
      {"redirect to a file", plain.BaseUrl() + "/to-file",
       std::string(kError) + "Only http and https addresses can be fetched"},
      {"file address", "file:///etc/hostname",
       std::string(kError) + "Only http and https addresses can be fetched"},
      {"other scheme", "ftp://127.0.0.1/list.txt",
       std::string(kError) + "Only http and https addresses can be fetched"},
      {"untrusted certificate", untrusted.BaseUrl() + "/list.txt", std::string(kError)},
  };
  // Trusts the authority of tls and nothing is set for the third server, whose certificate must
  // therefore fail the check.
  auto component = Component(&tls);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(Target()) << "old list";
    // The log grows through the whole loop, so each case measures from its own starting count and
    // expects exactly one new line.
    const std::size_t logged = log_->Lines().size();

    EXPECT_FALSE(component->GetUrlFile(c.url, Target()));
    EXPECT_EQ(ReadFile(Target()), "old list");
    EXPECT_EQ(FileNames(folder_.Path()), std::vector<std::string>{"list.txt"});
    const std::vector<std::string> lines = log_->Lines();
    ASSERT_EQ(lines.size(), logged + 1);
    if (c.warning.ends_with(": ")) {
      EXPECT_TRUE(lines.back().starts_with(c.warning)) << lines.back();
      // A warning compared by its beginning must still have a text after it; the prefix alone
      // would tell a reader nothing.
      EXPECT_GT(lines.back().size(), c.warning.size());
    } else {
      EXPECT_EQ(lines.back(), c.warning);
    }

    // A caller that reports the failure itself is told the reason, and nothing is logged.
    std::string fileFailure;
    std::string contentFailure;
    // These overloads take a string for the reason. The log count after both calls must still be
    // what it was after the first one.
    EXPECT_FALSE(component->GetUrlFile(c.url, Target(), fileFailure));
    EXPECT_EQ(component->GetUrlContent(c.url, contentFailure), "");
    EXPECT_EQ(ReadFile(Target()), "old list");
    EXPECT_EQ(log_->Lines().size(), logged + 1);
    if (c.warning.ends_with(": ")) {  // the library's text, with timings in it
      EXPECT_FALSE(fileFailure.empty());
      EXPECT_FALSE(contentFailure.empty());
    } else {
      // Cutting off the common beginning leaves the bare reason, such as "Too many redirects (more
      // than 10)". The one exact warning without that beginning is the 404 case, whose reason is
      // worded differently from its log line.
      const std::string reason =
          c.warning.starts_with(kError) ? c.warning.substr(kError.size()) : "HTTP status 404";
      EXPECT_EQ(fileFailure, reason);
      EXPECT_EQ(contentFailure, reason);
    }
  }
  // The loop was followed ten times by each of the three calls; nothing reached the plain
  // server from the https one.
  std::size_t loops = 0;
  for (const HttpRequest& request : plain.Requests()) {
    EXPECT_NE(request.Target, "/downgraded");
    loops += request.Target == "/loop" ? 1 : 0;
  }
  // Each call asks for the address once and then follows ten redirects, which makes 11 requests.
  // Three calls give 33.
  EXPECT_EQ(loops, 33u);
}

TEST_F(InternetComponentTest, EmptyArgumentsFailQuietly) {
  auto component = Component();
  // An empty address, target, host or resource is turned down before anything is logged, unlike
  // the failures in the test above.
  EXPECT_FALSE(component->GetUrlFile("", Target()));
  EXPECT_FALSE(component->GetUrlFile("http://127.0.0.1/", ""));
  EXPECT_EQ(component->GetUrlContent(""), "");
  EXPECT_EQ(component->WebPostData("", "/x", "a=1", ""), "");
  EXPECT_EQ(component->WebPostData("127.0.0.1", "", "a=1", ""), "");
  EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(InternetComponentTest, RedirectsAreFollowedToOtherHostsAndToHttps) {
  HttpsTestServer tls(Transport::Tls, [](const HttpRequest&) { return Body("secure list"); });
  HttpsTestServer other(Transport::Plain, [](const HttpRequest&) { return Body("other list"); });
  // "localhost" is another host name than the 127.0.0.1 the first request went to.
  const std::string otherHost =
      "http://localhost:" + other.Host().substr(other.Host().find(':') + 1);
  // The number after the last slash selects the redirect status. For "/relative/302" the answer
  // points to "/other/200" on this same server, and the 200 there yields a body; "/other/302" goes
  // on to the other host instead.
  HttpsTestServer first(Transport::Plain, [&](const HttpRequest& request) {
    const int status = std::stoi(request.Target.substr(request.Target.rfind('/') + 1));
    if (request.Target.starts_with("/secure/")) return Redirect(status, tls.BaseUrl() + "/list");
    if (request.Target.starts_with("/relative/")) return Redirect(status, "/other/200");
    if (request.Target.starts_with("/other/") && status == 200) return Body("relative list");
    return Redirect(status, otherHost + "/list");
  });
  auto component = Component(&tls);
  // Covers permanent and temporary redirects, including 307 and 308, which keep the request
  // method.
  for (const int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    const std::string code = std::to_string(status);
    ASSERT_TRUE(component->GetUrlFile(first.BaseUrl() + "/other/" + code, Target()));
    EXPECT_EQ(ReadFile(Target()), "other list");
    EXPECT_EQ(component->GetUrlContent(first.BaseUrl() + "/secure/" + code), "secure list");
    EXPECT_EQ(component->GetUrlContent(first.BaseUrl() + "/relative/" + code), "relative list");
  }
  EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(InternetComponentTest, ContentIsDecodedByCharsetAndContentEncoding) {
  const std::string cp1251 = "\xcf\xf0\xe8\xe2\xe5\xf2";  // "Привет"
  // A null type or encoding means that the header is not sent at all, which is different from
  // sending it empty. The bodies hold raw bytes, while the expected texts are UTF-8.
  struct Case {
    const char* name;
    const char* contentType;
    const char* contentEncoding;
    std::string body;
    std::string expected;
  } cases[] = {
      {"windows-1251", "text/plain; charset=windows-1251", nullptr, cp1251, "Привет"},
      {"quoted charset", "text/plain; format=flowed; Charset=\"WINDOWS-1251\"", nullptr, cp1251,
       "Привет"},
      {"gzip", "text/plain", "gzip", Compress("Grüße, list", kGzip), "Grüße, list"},
      {"deflate", "text/plain; charset=utf-8", "deflate", Compress("! Title", kZlib), "! Title"},
      {"gzip windows-1251", "text/plain; charset=windows-1251", "gzip", Compress(cp1251, kGzip),
       "Привет"},
      {"no charset", "text/plain", nullptr, "Grüße", "Grüße"},
      {"byte-order mark", "text/plain", nullptr, "\xEF\xBB\xBFlist", "list"},
      {"not UTF-8", "text/plain", nullptr, "caf\xe9", "café"},
      {"unknown charset", "text/plain; charset=x-no-such-set", nullptr, "Grüße", "Grüße"},
      {"no content type", nullptr, nullptr, "plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler reads the current case, so each case gets a server of its own that ends with the
    // loop pass. In the combined case the body has to be unpacked first and only then decoded by
    // its charset.
    HttpsTestServer server(Transport::Plain, [&](const HttpRequest&) {
      HttpResponse response = Body(c.body);
      if (c.contentType != nullptr) response.Headers.emplace_back("Content-Type", c.contentType);
      if (c.contentEncoding != nullptr) {
        response.Headers.emplace_back("Content-Encoding", c.contentEncoding);
      }
      return response;
    });
    // A new component for each case keeps connections and cookies from carrying over.
    EXPECT_EQ(Component()->GetUrlContent(server.BaseUrl() + "/filters.json"), c.expected);
  }
  EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(InternetComponentTest, GetUrlContentFailuresAreLogged) {
  HttpsTestServer server(Transport::Plain,
                         [](const HttpRequest&) { return Status(500, "Server Error"); });
  auto component = Component();
  EXPECT_EQ(component->GetUrlContent(server.BaseUrl() + "/filters.json"), "");
  EXPECT_EQ(component->GetUrlContent(
                "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/"),
            "");
  const std::vector<std::string> lines = log_->Lines();
  ASSERT_EQ(lines.size(), 2u);
  // A server that answered with an error is logged by its status, and a connection that failed is
  // logged with the library's message. The caller gets an empty text for both.
  EXPECT_EQ(lines[0], "[HTTP] GetUrlContent failed: status=500");
  EXPECT_TRUE(lines[1].starts_with("[HTTP] GetUrlContent failed: VeqHttpException: ")) << lines[1];
}

TEST_F(InternetComponentTest, WebPostDataSendsTheFormWithItsHeadersInOrder) {
  // The 404 for any other path checks the resource name on the server side, and the accented
  // letter in the reply is a single Latin-1 byte that must come back as UTF-8.
  HttpsTestServer server(Transport::Tls, [](const HttpRequest& request) {
    if (request.Target != "/uninstall/feedback") return Status(404, "Not Found");
    return Body("Danke sch\xf6n", {{"Content-Type", "text/plain; charset=iso-8859-1"}});
  });
  auto component = Component(&server);
  // With or without its leading slash the resource must reach the server as the same path; a
  // missing slash would otherwise run into the host name.
  for (const char* resource : {"/uninstall/feedback", "uninstall/feedback"}) {
    SCOPED_TRACE(resource);
    EXPECT_EQ(component->WebPostData(server.Host(), resource, "reason=too+slow&x=%C3%BC",
                                     "https://tessaline.test/bye"),
              "Danke schön");
  }
  // An error status gives an empty text, so the body of an error page is not passed on as an
  // answer.
  EXPECT_EQ(component->WebPostData(server.Host(), "/missing", "a=1", ""), "");
  EXPECT_EQ(component->WebPostData("127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()), "/x",
                                   "a=1", ""),
            "");
  EXPECT_TRUE(log_->Lines().empty());  // posts log nothing

  const std::vector<HttpRequest> requests = server.Requests();
  // Two feedback posts and the one to "/missing" arrive here. The fourth call went to a closed
  // port.
  ASSERT_EQ(requests.size(), 3u);
  const HttpRequest& post = requests[0];
  EXPECT_EQ(post.Method, "POST");
  EXPECT_EQ(post.Target, "/uninstall/feedback");
  EXPECT_EQ(post.Body, "reason=too+slow&x=%C3%BC");
  EXPECT_EQ(requests[1].Target, post.Target);
  std::vector<std::pair<std::string, std::string>> ours;
  // Picks out the four headers the component is responsible for and keeps their order of arrival.
  // Headers that libcurl adds, such as Host, would otherwise break the exact comparison.
  for (const auto& header : post.Headers) {
    for (const char* name : {"Content-Type", "Cache-Control", "Pragma", "Referer"}) {
      if (header.first == name) ours.push_back(header);
    }
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Content-Type", "application/x-www-form-urlencoded"},
      {"Cache-Control", "no-cache, no-store, must-revalidate"},
      {"Pragma", "no-cache"},
      {"Referer", "https://tessaline.test/bye"}};
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(requests[2].Header("Referer"), "");  // none when empty
}

TEST_F(InternetComponentTest, CookiesLastUntilTheClientIsRebuilt) {
  HttpsTestServer server(Transport::Plain, [](const HttpRequest& request) {
    if (request.Target == "/login") return Body("", {{"Set-Cookie", "session=abc; Path=/"}});
    return Body("ok");
  });
  auto component = Component();
  // Sends a new request and then reads the cookie from the newest entry on the server, so it
  // depends on no other request running at the same time.
  const auto cookieOfLastRequest = [&] {
    component->GetUrlContent(server.BaseUrl() + "/check");
    return server.Requests().back().Header("Cookie");
  };
  component->GetUrlContent(server.BaseUrl() + "/login");
  // The cookie set by the login answer comes back on a later request, so the client and its
  // cookies are kept between calls.
  EXPECT_EQ(cookieOfLastRequest(), "session=abc");

  // Proxy values do not rebuild the client while the mode is not pmCustom.
  component->SetProxyIP("192.0.2.1");
  component->SetProxyPort("3128");
  EXPECT_EQ(cookieOfLastRequest(), "session=abc");

  component->SetUserAgent("Tessaline/1.0");
  // Changing the user agent makes a new client, and the session cookie is gone with the old one.
  // The setting is therefore not free of side effects for a logged-in session.
  EXPECT_EQ(cookieOfLastRequest(), "");
  EXPECT_EQ(server.Requests().back().Header("User-Agent"), "Tessaline/1.0");
}

TEST_F(InternetComponentTest, CustomProxyCarriesTheRequestAndItsCredentials) {
  HttpsTestServer proxy(Transport::Plain, [](const HttpRequest&) { return Body("via proxy"); });
  const std::string port = proxy.Host().substr(proxy.Host().find(':') + 1);
  // Credentials are sent only when user and password are both present; with one of them empty the
  // request goes out without the authorization header.
  struct Case {
    const char* name;
    const char* user;
    const char* password;
    std::string authorization;
  } cases[] = {
      {"both", "alice", "s3cret", "Basic YWxpY2U6czNjcmV0"},
      {"user only", "alice", "", ""},
      {"password only", "", "s3cret", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto component =
        TVEQInternetComponent::CreateProxyConnection("127.0.0.1", port, c.user, c.password);
    EXPECT_EQ(component->ProxyMode(), TProxyMode::pmCustom);
    // The host name does not have to resolve here, because the request is handed to the proxy and
    // the proxy looks up the name.
    EXPECT_EQ(component->GetUrlContent("http://filters.tessaline.test/windows/filters.json"),
              "via proxy");
    const HttpRequest request = proxy.Requests().back();
    // A proxy receives the full address in the request line, where a server asked directly sees
    // just the path.
    EXPECT_EQ(request.Target, "http://filters.tessaline.test/windows/filters.json");
    EXPECT_EQ(request.Header("Proxy-Authorization"), c.authorization);
  }
}

TEST_F(InternetComponentTest, SwitchingToCustomUsesTheStoredProxy) {
  HttpsTestServer proxy(Transport::Plain, [](const HttpRequest&) { return Body("via proxy"); });
  auto component = Component();
  // Address and port are stored while the custom mode is still off. Switching the mode must pick
  // them up, whatever was set up before.
  component->SetProxyIP("127.0.0.1");
  component->SetProxyPort(proxy.Host().substr(proxy.Host().find(':') + 1));
  component->SetProxyMode(TProxyMode::pmCustom);
  EXPECT_EQ(component->GetUrlContent("http://filters.tessaline.test/list.txt"), "via proxy");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].Target, "http://filters.tessaline.test/list.txt");
}

TEST_F(InternetComponentTest, ProxyPortThatIsNotANumberIs80AndThePasswordIsNeverLogged) {
  // The test needs the connection to port 80 to fail, so a local server on that port would make
  // the expectations wrong.
  if (Listening(80)) GTEST_SKIP() << "something listens on 127.0.0.1:80";
  // The texts cover no digits, nothing at all, digits followed by a letter, a number above 65535
  // and a negative one.
  for (const char* port : {"abc", "", "8080x", "70000", "-1"}) {
    SCOPED_TRACE(port);
    auto component =
        TVEQInternetComponent::CreateProxyConnection("127.0.0.1", port, "alice", "s3cret");
    component->SetLogger(log_);
    // The setting keeps the text as it was given; 80 takes its place only when the connection is
    // made.
    EXPECT_EQ(component->proxyPort(), port);
    EXPECT_EQ(component->GetUrlContent("http://filters.tessaline.test/list.txt"), "");
    const std::string line = log_->Lines().back();
    // The space after 80 matters: without it, a message about port 8080 would match as well.
    EXPECT_NE(line.find("port 80 "), std::string::npos) << line;
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  }
}

TEST_F(InternetComponentTest, SystemSettingsFollowTheEnvironmentAndDirectIgnoresIt) {
  HttpsTestServer proxy(Transport::Plain, [](const HttpRequest&) { return Body("via proxy"); });
  HttpsTestServer origin(Transport::Plain, [](const HttpRequest&) { return Body("direct"); });
  // The fixture exempts the loopback address from proxies. That has to be undone here, or the
  // request would go straight to the origin server and the proxy would see nothing.
  const test::ScopedEnv noProxy("no_proxy", nullptr);
  const test::ScopedEnv httpProxy("http_proxy", proxy.BaseUrl().c_str());

  auto system = TVEQInternetComponent::CreateSystemSettingsConnection();
  EXPECT_EQ(system->ProxyMode(), TProxyMode::pmSystemSettings);
  EXPECT_EQ(system->GetUrlContent(origin.BaseUrl() + "/list.txt"), "via proxy");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // The full address in the request line shows that the request really took the proxy route, while
  // the direct request below arrives with the path alone.
  EXPECT_EQ(proxy.Requests()[0].Target, origin.BaseUrl() + "/list.txt");

  auto direct = TVEQInternetComponent::CreateDirectConnection();
  EXPECT_EQ(direct->ProxyMode(), TProxyMode::pmDirect);
  EXPECT_EQ(direct->GetUrlContent(origin.BaseUrl() + "/list.txt"), "direct");
  // The count is still 1, so the direct connection passed the proxy by although the variable was
  // still set.
  EXPECT_EQ(proxy.Requests().size(), 1u);
  ASSERT_EQ(origin.Requests().size(), 1u);
  EXPECT_EQ(origin.Requests()[0].Target, "/list.txt");
}

// Four threads use one component while this thread keeps changing a setting that rebuilds its
// client. Requests already running must still finish with their own answer.
TEST_F(InternetComponentTest, ThreadsShareOneComponentWhileItsSettingsChange) {
  HttpsTestServer server(Transport::Plain,
                         [](const HttpRequest& request) { return Body("list " + request.Target); });
  auto component = Component();
  std::vector<std::jthread> threads;
  std::atomic<int> answered{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // Each request has its own path, such as "/2-3", and the server echoes it. An answer
        // handed to the wrong thread would therefore not be counted.
        const std::string path = "/" + std::to_string(t) + "-" + std::to_string(i);
        if (component->GetUrlContent(server.BaseUrl() + path) == "list " + path) ++answered;
      }
    });
  }
  for (int i = 0; i < 5; ++i) component->SetUserAgent("Agent/" + std::to_string(i));
  // Destroying a jthread joins it, so the requests are finished before the counter is read.
  // Clearing here also matters because the counter is declared after the threads and would be
  // destroyed before them.
  threads.clear();
  // Four threads with five requests each make 20, so one lost or mixed-up answer fails the test.
  EXPECT_EQ(answered.load(), 20);
  EXPECT_TRUE(log_->Lines().empty());
}

}  // namespace
}  // namespace veq
