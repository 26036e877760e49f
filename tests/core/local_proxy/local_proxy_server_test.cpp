// The local server end to end, with the real settings store, engine and lists in a temporary
// data folder and the self host's certificate files: its set-up, its listeners, its routes as
// curl sees them, its TLS versions, and its WebSocket messages through a Beast client.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/local_proxy/local_proxy.h"
#include "foundation/files/paths.h"
#include "foundation/filters/maker_settings.h"
#include "foundation/system/spawn.h"
#include "http/html/html_editor.h"
#include "http/html/html_filter.h"
#include "http/transactions/filter_context.h"
#include "kit/abi/veqkit.h"
#include "platform/certs/cert_utils.h"
#include "rules/url/url_utils.h"
#include "tests/core/local_proxy/test_local_proxy_host.h"
#include "tests/core/local_proxy/websocket_client.h"
#include "tests/support/file_io.h"

namespace veq {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::ordered_json;
using test::WebSocketClient;

struct CurlAnswer {
  int exitCode = -1;
  std::string headers;
  std::string body;

  // The value of the header (name in lower case), "<none>" when absent.
  std::string Header(const std::string& name) const {
    std::istringstream lines(headers);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string key = line.substr(0, colon);
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (key == name) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return "<none>";
  }
};

// The self host's root as PEM, for curl's --cacert (the local folder keeps it as DER).
std::string WritePemRoot(const std::string& path) {
  const std::string der = test::ReadFile(Paths().LocalDir + std::string(kPersonalCaFileName));
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  X509* root = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
  if (root == nullptr) return {};
  FILE* file = std::fopen(path.c_str(), "w");
  if (file != nullptr) {
    PEM_write_X509(file, root);
    std::fclose(file);
  }
  X509_free(root);
  return path;
}

// Whether a TLS client limited to `version` completes a handshake with the port.
bool HandshakeSucceeds(std::uint16_t port, int version) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(context, version);
  SSL_CTX_set_max_proto_version(context, version);
  SSL_CTX_set_security_level(context, 0);  // so that the client itself may offer TLS 1.1
  SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0");
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool done = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    done = SSL_connect(ssl) == 1;
    SSL_free(ssl);
  }
  ::close(fd);
  SSL_CTX_free(context);
  ERR_clear_error();
  return done;
}

// The listening sockets of /proc/net/tcp or tcp6 on the port, as "address:port" in hex.
std::vector<std::string> ListeningAddresses(const char* table, std::uint16_t port) {
  std::vector<std::string> found;
  std::ifstream file(table);
  std::string line;
  std::getline(file, line);  // the heading
  char portText[8];
  std::snprintf(portText, sizeof portText, "%04X", port);
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.substr(local.find(':') + 1) == portText) found.push_back(local);
  }
  return found;
}

class LocalProxyServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TCertUtils::ExportCertificates(std::string(kSelfHost));
    host_.Settings().SetValue("App", "ExtensionOrigins", std::string("chrome-extension://abc"),
                              TSettingDataType::sdtString);
  }

  std::string CertificateFile() const {
    return Paths().LocalDir + std::string(kSelfCertificateFileName);
  }
  std::string KeyFile() const { return Paths().LocalDir + std::string(kSelfKeyFileName); }

  CurlAnswer Curl(std::vector<std::string> arguments) {
    const std::string dir = host_.core.DataPath();
    std::vector<std::string> argv = {"curl",           "-q", "-s", "--noproxy",          "*",
                                     "--max-time",     "30", "-D", dir + "curl.headers", "-o",
                                     dir + "curl.body"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    CurlAnswer answer;
    const pid_t pid = SpawnProcess(argv);
    if (pid < 0) return answer;
    answer.exitCode = WaitForExit(pid, -1);
    answer.headers = test::ReadFile(dir + "curl.headers");
    answer.body = test::ReadFile(dir + "curl.body");
    return answer;
  }
  std::string PlainUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(proxy_.Ports().PortV4) + path;
  }

  test::TestLocalProxyHost host_;
  test::RecordingPortSink sink_;
  TLocalProxy proxy_{host_, sink_};
};

TEST_F(LocalProxyServerTest, ServesTheRoutesOnLoopbackOnly) {
  proxy_.SetupLocalProxy();
  ASSERT_TRUE(proxy_.Active());
  const TLocalProxyPorts ports = proxy_.Ports();
  EXPECT_NE(ports.PortV4, 0);
  EXPECT_NE(ports.PortV4SSL, 0);
  EXPECT_EQ(sink_.Given(), std::vector<TLocalProxyPorts>{ports});
  for (const std::uint16_t port : {ports.PortV4, ports.PortV4SSL}) {
    EXPECT_EQ(ListeningAddresses("/proc/net/tcp", port),
              std::vector<std::string>{
                  "0100007F:" + (std::stringstream() << std::uppercase << std::hex << port).str()});
  }
  for (const std::uint16_t port : {ports.PortV6, ports.PortV6SSL}) {
    if (port == 0) continue;  // no IPv6 here
    for (const std::string& local : ListeningAddresses("/proc/net/tcp6", port)) {
      EXPECT_EQ(local.substr(0, 32), "00000000000000000000000001000000");
    }
  }

  host_.core.guiOnline = false;
  const CurlAnswer root = Curl({PlainUrl("/")});
  EXPECT_EQ(root.exitCode, 0);
  EXPECT_EQ(root.body,
            "<html><head><title>Tessaline</title></head><body>This page is locally generated "
            "by Tessaline for Linux.</body></html>");
  EXPECT_EQ(root.Header("server"), "Tessaline API Server");
  EXPECT_EQ(root.Header("connection"), "close");
  EXPECT_EQ(root.Header("content-type"), "text/html");
  EXPECT_EQ(root.Header("x-veq-active"), "false");
  EXPECT_EQ(root.Header("cache-control"), "<none>");

  const CurlAnswer other = Curl({PlainUrl("/VEQ.JS")});
  EXPECT_EQ(other.headers.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(other.body, "");
  EXPECT_EQ(other.Header("content-type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(other.Header("cache-control"), "no-cache, no-store, must-revalidate");
  EXPECT_EQ(other.Header("pragma"), "no-cache");
  EXPECT_EQ(other.Header("expires"), "0");

  // Refused (no site, no page of it): an empty script that no cache keeps for the next page.
  const CurlAnswer script = Curl({PlainUrl("/veq.js")});
  EXPECT_EQ(script.body, "");
  EXPECT_EQ(script.Header("cache-control"), "no-cache, no-store, must-revalidate");
  EXPECT_EQ(script.Header("access-control-allow-origin"), "<none>");

  const std::string selfHost(kSelfHost);
  const std::string tlsPort = std::to_string(ports.PortV4SSL);
  const CurlAnswer manager =
      Curl({"--cacert", WritePemRoot(host_.core.DataPath() + "root.pem"), "--resolve",
            selfHost + ":" + tlsPort + ":127.0.0.1",
            "https://" + selfHost + ":" + tlsPort + "/manager.js?tm=1&lg=true"});
  EXPECT_EQ(manager.exitCode, 0);
  EXPECT_EQ(manager.body, host_.ManagerScript());
  EXPECT_EQ(manager.Header("cache-control"), "public, max-age=3600");
  EXPECT_EQ(manager.Header("last-modified"), "Tue, 17 Feb 2015 12:53:14 GMT");
  EXPECT_EQ(manager.Header("server"), "Tessaline API Server");

  const CurlAnswer http2 = Curl({"--http2-prior-knowledge", PlainUrl("/")});
  EXPECT_NE(http2.exitCode, 0);  // HTTP/1.1 only
}

TEST_F(LocalProxyServerTest, TlsPortsSpeakTls12Only) {
  proxy_.SetupLocalProxy();
  ASSERT_TRUE(proxy_.Active());
  struct Row {
    int version;
    bool accepted;
  } rows[] = {{TLS1_1_VERSION, false}, {TLS1_2_VERSION, true}, {TLS1_3_VERSION, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    EXPECT_EQ(HandshakeSucceeds(proxy_.Ports().PortV4SSL, row.version), row.accepted);
  }
  EXPECT_FALSE(HandshakeSucceeds(proxy_.Ports().PortV4, TLS1_2_VERSION));  // the plain port
}

TEST_F(LocalProxyServerTest, KeyFileThatIsNotPemDeletesBothFiles) {
  test::WriteFile(KeyFile(), "not a key\n");
  proxy_.SetupLocalProxy();
  EXPECT_FALSE(proxy_.Active());
  EXPECT_EQ(proxy_.Ports(), TLocalProxyPorts{});
  EXPECT_TRUE(sink_.Given().empty());
  EXPECT_FALSE(std::filesystem::exists(KeyFile()));
  EXPECT_FALSE(std::filesystem::exists(CertificateFile()));
  // The next set-up exports them again.
  proxy_.SetupLocalProxy();
  EXPECT_TRUE(proxy_.Active());
}

TEST_F(LocalProxyServerTest, StartFailureIsRetriedOnce) {
  test::WriteFile(KeyFile(), "-----BEGIN PRIVATE KEY-----\nbroken\n-----END PRIVATE KEY-----\n");
  proxy_.SetupLocalProxy();
  EXPECT_FALSE(proxy_.Active());
  EXPECT_TRUE(sink_.Given().empty());
  const std::vector<std::string> lines = host_.log->Lines();
  ASSERT_EQ(lines.size(), 2u);
  for (int retry = 0; retry < 2; ++retry) {
    SCOPED_TRACE(retry);
    EXPECT_TRUE(lines[retry].starts_with("LocalProxy SetBindings failed ("));
    EXPECT_TRUE(lines[retry].ends_with(") retry=" + std::to_string(retry)));
  }
}

TEST_F(LocalProxyServerTest, MissingFilesLeaveTheServerUnbound) {
  // A file in the local folder's place: nothing can be exported there.
  std::filesystem::remove_all(Paths().LocalDir);
  test::WriteFile(Paths().LocalDir.substr(0, Paths().LocalDir.size() - 1), "in the way");
  proxy_.SetupLocalProxy();
  EXPECT_FALSE(proxy_.Active());
  EXPECT_TRUE(sink_.Given().empty());
  ASSERT_FALSE(host_.log->Lines().empty());
  EXPECT_TRUE(host_.log->Lines().front().starts_with("ExportCertificates failed ("));
}

class LocalProxyWebSocketTest : public LocalProxyServerTest {
 protected:
  void SetUp() override {
    LocalProxyServerTest::SetUp();
    proxy_.SetupLocalProxy();
    ASSERT_TRUE(proxy_.Active());
  }
  WebSocketClient Open(const std::string& origin) {
    return WebSocketClient(io_, proxy_.Ports().PortV4, origin);
  }
  // A request of the manager of a page of `origin`, with that page's token.
  std::string Gui(Json request, const std::string& origin = "https://example.org") {
    request["client"] = "GUI";
    if (!request.contains("key")) request["key"] = host_.GetPageToken(origin);
    return request.dump();
  }

  asio::io_context io_;
};

TEST_F(LocalProxyWebSocketTest, AnAllowlistingTheUserAllowedIsAnnouncedOnEverySocket) {
  WebSocketClient page = Open("https://example.org");
  WebSocketClient extension = Open("chrome-extension://abc");
  EXPECT_EQ(page.serverHeader, "Tessaline API Server");
  page.Send(Gui({{"type", "whitelist"}, {"action", "add"}, {"domain", "example.org"}}));
  const Json reply = Json::parse(page.Read());
  EXPECT_EQ(reply["result"], false);
  EXPECT_EQ(reply["confirm"], true);
  EXPECT_TRUE(host_.Whitelist().GetItems().empty());
  EXPECT_TRUE(proxy_.AnswerAllowlistQuestion(1, true));
  EXPECT_EQ(host_.Whitelist().GetItems(), std::vector<std::string>{"example.org"});
  EXPECT_EQ(page.Read(), R"({"action":"updated"})");
  EXPECT_EQ(extension.Read(), R"({"action":"updated"})");
}

// The page that asked goes: the server tells every desktop program its question closed.
TEST_F(LocalProxyWebSocketTest, APagesQuestionClosesWhenItsConnectionEnds) {
  {
    WebSocketClient page = Open("https://example.org");
    page.Send(Gui({{"type", "whitelist"}, {"action", "add"}, {"domain", "example.org"}}));
    ASSERT_EQ(Json::parse(page.Read())["confirm"], true);
  }
  const std::string closed = R"(AllowlistQuestionClosed {"id":1,"domain":"example.org"})";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (host_.Asked().back() != closed && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(host_.Asked().back(), closed);
  EXPECT_FALSE(proxy_.AnswerAllowlistQuestion(1, true));
  EXPECT_TRUE(host_.Whitelist().GetItems().empty());
}

// Another user's program on the server's port, claiming to be pages and the extension.
TEST_F(LocalProxyWebSocketTest, ADirectConnectionOfAnotherUserChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  host_.SetProxiedUser(std::nullopt);  // the interception layer holds none of its sockets
  host_.Whitelist().Add("site.org");
  const std::uint16_t port = proxy_.Ports().PortV4;
  std::vector<std::string> tokens;  // each site's own
  for (int i = 0; i < 20; ++i) {
    tokens.push_back(host_.GetPageToken("https://victim" + std::to_string(i) + ".test"));
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0) {
      _exit(1);
    }
    int answered = 0;
    try {
      asio::io_context io;
      for (int i = 0; i < 20; ++i) {
        const std::string site = "victim" + std::to_string(i) + ".test";
        WebSocketClient page(io, port, "https://" + site);
        for (const Json& request :
             {Json{{"type", "rules"}, {"action", "add"}, {"rule", site + "##.x"}},
              Json{{"type", "whitelist"}, {"action", "add"}, {"domain", site}},
              Json{{"type", "whitelist"}, {"action", "remove"}, {"domain", "site.org"}}}) {
          Json message = request;
          message["client"] = "GUI";
          message["key"] = tokens[static_cast<std::size_t>(i)];
          page.Send(message.dump());
          answered += page.Read() != "<closed>";
        }
      }
      WebSocketClient extension(io, port, "chrome-extension://abc");
      extension.Send(R"({"client":"EXT","type":"get_key"})");
      const Json key = Json::parse(extension.Read());
      if (key["result"] != false || key["key"] != "") _exit(3);
    } catch (...) {
      _exit(2);
    }
    _exit(answered == 60 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  proxy_.Stop();  // writes what a page's rules would have gathered
  EXPECT_TRUE(host_.UserRules().GetItems().empty());
  EXPECT_EQ(host_.Whitelist().GetItems(), std::vector<std::string>{"site.org"});
  EXPECT_TRUE(host_.Asked().empty());
}

// The interception layer makes its socket to the server as the user of the program it relays
// for: a member's page is answered though the socket is not the service's user's.
TEST_F(LocalProxyWebSocketTest, ARelayedSocketOfAMembersOwnUserIsAnswered) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  constexpr uid_t kMember = 4243;
  host_.AddMember(kMember);
  host_.SetProxiedUser(kMember);
  const std::uint16_t port = proxy_.Ports().PortV4;
  const std::string counter =
      Gui({{"type", "counter"}, {"action", "get"}, {"domain", "example.org"}});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kMember, kMember, kMember) != 0 ||
        setresuid(kMember, kMember, kMember) != 0) {
      _exit(1);
    }
    try {
      asio::io_context io;
      WebSocketClient page(io, port, "https://example.org");
      page.Send(counter);
      const Json reply = Json::parse(page.Read(), nullptr, false);
      _exit(reply.is_object() && reply.value("result", false) ? 0 : 3);
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no such user; 2: no connection; 3: not answered";
}

// A page message with a good token is answered only where the program behind the connection
// runs as a user who may change settings: the user the interception layer names for a
// connection it relayed, whatever user its socket has, or the service's own user connecting
// directly.
TEST_F(LocalProxyWebSocketTest, OnlyAMembersProxiedConnectionIsAnswered) {
  const struct {
    const char* name;
    std::optional<std::uint32_t> user;
    bool answered;
  } cases[] = {
      {"relayed for a user outside the group", 4242, false},
      {"relayed for a program the kernel named no user of", NF_NO_USER, false},
      {"relayed for a member", static_cast<std::uint32_t>(geteuid()), true},
      {"the service's own user, not relayed", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.SetProxiedUser(c.user);
    WebSocketClient page = Open("https://example.org");
    page.Send(Gui({{"type", "counter"}, {"action", "get"}, {"domain", "example.org"}}));
    const std::string reply = page.Read();
    if (c.answered) {
      EXPECT_EQ(Json::parse(reply).value("result", false), true) << reply;
    } else {
      EXPECT_EQ(reply, "");
    }
  }
}

// The token as a page of `pageUrl` finds it in its manager tag, the page filtered as the core
// filters a navigation's.
std::string TokenInPage(IHtmlFilterHost& filterHost, const std::string& pageUrl) {
  THtmlPageInfo info;
  info.IsNavigation = true;
  info.URL = pageUrl;
  info.Host = TURLUtils::GetHost(pageUrl);
  THtmlFilter filter(filterHost, "", TCosmeticRuleList{}, std::make_shared<TFilterContext>(), info,
                     "n0nce");
  std::string page;
  THtmlEditor("<html><head></head></html>", page, TEncoding::Utf8(), filter).StartEdit();
  const std::string attribute = "guid=\"";
  const std::size_t at = page.find(attribute);
  if (at == std::string::npos) return {};
  const std::size_t start = at + attribute.size();
  return page.substr(start, page.find('"', start) - start);
}

// A site hands the token of its page to a local program, which claims another site's Origin
// through the interception layer: nothing of that other site changes.
TEST_F(LocalProxyWebSocketTest, ASitesTokenIsRefusedForAnotherSite) {
  const std::string token = TokenInPage(host_.core.HtmlFilterHost(), "https://evil.example/a");
  ASSERT_EQ(token.size(), 32u);
  host_.Whitelist().Add("victim.example");
  host_.BlockCounter().Add("victim.example", 3);
  const Json requests[] = {
      {{"type", "whitelist"}, {"action", "remove"}, {"domain", "victim.example"}},
      {{"type", "rules"}, {"action", "add"}, {"rule", "victim.example##body"}},
      {{"type", "whitelist"}, {"action", "add"}, {"domain", "victim.example"}},
      {{"type", "counter"}, {"action", "get"}, {"domain", "victim.example"}},
  };
  for (const char* origin : {"https://victim.example", "http://www.victim.example:8080",
                             "https://evil.example.victim.example"}) {
    WebSocketClient forged = Open(origin);
    for (const Json& request : requests) {
      SCOPED_TRACE(std::string(origin) + " " + request.dump());
      Json message = request;
      message["key"] = token;
      forged.Send(Gui(message));
      EXPECT_EQ(forged.Read(), "") << "as to a wrong key";
    }
  }
  // With its own site's Origin the token is good, for that site only.
  WebSocketClient own = Open("https://evil.example");
  for (const Json& request : requests) {
    SCOPED_TRACE(request.dump());
    Json message = request;
    message["key"] = token;
    own.Send(Gui(message));
    EXPECT_EQ(Json::parse(own.Read()).value("key", ""), token);
  }
  proxy_.Stop();  // writes what a page's rules would have gathered
  EXPECT_TRUE(host_.UserRules().GetItems().empty());
  EXPECT_EQ(host_.Whitelist().GetItems(), std::vector<std::string>{"victim.example"});
  EXPECT_EQ(host_.BlockCounter().Get("victim.example", false), 3);
  EXPECT_TRUE(host_.Asked().empty());
}

TEST_F(LocalProxyWebSocketTest, GuiRequests) {
  // The token is the page's host's: "www." is part of it.
  const std::string origin = "http://www.example.org";
  WebSocketClient page = Open(origin);
  host_.BlockCounter().Add("example.org", 3);
  const std::string counter =
      Gui({{"type", "counter"}, {"action", "get"}, {"domain", "example.org"}}, origin);
  page.Send(counter);
  EXPECT_EQ(Json::parse(page.Read())["count"], 3);
  page.Send(counter);
  EXPECT_EQ(Json::parse(page.Read())["count"], 0);

  page.Send(Gui({{"type", "auto_hide"}, {"action", "add"}, {"key", "wrong"}}, origin));
  EXPECT_EQ(page.Read(), "");

  struct Row {
    const char* name;
    Json request;
  } refused[] = {
      {"another site", {{"type", "whitelist"}, {"action", "add"}, {"domain", "other.org"}}},
      {"line break", {{"type", "rules"}, {"action", "add"}, {"rule", "example.org##.a\n##b"}}},
      {"script rule", {{"type", "rules"}, {"action", "add"}, {"rule", "example.org#%#x()"}}},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.name);
    page.Send(Gui(row.request, origin));
    EXPECT_EQ(Json::parse(page.Read())["result"], false);
  }
  EXPECT_TRUE(host_.Whitelist().GetItems().empty());
  EXPECT_TRUE(host_.UserRules().GetItems().empty());

  // Messages that get no reply: the next reply is that of the request after them.
  for (const char* ignored : {"[1]", "\"text\"", "{\"client\":\"OTHER\"}"}) page.Send(ignored);
  page.Send(Gui({{"type", "auto_hide"}, {"action", "add"}, {"requestId", "after"}}, origin));
  EXPECT_EQ(Json::parse(page.Read())["requestId"], "after");

  page.Send("{\"client\":\"GUI\",\"key\":\"\xC3\x28\"}");  // not UTF-8: the socket is failed
  EXPECT_EQ(page.Read(), "<closed>");
}

TEST_F(LocalProxyWebSocketTest, ExtensionRequests) {
  WebSocketClient listed = Open("chrome-extension://abc");
  listed.Send(R"({"client":"EXT","type":"get_key","requestId":"1"})");
  const Json key = Json::parse(listed.Read());
  EXPECT_EQ(key["key"], host_.installationId);
  EXPECT_EQ(key["result"], true);

  for (const char* origin : {"chrome-extension://other", "https://example.org", ""}) {
    SCOPED_TRACE(origin);
    WebSocketClient other = Open(origin);
    other.Send(R"({"client":"EXT","type":"get_key"})");
    const Json reply = Json::parse(other.Read());
    EXPECT_EQ(reply["result"], false);
    EXPECT_EQ(reply["key"], "");
  }

  listed.Send(Json({{"client", "EXT"},
                    {"type", "settings"},
                    {"action", "set"},
                    {"key", host_.installationId},
                    {"version", host_.Settings().GetSyncVersion()},
                    {"rules", {"a.org##.x"}}})
                  .dump());
  EXPECT_EQ(Json::parse(listed.Read())["result"], false);
  EXPECT_TRUE(host_.UserRules().GetItems().empty());

  host_.Settings().SetValue("App", "ExtensionOrigins", std::string(), TSettingDataType::sdtString);
  listed.Send(R"({"client":"EXT","type":"get_key"})");
  EXPECT_EQ(Json::parse(listed.Read())["result"], false);
}

TEST_F(LocalProxyWebSocketTest, TlsSocketsAreServedToo) {
  asio::ssl::context context(asio::ssl::context::tls_client);
  context.set_verify_mode(asio::ssl::verify_peer);
  context.load_verify_file(WritePemRoot(host_.core.DataPath() + "root.pem"));
  websocket::stream<beast::ssl_stream<tcp::socket>> ws(io_, context);
  tcp::resolver resolver(io_);
  asio::connect(beast::get_lowest_layer(ws),
                resolver.resolve("127.0.0.1", std::to_string(proxy_.Ports().PortV4SSL)));
  const std::string selfHost(kSelfHost);
  ASSERT_TRUE(SSL_set_tlsext_host_name(ws.next_layer().native_handle(), selfHost.c_str()));
  ASSERT_TRUE(SSL_set1_host(ws.next_layer().native_handle(), selfHost.c_str()));
  ws.next_layer().handshake(asio::ssl::stream_base::client);
  ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
    request.set(http::field::origin, "https://example.org");
  }));
  ws.handshake(selfHost, "/");
  ws.text(true);
  host_.BlockCounter().Add("example.org", 2);
  ws.write(asio::buffer(Gui({{"type", "counter"}, {"action", "get"}, {"domain", "example.org"}})));
  beast::flat_buffer buffer;
  ws.read(buffer);
  EXPECT_EQ(Json::parse(beast::buffers_to_string(buffer.data()))["count"], 2);
}

TEST_F(LocalProxyWebSocketTest, MessagesAreBoundedUntilTheKeyIsShown) {
  const std::string large(5 * 1024, 'x');
  WebSocketClient stranger = Open("https://example.org");
  stranger.Send(large);
  EXPECT_EQ(stranger.Read(), "<closed>") << "5 KiB before any key";

  WebSocketClient page = Open("https://example.org");
  const std::string counter =
      Gui({{"type", "counter"}, {"action", "get"}, {"domain", "example.org"}});
  page.Send(counter);
  EXPECT_EQ(Json::parse(page.Read())["result"], true);
  page.Send(Gui(
      {{"type", "counter"}, {"action", "get"}, {"domain", "example.org"}, {"requestId", large}}));
  EXPECT_EQ(Json::parse(page.Read())["requestId"], large) << "5 KiB once the key is known";
  page.Send(std::string(kPageMessageLimit + 1, 'x'));
  EXPECT_EQ(page.Read(), "<closed>");

  // The extension's lists are larger, once it has its key.
  WebSocketClient extension = Open("chrome-extension://abc");
  extension.Send(R"({"client":"EXT","type":"get_key"})");
  EXPECT_EQ(Json::parse(extension.Read())["result"], true);
  const std::vector<std::string> rules(2000, "example.org##.a-rather-long-class-name-of-an-ad");
  extension.Send(Json({{"client", "EXT"},
                       {"type", "settings"},
                       {"action", "set"},
                       {"key", host_.installationId},
                       {"version", host_.Settings().GetSyncVersion() + 1},
                       {"rules", rules},
                       {"whitelist", Json::array()}})
                     .dump());
  EXPECT_EQ(Json::parse(extension.Read())["result"], true);
  EXPECT_EQ(host_.UserRules().GetItems().size(), rules.size());
}

TEST_F(LocalProxyWebSocketTest, APageChangesNothingOfTheWholeSystem) {
  // Any page can read the token of its own manager's tag.
  WebSocketClient page = Open("https://evil.example");
  for (const char* action : {"add", "remove"}) {
    SCOPED_TRACE(action);
    page.Send(Gui({{"type", "auto_hide"}, {"action", action}}, "https://evil.example"));
    EXPECT_EQ(Json::parse(page.Read())["result"], false);
  }
  EXPECT_TRUE(host_.Settings().GetOrvaneManagerAutoHide());
  EXPECT_FALSE(host_.Settings().HasSetting("App", "OrvaneManagerAutoHide"));
}

}  // namespace
}  // namespace veq
