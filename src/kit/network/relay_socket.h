#pragma once
// The relay's sockets. A read waiting for its socket holds no buffer room, and one whose
// completion waits in a queue takes none either. Writes go out at once where the socket takes
// them, without a completion posted for later.

#include <boost/asio/detail/reactor_fwd.hpp>
#include <boost/asio/detail/reactor_op.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/version.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>

// This file leans on Asio's private parts, which change between Boost releases without notice:
// reactor_op's constructor (perform and complete functions) and its status values, the
// reactor's start_op and post_immediate_completion, and a socket implementation's socket_ and
// reactor_data_ members. It was written against Boost 1.74 (Debian 12). Another version: read
// those parts of boost/asio/detail/ (reactor_op.hpp, epoll_reactor.hpp,
// reactive_socket_service_base.hpp) against relay_socket.cpp, run the kit's relay tests and
// benches, then move the bound.
static_assert(BOOST_VERSION / 100 == 1074,
              "the relay's use of Asio internals is checked for Boost 1.74 only");

namespace veq::kit {

// A relay read's buffer, which holds memory only while bytes may come into it or wait in it:
// a read takes its room when the socket has bytes for it, and a flow whose bytes went on gives
// the room back (Free), so that a quiet connection holds none.
class TRelayBuffer {
 public:
  explicit TRelayBuffer(std::size_t size) : size_(size) {}
  // The room, taken if it was given back.
  char* Room() {
    if (!data_) data_.reset(new char[size_]);
    return data_.get();
  }
  // What the last read wrote into; null once given back.
  char* data() const noexcept { return data_.get(); }
  std::size_t size() const noexcept { return size_; }
  void Free() noexcept { data_.reset(); }
  // `size`, taken at the next read; what it held is gone unless it had that size already.
  void Resize(std::size_t size) noexcept {
    if (size == size_) return;
    data_.reset();
    size_ = size;
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
};

// One read of a relay socket at a time, reused from read to read.
class TRelayRead final : private boost::asio::detail::reactor_op {
 public:
  // Runs on the context's thread with the error (eof at the end) and the count.
  using TDone = std::function<void(const boost::system::error_code&, std::size_t)>;
  explicit TRelayRead(TDone done);

 private:
  friend class TRelaySocket;

  static status Perform(reactor_op* base);
  static status Ready(TRelayRead* read);
  static void Complete(void* owner, boost::asio::detail::scheduler_operation* base,
                       const boost::system::error_code&, std::size_t);

  TDone done_;
  std::shared_ptr<void> keep_;  // what the read needs alive until it completes
  int fd_ = -1;
  TRelayBuffer* buffer_ = nullptr;
  bool waitOnly_ = false;     // without room, the read only learns that the socket is ready
  bool speculating_ = false;  // tried as it starts: its completion is queued, not run at once
};

class TRelaySocket final : public boost::asio::ip::tcp::socket {
 public:
  explicit TRelaySocket(boost::asio::io_context& io);
  // Takes over an open socket.
  TRelaySocket(boost::asio::io_context& io, const protocol_type& protocol, native_handle_type fd);

  // Reads at most the buffer's size into it, taking its room only once the socket is ready;
  // `keep` lives until the read completes.
  // A read whose completion waits in a queue, into a buffer that holds no room, only learns that
  // the socket has bytes or its end and completes with no error and no count: the caller then
  // reads with ReadNow, so that no read takes room to wait with. That is a read tried as it
  // starts (the reactor queues its completion), and every read with `waitOnly`, for a caller
  // whose work waits for its turn.
  void Read(TRelayRead& read, TRelayBuffer& buffer, std::shared_ptr<void> keep, bool waitOnly);
  // Reads what the socket holds now into the buffer's room, without waiting: false when it has
  // nothing now; else the count in `n`, or `error` (eof at the end).
  bool ReadNow(TRelayBuffer& buffer, boost::system::error_code& error, std::size_t& n);
  // Sends what the socket takes now, without waiting, of the first kMaxSendPieces pieces: the
  // count (0 when it takes nothing now); `error` is set when the socket failed.
  std::size_t SendNow(std::span<const boost::asio::const_buffer> pieces,
                      boost::system::error_code& error);
  static constexpr std::size_t kMaxSendPieces = 64;

 private:
  boost::asio::detail::reactor& reactor_;
};

}  // namespace veq::kit
