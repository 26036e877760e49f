#pragma once
// A blocking WebSocket client of the local server's plain port, as a page or an extension of the
// given origin opens it (none: no Origin header), for tests on one thread each. A read waits
// 30 s at most.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "foundation/filters/maker_settings.h"

namespace veq::test {

class WebSocketClient {
 public:
  WebSocketClient(boost::asio::io_context& io, std::uint16_t port, const std::string& origin)
      : io_(io), ws_(io) {
    boost::asio::ip::tcp::resolver resolver(io);
    boost::asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.set_option(boost::beast::websocket::stream_base::decorator(
        [origin](boost::beast::websocket::request_type& request) {
          if (!origin.empty()) request.set(boost::beast::http::field::origin, origin);
        }));
    boost::beast::websocket::response_type response;
    ws_.handshake(response, std::string(kSelfHost), "/");
    serverHeader = std::string(response[boost::beast::http::field::server]);
  }

  void Send(const std::string& text) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(text));
  }
  // The next text message; "<closed>" when the server closed the connection, "<late>" when
  // none came in time.
  std::string Read() {
    boost::beast::flat_buffer buffer;
    boost::beast::error_code error;
    bool done = false;
    ws_.async_read(buffer, [&](boost::beast::error_code result, std::size_t) {
      error = result;
      done = true;
    });
    io_.restart();
    io_.run_for(std::chrono::seconds(30));
    if (!done) {
      ws_.next_layer().cancel();
      io_.restart();
      io_.run();
      ADD_FAILURE() << "no message within 30 s";
      return "<late>";
    }
    if (error) return "<closed>";
    EXPECT_TRUE(ws_.got_text());
    return boost::beast::buffers_to_string(buffer.data());
  }

  std::string serverHeader;

 private:
  boost::asio::io_context& io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
};

}  // namespace veq::test
