#pragma once
// TLocalProxyServer: the HTTP and WebSocket server behind the local server's routes and
// messages, on Boost.Beast with TLS 1.2 through OpenSSL. It listens on 127.0.0.1 and ::1 only
// (the kit diverts the self host's connections there), plain and TLS for each, on ports the
// system picks; answers one request per connection ("Connection: close") with the Server
// header "Tessaline API Server"; drops a connection whose TLS handshake or request takes more
// than 10 s; and pings a WebSocket after 30 s without traffic, closing it after 60 s without an
// answer. A WebSocket's messages (and so its frames) are bounded to kFirstMessageLimit until the
// message event raises the bound (ILocalProxyClient::RaiseMessageLimit); a longer one closes
// the connection. A WebSocket counts as proxied when the socket at its other end is the
// service user's (loopback_peer.h); its user is then the one the interception layer names for
// its own sockets, or that program's own. Only HTTP/1.1 and RFC 6455 WebSockets are spoken.
// Requests and messages are handed to the events on the server's own connection threads, several at
// once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/local_proxy/local_proxy_host.h"
#include "core/local_proxy/local_proxy_messaging.h"
#include "core/local_proxy/local_proxy_routes.h"
#include "foundation/log.h"

namespace veq {

inline constexpr std::string_view kLocalProxyServerName = "Tessaline API Server";
// What a WebSocket message may hold before its client has shown a key.
inline constexpr std::size_t kFirstMessageLimit = 4 * 1024;

class TLocalProxyServer {
 public:
  using TRequestEvent = std::function<void(const TLocalRequest& request, TLocalResponse& response)>;
  using TMessageEvent = std::function<void(ILocalProxyClient& connection, std::string_view text)>;
  using TClosedEvent = std::function<void(const ILocalProxyClient& connection)>;
  using TUserEvent = std::function<std::optional<std::uint32_t>(const TLoopbackEnds& ends)>;

  explicit TLocalProxyServer(ILogPtr log);
  // Deactivates.
  ~TLocalProxyServer();
  TLocalProxyServer(const TLocalProxyServer&) = delete;
  TLocalProxyServer& operator=(const TLocalProxyServer&) = delete;

  // Set before Activate. Every GET request; every complete text message of a WebSocket.
  TRequestEvent OnCommandGet;
  TMessageEvent OnMessage;
  // A WebSocket ended: no message event of it follows.
  TClosedEvent OnClosed;
  // Whether a connection is one the interception layer relayed, and the user of the program
  // behind it (ILocalProxyHost::ProxiedUser).
  TUserEvent OnProxiedUser;
  void SetTlsFiles(const std::string& certificateFile, const std::string& keyFile);

  // Binds 127.0.0.1 plain, 127.0.0.1 TLS, ::1 plain and ::1 TLS in this order and serves them.
  // Raises when the TLS files cannot be used or an IPv4 listener cannot be bound, leaving the
  // server inactive; a machine without IPv6 leaves those two ports 0, with a warning.
  TLocalProxyPorts Activate();
  // Closes the listeners and every connection; waits for the connection threads.
  void Deactivate();
  bool Active() const;
  // Sends the text to every open WebSocket connection.
  void Broadcast(const std::string& text);

 private:
  struct TImpl;
  std::shared_ptr<TImpl> FImpl;
};

}  // namespace veq
