/*
 * Starts headless Firefox on a given profile and drives it through Marionette, its automation
 * protocol, over a loopback connection. The constructor learns the port from a file in the
 * profile, connects, reads the greeting and opens a session. Command sends one request and reads
 * packets until its reply, and the page methods are built on it. A failed start is kept in
 * failure_ instead of being thrown. WriteFirefoxProxyPrefs belongs before the constructor, which
 * adds its own line to the user.js found there.
 */
#include "tests/e2e/support/headless_firefox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "foundation/system/spawn.h"
#include "tests/core/service/core_installation.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/send_all.h"

namespace veq::test {
namespace {

// The web element and shadow root references of the WebDriver protocol.
constexpr const char* kElement = "element-6066-11e4-a52e-4f735466cecf";
constexpr const char* kShadowRoot = "shadow-6066-11e4-a52e-4f735466cecf";

// One Marionette packet, "<length>:<JSON>"; throws when the connection ends or stalls.
nlohmann::json ReadPacket(int fd) {
  std::string length;
  for (char c = 0; c != ':';) {
    // Read byte by byte up to the colon, so that nothing of the body is consumed with the length.
    if (::recv(fd, &c, 1, 0) != 1) throw std::runtime_error("Marionette closed the connection");
    if (c != ':') length += c;
  }
  std::size_t size = 0;
  // A length that does not start with a digit leaves size at 0, and parsing the empty body then
  // throws.
  std::from_chars(length.data(), length.data() + length.size(), size);
  std::string body(size, '\0');
  // The body may arrive in pieces, so reading goes on until it is complete: "7:[1,2,3]" asks for
  // exactly 7 bytes.
  for (std::size_t read = 0; read < size;) {
    const ssize_t n = ::recv(fd, body.data() + read, size - read, 0);
    // The receive timeout set in ConnectLoopback also ends here, as -1, so a stall is reported
    // like a closed connection.
    if (n <= 0) throw std::runtime_error("Marionette closed the connection");
    read += static_cast<std::size_t>(n);
  }
  return nlohmann::json::parse(body);
}

int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A command that hangs ends the test instead of holding it.
  const timeval timeout{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void WriteFirefoxProxyPrefs(const std::string& profile, const std::string& proxy,
                            const std::string& more) {
  const std::string host = proxy.substr(0, proxy.rfind(':'));
  const std::string port = proxy.substr(proxy.rfind(':') + 1);
  // The caller's lines come last, so they win over a preference of the same name above; each has
  // to be a complete user_pref statement.
  WriteFile(profile + "/user.js",
            "user_pref(\"network.proxy.type\", 1);\n"
            "user_pref(\"network.proxy.http\", \"" +
                host + "\");\nuser_pref(\"network.proxy.http_port\", " + port +
                ");\nuser_pref(\"network.proxy.ssl\", \"" + host +
                "\");\nuser_pref(\"network.proxy.ssl_port\", " + port +
                ");\n"
                "user_pref(\"network.proxy.no_proxies_on\", \"\");\n"
                "user_pref(\"network.http.http3.enable\", false);\n" +
                more);
}

HeadlessFirefox::HeadlessFirefox(const std::string& home, const std::string& profile,
                                 const std::vector<std::string>& launcher)
    : home_(home) {
  // A port file left by an earlier run would be taken for this one's, so it is removed before
  // Firefox starts.
  const std::string portFile = profile + "/MarionetteActivePort";
  ::unlink(portFile.c_str());
  // Marionette on a port of the system's choosing, never its fixed default.
  WriteFile(profile + "/user.js",
            ReadFile(profile + "/user.js") + "user_pref(\"marionette.port\", 0);\n");
  const int output =
      ::open((home + "firefox.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  {
    const ScopedEnv homeVariable("HOME", home.c_str());
    std::vector<std::string> command = launcher;
    command.insert(command.end(), {kFirefox, "--headless", "--no-remote", "--marionette",
                                   "--profile", profile, "about:blank"});
    pid_ = SpawnProcess(command, home, output);
  }
  if (output >= 0) ::close(output);
  if (pid_ < 0) {
    failure_ = "Firefox did not start";
    return;
  }
  int port = 0;
  // An empty file or a port of 0 counts as not ready yet.
  const bool listening = CoreInstallation::WaitUntil([&] {
    const std::string text = ReadFile(portFile);
    return std::from_chars(text.data(), text.data() + text.size(), port).ec == std::errc() &&
           port > 0;
  });
  if (!listening || (socket_ = ConnectLoopback(port)) < 0) {
    failure_ = "Marionette did not listen: " + Output();
    return;
  }
  try {
    ReadPacket(socket_);  // the greeting
    // With the "normal" strategy WebDriver:Navigate answers once the page has loaded, so Navigate
    // needs no wait of its own.
    Command("WebDriver:NewSession", {{"capabilities", {{"pageLoadStrategy", "normal"}}}});
  } catch (const std::exception& e) {
    failure_ = std::string("no Marionette session: ") + e.what() + "\n" + Output();
  }
}

// Asks Firefox to quit and gives it 20 s before killing it. After a failed start, a negative
// socket or process id skips the step that needs it.
HeadlessFirefox::~HeadlessFirefox() {
  if (socket_ >= 0) {
    try {
      Command("Marionette:Quit", nlohmann::json::object());
    } catch (const std::exception&) {
      // Killed below.
    }
    ::close(socket_);
  }
  if (pid_ > 0 && WaitForExit(pid_, 20000) < 0) {
    ::kill(pid_, SIGKILL);
    WaitForExit(pid_, -1);
  }
}

nlohmann::json HeadlessFirefox::Command(const std::string& name, const nlohmann::json& parameters) {
  const int id = nextId_++;
  // A request is [0, id, name, parameters] and its reply [1, id, error, result]. The prefix counts
  // the bytes of the JSON text: command "a" with id 1 and no parameters goes out as
  // 12:[0,1,"a",{}].
  const std::string text = nlohmann::json::array({0, id, name, parameters}).dump();
  if (!SendAll(socket_, std::to_string(text.size()) + ":" + text)) {
    throw std::runtime_error("Marionette closed the connection");
  }
  for (;;) {
    const nlohmann::json reply = ReadPacket(socket_);
    // Passes over whatever does not answer this request, such as a late reply to an earlier
    // command.
    if (!reply.is_array() || reply.size() != 4 || reply[1] != id) continue;
    if (!reply[2].is_null()) throw std::runtime_error(name + ": " + reply[2].dump());
    // Most results come wrapped in an object's "value".
    const nlohmann::json& result = reply[3];
    return result.is_object() && result.contains("value") ? result["value"] : result;
  }
}

std::optional<std::string> HeadlessFirefox::Navigate(const std::string& url) {
  try {
    Command("WebDriver:Navigate", {{"url", url}});
    return std::nullopt;
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::optional<std::string> HeadlessFirefox::ShadowText(const std::string& hostCss,
                                                       const std::string& css) {
  // This search stands outside the try: its failure reaches the caller as an exception, while an
  // empty list of hosts gives nullopt.
  const nlohmann::json hosts =
      Command("WebDriver:FindElements", {{"using", "css selector"}, {"value", hostCss}});
  for (const nlohmann::json& host : hosts) {
    try {
      const nlohmann::json root = Command("WebDriver:GetShadowRoot", {{"id", host.at(kElement)}});
      const nlohmann::json found = Command(
          "WebDriver:FindElementFromShadowRoot",
          {{"shadowRoot", root.at(kShadowRoot)}, {"using", "css selector"}, {"value", css}});
      // WebDriver returns text as rendered, so an element that exists but is hidden gives an empty
      // string, not nullopt, and ends the search.
      return Command("WebDriver:GetElementText", {{"id", found.at(kElement)}}).get<std::string>();
    } catch (const std::exception&) {
      // No shadow root, or none with such an element: the next host.
    }
  }
  return std::nullopt;
}

std::string HeadlessFirefox::Output() const { return ReadFile(home_ + "firefox.log"); }

}  // namespace veq::test
