/*
 * Accepts loopback connections, plain and TLS, and gives each a THttpSession that reads one
 * request, then answers it or hands its stream to a TWebSocketSession. Sessions are kept alive by
 * the shared pointers in their pending handlers, and each connection has its own strand, so its
 * members need no lock although several threads run the io_context. TServerState is what the
 * sessions and Broadcast share: the events, the log and the table of open WebSockets. Activate
 * must fill it before the threads start; Stop must mark it stopped, then join the threads, before
 * the io_context goes.
 */
#include "core/local_proxy/local_proxy_server.h"

#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/local_proxy/loopback_peer.h"
#include "kit/abi/veqkit.h"

namespace veq {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// Bounds the TLS handshake, the reading of a request, the WebSocket handshake and the TLS
// shutdown, each on its own.
constexpr std::chrono::seconds kReadTimeout{10};
// Beast pings a WebSocket after half of this time without traffic, and closes it after all of it.
constexpr std::chrono::seconds kWebSocketIdleTimeout{60};
// Events run on these threads, so four slow ones at once hold up every other connection.
constexpr int kConnectionThreads = 4;
// A longer body makes the read fail, and the connection is then dropped without an answer.
constexpr std::uint64_t kRequestBodyLimit = 64 * 1024;

using TPlainStream = beast::tcp_stream;
using TTlsStream = beast::ssl_stream<beast::tcp_stream>;

// What outlives the listeners: the events and the open WebSockets, shared by every session.
struct TServerState {
  // Activate copies the events before any connection thread exists; sessions read them without a
  // lock, so they must not change while the threads run.
  TLocalProxyServer::TRequestEvent OnCommandGet;
  TLocalProxyServer::TMessageEvent OnMessage;
  TLocalProxyServer::TClosedEvent OnClosed;
  TLocalProxyServer::TUserEvent OnProxiedUser;
  ILogPtr Log;

  // A broadcast holds BroadcastLock while it holds sessions, so that none outlives a stop.
  std::mutex BroadcastLock;
  std::mutex SessionsLock;
  // Written with both locks held, so holding either one is enough to read it: Accepted takes only
  // SessionsLock.
  bool Stopped = true;  // under both locks
  // Weak, so that the table keeps no connection open. The raw pointer is the key because the
  // destructor must find its entry when the weak pointer has already expired.
  std::unordered_map<ILocalProxyClient*, std::weak_ptr<ILocalProxyClient>> Sessions;
};

using TServerStatePtr = std::shared_ptr<TServerState>;

// One open WebSocket, with at most one read and one write pending. It must be owned by a
// shared_ptr before Run, since every handler takes shared_from_this.
template <class Stream>
class TWebSocketSession final : public ILocalProxyClient,
                                public std::enable_shared_from_this<TWebSocketSession<Stream>> {
 public:
  TWebSocketSession(Stream&& stream, TServerStatePtr state, bool proxied, std::uint32_t user)
      : ws_(std::move(stream)), state_(std::move(state)), proxied_(proxied), user_(user) {}

  // Takes SessionsLock, so the last reference to a session must never be dropped by a thread that
  // holds that lock. For a session that was never accepted the erase finds nothing.
  ~TWebSocketSession() override {
    std::lock_guard lock(state_->SessionsLock);
    state_->Sessions.erase(this);
  }

  void Run(http::request<http::string_body> request) {
    origin_ = std::string(request[http::field::origin]);
    // The deadline set for reading the request would still run and cut the WebSocket off after 10
    // s; from here the WebSocket stream's own timeouts apply.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.read_message_max(kFirstMessageLimit);
    ws_.set_option(websocket::stream_base::timeout{kReadTimeout, kWebSocketIdleTimeout, true});
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, std::string(kLocalProxyServerName));
    }));
    // When the handshake fails the session is just released: it was never in the table, and
    // OnClosed is not raised for it.
    ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code error) {
      if (!error) self->Accepted();
    });
  }

  const std::string& Origin() const override { return origin_; }
  bool Proxied() const override { return proxied_; }
  std::uint32_t User() const override { return user_; }

  // On the session's strand: the message event runs inside Read.
  void RaiseMessageLimit(std::size_t bytes) override {
    // Only ever raises the bound: after 4 MiB, a call with 64 KiB changes nothing.
    if (bytes > ws_.read_message_max()) ws_.read_message_max(bytes);
  }

  void SendText(std::string text) override {
    // Callable from any thread, as Broadcast does: the queue belongs to the strand, so the text is
    // posted there instead of being written here.
    asio::post(ws_.get_executor(),
               [self = this->shared_from_this(), text = std::move(text)]() mutable {
                 if (self->closed_) return;
                 self->queue_.push_back(std::move(text));
                 // Size 1 means that no write is pending. Of three quick texts the first starts a
                 // write; the others make the size 2 and 3 and wait for WriteNext's handler, as
                 // the stream allows one write at a time.
                 if (self->queue_.size() == 1) self->WriteNext();
               });
  }

 private:
  void Accepted() {
    {
      std::lock_guard lock(state_->SessionsLock);
      // A stop may have come during the handshake; entering the table now would leave a session
      // there after Stop has cleared it.
      if (state_->Stopped) return;
      state_->Sessions.emplace(this, this->weak_from_this());
    }
    ReadNext();
  }

  void ReadNext() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code error,
                                                              std::size_t) { self->Read(error); });
  }

  void Read(beast::error_code error) {
    // Any failure ends the reading: a close by the peer, a timeout or a message over the bound. No
    // read follows, so OnClosed comes at most once and after the last message. Connections ended
    // by a server stop do not get here, as their handlers are destroyed without being run.
    if (error) {
      closed_ = true;
      if (!state_->OnClosed) return;
      // An exception leaving a handler would pass through io->run() and end the process, so it is
      // logged here.
      try {
        state_->OnClosed(*this);
      } catch (const std::exception& e) {
        state_->Log->Error(std::string("LocalProxy close failed (") + e.what() + ")");
      }
      return;
    }
    // Binary messages are dropped without a reply and the connection stays open. The next read
    // starts only after the event returns, so a connection's messages are handled one by one, in
    // order.
    if (ws_.got_text() && state_->OnMessage) {
      const std::string text = beast::buffers_to_string(buffer_.data());
      try {
        state_->OnMessage(*this, text);
      } catch (const std::exception& e) {
        state_->Log->Error(std::string("LocalProxy message failed (") + e.what() + ")");
      }
    }
    // async_read appends to the buffer; without this the next message would begin with the text of
    // this one.
    buffer_.consume(buffer_.size());
    ReadNext();
  }

  // Needs a non-empty queue. The write only points into the front string, which therefore stays
  // queued until the handler runs; push_back on a deque does not move it.
  void WriteNext() {
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()),
                    [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                      self->queue_.pop_front();
                      // Texts still waiting are discarded, and closed_ makes later ones do
                      // nothing. OnClosed is left to Read.
                      if (error) {
                        self->closed_ = true;
                        self->queue_.clear();
                        return;
                      }
                      if (!self->queue_.empty()) self->WriteNext();
                    });
  }

  // No permessage-deflate, which the server never offers: its code is not compiled.
  websocket::stream<Stream, false> ws_;
  TServerStatePtr state_;
  const bool proxied_;
  const std::uint32_t user_;
  std::string origin_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;  // the front is being written
  bool closed_ = false;
};

// One accepted connection and its single request. The TLS and plain variants differ only in the
// handshake before the request and in how Close ends the stream.
template <class Stream>
class THttpSession final : public std::enable_shared_from_this<THttpSession<Stream>> {
 public:
  THttpSession(Stream&& stream, TServerStatePtr state)
      : stream_(std::move(stream)), state_(std::move(state)) {
    parser_.body_limit(kRequestBodyLimit);
  }

  void Run() {
    if constexpr (std::is_same_v<Stream, TTlsStream>) {
      beast::get_lowest_layer(stream_).expires_after(kReadTimeout);
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code error) {
                                if (!error) self->ReadRequest();
                              });
    } else {
      ReadRequest();
    }
  }

 private:
  void ReadRequest() {
    beast::get_lowest_layer(stream_).expires_after(kReadTimeout);
    http::async_read(stream_, buffer_, parser_,
                     [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                       if (!error) self->Answer();
                     });
  }

  void Answer() {
    if (websocket::is_upgrade(parser_.get())) {
      // The interception layer knows its own sockets by their ends, and the user of the program
      // it relays for; a program of the service's user connecting directly speaks for itself;
      // any other peer is no one's.
      bool proxied = false;
      // Stays so when the socket's ends cannot be read or neither test below matches. The
      // WebSocket is opened all the same, with Proxied() false for the message event to judge.
      std::uint32_t user = NF_NO_USER;
      const auto ends = LoopbackEnds(beast::get_lowest_layer(stream_).socket().native_handle());
      std::optional<std::uint32_t> relayed;
      if (ends && state_->OnProxiedUser) relayed = state_->OnProxiedUser(*ends);
      if (relayed) {
        proxied = true;
        user = *relayed;
      } else if (ends && LoopbackPeerUser(*ends) == geteuid()) {
        proxied = true;
        user = static_cast<std::uint32_t>(geteuid());
      }
      // Takes the stream and the parsed request away, so nothing of this session may be used
      // afterwards; it is freed once this handler returns.
      std::make_shared<TWebSocketSession<Stream>>(std::move(stream_), state_, proxied, user)
          ->Run(parser_.release());
      return;
    }
    const auto& request = parser_.get();
    response_.version(request.version());
    response_.keep_alive(false);
    // Other methods get 405 with an empty body, without the event being asked.
    if (request.method() != http::verb::get) {
      response_.result(http::status::method_not_allowed);
    } else {
      TLocalRequest local{std::string(request.target()), std::string(request[http::field::referer]),
                          std::string(request[http::field::origin])};
      TLocalResponse answer;
      try {
        if (state_->OnCommandGet) state_->OnCommandGet(local, answer);
      } catch (const std::exception& e) {
        state_->Log->Error(std::string("LocalProxy request failed (") + e.what() + ")");
      }
      // A status left at 0, because no event is set or it threw before choosing one, becomes 500;
      // a 404 stays 404.
      response_.result(answer.StatusCode == 0 ? 500 : answer.StatusCode);
      for (const auto& [name, value] : answer.Headers) response_.set(name, value);
      response_.body() = std::move(answer.Body);
    }
    // Set after the event's headers, so it replaces any "server" among them. prepare_payload
    // derives the content length from the body and so must follow it.
    response_.set(http::field::server, std::string(kLocalProxyServerName));
    response_.prepare_payload();
    http::async_write(
        stream_, response_,
        [self = this->shared_from_this()](beast::error_code, std::size_t) { self->Close(); });
  }

  // TLS sends its closing alert and waits for the peer's under a new deadline. A plain socket
  // shuts only its sending side, so the client reads the whole answer and then the end; the socket
  // closes with the session.
  void Close() {
    if constexpr (std::is_same_v<Stream, TTlsStream>) {
      beast::get_lowest_layer(stream_).expires_after(kReadTimeout);
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    } else {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  Stream stream_;
  TServerStatePtr state_;
  beast::flat_buffer buffer_;
  http::request_parser<http::string_body> parser_;
  http::response<http::string_body> response_;
};

}  // namespace

struct TLocalProxyServer::TImpl {
  ILogPtr Log;
  std::string CertificateFile;
  std::string KeyFile;
  std::unique_ptr<asio::io_context> Io;
  std::unique_ptr<ssl::context> Tls;
  // Held by pointer because Accept's handler keeps a reference to its acceptor, which must not
  // move when the vector grows.
  std::vector<std::unique_ptr<tcp::acceptor>> Acceptors;
  std::vector<std::thread> Threads;
  std::atomic<bool> Running{false};
  TServerStatePtr State = std::make_shared<TServerState>();

  // Raises when a file cannot be loaded. The certificate goes first, so that OpenSSL checks the
  // key against it.
  void MakeTlsContext() {
    Tls = std::make_unique<ssl::context>(ssl::context::tls_server);
    SSL_CTX* native = Tls->native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(native, TLS1_2_VERSION) != 1) {
      throw std::runtime_error("cannot limit TLS to version 1.2");
    }
    Tls->set_verify_mode(ssl::verify_none);
    Tls->use_certificate_chain_file(CertificateFile);
    Tls->use_private_key_file(KeyFile, ssl::context::pem);
  }

  // The bound port, 0 when `optional` and the address cannot be bound.
  std::uint16_t Listen(const asio::ip::address& address, bool tls, bool optional) {
    auto acceptor = std::make_unique<tcp::acceptor>(asio::make_strand(*Io));
    const tcp::endpoint endpoint(address, 0);
    beast::error_code error;
    acceptor->open(endpoint.protocol(), error);
    if (!error && address.is_v6()) acceptor->set_option(asio::ip::v6_only(true), error);
    if (!error) acceptor->bind(endpoint, error);
    if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
    // The first step to fail sets the error and the later ones are skipped, so one test covers
    // them all.
    if (error) {
      if (optional) return 0;
      throw boost::system::system_error(error, "bind " + address.to_string());
    }
    const std::uint16_t port = acceptor->local_endpoint().port();
    Accept(*acceptor, tls);
    Acceptors.push_back(std::move(acceptor));
    return port;
  }

  // Takes one connection and then calls itself for the next, also after a failed accept; only an
  // aborted one ends the chain. The new strand given to each socket keeps that connection's
  // handlers from running at the same time.
  void Accept(tcp::acceptor& acceptor, bool tls) {
    acceptor.async_accept(asio::make_strand(*Io), [this, &acceptor, tls](beast::error_code error,
                                                                         tcp::socket socket) {
      if (error == asio::error::operation_aborted) return;
      if (!error) {
        if (tls) {
          std::make_shared<THttpSession<TTlsStream>>(
              TTlsStream(beast::tcp_stream(std::move(socket)), *Tls), State)
              ->Run();
        } else {
          std::make_shared<THttpSession<TPlainStream>>(TPlainStream(std::move(socket)), State)
              ->Run();
        }
      }
      Accept(acceptor, tls);
    });
  }

  // May be called repeatedly or after a half-done Activate. It must not run on a connection
  // thread, which would have to join itself.
  void Stop() {
    Running = false;
    {
      // Waiting for BroadcastLock lets a running broadcast release its sessions first; one
      // released later could be freed after the io_context its socket uses. Both locks are dropped
      // before Io.reset(), where session destructors take SessionsLock.
      std::scoped_lock lock(State->BroadcastLock, State->SessionsLock);
      State->Stopped = true;
      State->Sessions.clear();
    }
    if (Io) Io->stop();
    for (std::thread& thread : Threads) thread.join();
    Threads.clear();
    // Acceptors are bound to the io_context and have to go before it.
    Acceptors.clear();
    Io.reset();  // frees the sessions with the handlers that hold them
    Tls.reset();
  }
};

TLocalProxyServer::TLocalProxyServer(ILogPtr log) : FImpl(std::make_shared<TImpl>()) {
  // A null log is replaced, so the sessions can use State->Log without a test.
  FImpl->Log = log ? std::move(log) : std::make_shared<TEmptyLog>();
  FImpl->State->Log = FImpl->Log;
}

TLocalProxyServer::~TLocalProxyServer() { Deactivate(); }

// The files are read by Activate; new paths have no effect on a server already running.
void TLocalProxyServer::SetTlsFiles(const std::string& certificateFile,
                                    const std::string& keyFile) {
  FImpl->CertificateFile = certificateFile;
  FImpl->KeyFile = keyFile;
}

TLocalProxyPorts TLocalProxyServer::Activate() {
  Deactivate();
  TImpl& impl = *FImpl;
  try {
    // Handlers assigned to the server's events after this copy are not seen until the next
    // Activate.
    impl.State->OnCommandGet = OnCommandGet;
    impl.State->OnMessage = OnMessage;
    impl.State->OnClosed = OnClosed;
    impl.State->OnProxiedUser = OnProxiedUser;
    impl.MakeTlsContext();
    impl.Io = std::make_unique<asio::io_context>(kConnectionThreads);
    TLocalProxyPorts ports;
    ports.PortV4 = impl.Listen(asio::ip::address_v4::loopback(), false, false);
    ports.PortV4SSL = impl.Listen(asio::ip::address_v4::loopback(), true, false);
    ports.PortV6 = impl.Listen(asio::ip::address_v6::loopback(), false, true);
    // TLS on ::1 is not tried once the plain one has failed. If only the TLS one fails, PortV6
    // keeps its number and is served, and the warning is logged all the same.
    ports.PortV6SSL =
        ports.PortV6 == 0 ? 0 : impl.Listen(asio::ip::address_v6::loopback(), true, true);
    if (ports.PortV6 == 0 || ports.PortV6SSL == 0) {
      impl.Log->Warning("LocalProxy has no IPv6 listeners: ::1 cannot be bound");
    }
    {
      // Cleared before the threads start, or the first WebSockets accepted would be turned away.
      std::scoped_lock lock(impl.State->BroadcastLock, impl.State->SessionsLock);
      impl.State->Stopped = false;
    }
    for (int i = 0; i < kConnectionThreads; ++i) {
      // The pending accepts keep run() from returning until Stop. The raw pointer holds because
      // Stop joins the threads before it frees Io.
      impl.Threads.emplace_back([io = impl.Io.get()] { io->run(); });
    }
    impl.Running = true;
    return ports;
  } catch (...) {
    // Also closes the listeners already made: if the IPv4 TLS port fails, the plain one does not
    // stay open.
    impl.Stop();
    throw;
  }
}

void TLocalProxyServer::Deactivate() { FImpl->Stop(); }

bool TLocalProxyServer::Active() const { return FImpl->Running; }

void TLocalProxyServer::Broadcast(const std::string& text) {
  TServerState& state = *FImpl->State;
  std::lock_guard broadcast(state.BroadcastLock);
  // Filled under SessionsLock but released after it, because a session whose last reference ends
  // here locks it again in its destructor. Being declared after the broadcast lock, the vector is
  // emptied before Stop can go on.
  std::vector<std::shared_ptr<ILocalProxyClient>> sessions;  // freed before the broadcast ends
  {
    std::lock_guard lock(state.SessionsLock);
    if (state.Stopped) return;
    for (const auto& [client, session] : state.Sessions) {
      // Fails for a session whose destructor is still waiting for SessionsLock; it is skipped.
      if (auto alive = session.lock()) sessions.push_back(std::move(alive));
    }
  }
  // Only posts to each session's strand, so a slow client does not hold up the others.
  for (const auto& session : sessions) session->SendText(text);
}

}  // namespace veq
