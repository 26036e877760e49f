#pragma once
// A WebSocket asked for through an explicit proxy in absolute form ("GET http://host/ws" with
// Upgrade), and an origin that echoes it: the origin takes the upgrade as servers do (the Upgrade
// and Connection headers and the key checked, the accept value answered) and sends every message
// back until the client closes. Reads on either end give up after 10 s, so that a stalled relay
// fails the test instead of holding it.

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/loopback_accept_loop.h"

namespace veq::test {

using WebSocketStream = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

inline void LimitWebSocketReads(int fd) {
  const timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

class WebSocketEchoOrigin {
 public:
  WebSocketEchoOrigin()
      : loop_("WebSocket origin", [](int fd) {
          LimitWebSocketReads(fd);
          boost::asio::io_context io;
          WebSocketStream ws(io);
          boost::beast::error_code error;
          ws.next_layer().assign(boost::asio::ip::tcp::v4(), fd, error);
          if (!error) ws.accept(error);
          for (boost::beast::flat_buffer buffer; !error; buffer.clear()) {
            ws.read(buffer, error);
            ws.text(ws.got_text());
            if (!error) ws.write(buffer.data(), error);
          }
        }) {}
  std::uint16_t Port() const { return loop_.Port(); }

 private:
  LoopbackAcceptLoop loop_;
};

// Opens "ws://<authority>/ws" through the proxy on the port, sends each message and reads what
// comes back: the messages echoed, in order, or "failed: " and why once a step fails.
inline std::vector<std::string> WebSocketThroughProxy(std::uint16_t proxyPort,
                                                      const std::string& authority,
                                                      const std::vector<std::string>& messages) {
  boost::asio::io_context io;
  WebSocketStream ws(io);
  boost::beast::error_code error;
  ws.next_layer().connect({boost::asio::ip::address_v4::loopback(), proxyPort}, error);
  if (error) return {"failed: connect: " + error.message()};
  LimitWebSocketReads(ws.next_layer().native_handle());
  // The handshake checks the 101 and the origin's accept value.
  ws.handshake(authority, "http://" + authority + "/ws", error);
  if (error) return {"failed: handshake: " + error.message()};
  std::vector<std::string> echoed;
  for (const std::string& message : messages) {
    ws.text(true);
    ws.write(boost::asio::buffer(message), error);
    boost::beast::flat_buffer buffer;
    if (!error) ws.read(buffer, error);
    if (error) {
      echoed.push_back("failed: " + message + ": " + error.message());
      return echoed;
    }
    echoed.push_back(boost::beast::buffers_to_string(buffer.data()));
  }
  ws.close(boost::beast::websocket::close_code::normal, error);
  return echoed;
}

}  // namespace veq::test
