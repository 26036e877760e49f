/*
 * Runs an asynchronous HTTP server on one thread behind TestOrigin, which forwards to Impl. Accept
 * takes connections and re-arms itself, while each connection alternates between Read and Answer
 * until an error or a request that does not keep it alive. The handlers run on that thread alone;
 * the request log is shared with the test's thread and guarded by lock_.
 */
#include "tests/kit/network/test_origin.h"

#include <strings.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <thread>

namespace veq::test {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

}  // namespace

bool OriginRequest::Has(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0) {
      return true;
    }
  }
  return false;
}

// Gives the first match. An absent header and one with an empty value both give an empty string;
// Has tells them apart.
std::string OriginRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0) {
      return value;
    }
  }
  return {};
}

class TestOrigin::Impl {
 public:
  Impl(const std::string& address, std::uint16_t port)
      : acceptor_(io_, tcp::endpoint(asio::ip::make_address(address), port)) {
    // The first accept is queued before the thread starts, since run returns at once when it has
    // no work.
    Accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Impl() {
    // Stopping abandons pending operations, so the join does not wait for clients that keep
    // connections open.
    io_.stop();
    thread_.join();
  }

  std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }

  std::vector<OriginRequest> Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }

 private:
  // Kept alive by the shared pointer each pending handler captures, and freed when no handler
  // holds it. The buffer lasts across requests because a read may take in bytes of the next one.
  struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response<http::string_body> response;
  };

  void Accept() {
    acceptor_.async_accept([this](error_code error, tcp::socket socket) {
      // An accept error ends accepting for good; connections already open go on.
      if (error) return;
      Read(std::make_shared<Connection>(std::move(socket)));
      Accept();
    });
  }

  void Read(std::shared_ptr<Connection> connection) {
    // Clears the previous request's fields and body before the message is parsed into again.
    connection->request = {};
    http::async_read(connection->socket, connection->buffer, connection->request,
                     [this, connection](error_code error, std::size_t) {
                       if (error) return;
                       Answer(connection);
                     });
  }

  void Answer(std::shared_ptr<Connection> connection) {
    const auto& request = connection->request;
    OriginRequest record{std::string(request.method_string()), std::string(request.target()), {}};
    for (const auto& field : request) {
      record.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    {
      // Recorded before the response is written, so a test that has its answer finds the request
      // in Requests.
      std::lock_guard guard(lock_);
      requests_.push_back(record);
    }
    // The response lives in the connection because async_write uses it after this method returns.
    auto& response = connection->response;
    response = {};
    response.version(request.version());
    response.result(http::status::ok);
    response.set(http::field::content_type, "text/plain");
    response.body() = "origin " + std::to_string(Port()) + " " + record.Target;
    response.keep_alive(request.keep_alive());
    // Sets Content-Length from the body, so it must follow the body's assignment; a client on a
    // kept connection needs it to find the end.
    response.prepare_payload();
    http::async_write(connection->socket, response,
                      [this, connection](error_code error, std::size_t) {
                        if (error) return;
                        if (!connection->response.keep_alive()) {
                          error_code ignored;
                          // Ends the sending side after the full response; the socket closes when
                          // this handler drops the last reference.
                          connection->socket.shutdown(tcp::socket::shutdown_send, ignored);
                          return;
                        }
                        Read(connection);
                      });
  }

  // Declared before the acceptor, which is built on it and must be destroyed first.
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  mutable std::mutex lock_;
  std::vector<OriginRequest> requests_;
};

TestOrigin::TestOrigin(const std::string& address, std::uint16_t port)
    : impl_(std::make_unique<Impl>(address, port)) {}
TestOrigin::~TestOrigin() = default;
std::uint16_t TestOrigin::Port() const { return impl_->Port(); }
std::vector<OriginRequest> TestOrigin::Requests() const { return impl_->Requests(); }
// Must stay the same text as Impl::Answer builds, as tests compare received bodies with it: port
// 8080 and "/a" give "origin 8080 /a".
std::string TestOrigin::BodyFor(const std::string& target) const {
  return "origin " + std::to_string(Port()) + " " + target;
}

}  // namespace veq::test
