#include "kit/network/relay_socket.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/detail/reactor.hpp>
#include <boost/asio/detail/socket_ops.hpp>
#include <cerrno>
#include <utility>

namespace veq::kit {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

TRelayRead::TRelayRead(TDone done)
    : reactor_op(error_code(), &TRelayRead::Perform, &TRelayRead::Complete),
      done_(std::move(done)) {}

asio::detail::reactor_op::status TRelayRead::Perform(reactor_op* base) {
  auto* read = static_cast<TRelayRead*>(base);
  const bool hadRoom = read->buffer_->data() != nullptr;
  // Room already held costs nothing more while the completion waits.
  if (!hadRoom && (read->waitOnly_ || read->speculating_)) return Ready(read);
  for (;;) {
    const ssize_t n = ::recv(read->fd_, read->buffer_->Room(), read->buffer_->size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Nothing came: the wait for the socket holds no room.
      if (!hadRoom) read->buffer_->Free();
      return not_done;
    }
    if (n < 0) {
      read->ec_ = error_code(errno, asio::error::get_system_category());
      return done;
    }
    read->bytes_transferred_ = static_cast<std::size_t>(n);
    if (n == 0) {
      read->ec_ = asio::error::eof;
      return done_and_exhausted;
    }
    // Even a read that emptied the socket leaves the next one to try at once: a reset that
    // came with the last bytes brings no later event to wait for, and the kernel's count of
    // what is left, which keeps a FIN in, leaves a reset out.
    return done;
  }
}

// Whether the socket holds bytes or its end, without room: a peek at one byte, which also sees
// a FIN that the kernel's count of queued bytes leaves out.
asio::detail::reactor_op::status TRelayRead::Ready(TRelayRead* read) {
  for (;;) {
    char byte = 0;
    const ssize_t n = ::recv(read->fd_, &byte, 1, MSG_PEEK);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return not_done;
    if (n < 0) read->ec_ = error_code(errno, asio::error::get_system_category());
    return done;
  }
}

void TRelayRead::Complete(void* owner, asio::detail::scheduler_operation* base, const error_code&,
                          std::size_t) {
  auto* read = static_cast<TRelayRead*>(base);
  // The read may be the last thing holding its owner, and itself with it.
  const std::shared_ptr<void> keep = std::move(read->keep_);
  if (owner != nullptr) read->done_(read->ec_, read->bytes_transferred_);
}

TRelaySocket::TRelaySocket(asio::io_context& io)
    : asio::ip::tcp::socket(io), reactor_(asio::use_service<asio::detail::reactor>(io)) {}

TRelaySocket::TRelaySocket(asio::io_context& io, const protocol_type& protocol,
                           native_handle_type fd)
    : asio::ip::tcp::socket(io, protocol, fd),
      reactor_(asio::use_service<asio::detail::reactor>(io)) {}

void TRelaySocket::Read(TRelayRead& read, TRelayBuffer& buffer, std::shared_ptr<void> keep,
                        bool waitOnly) {
  auto& impl = impl_.get_implementation();
  read.keep_ = std::move(keep);
  read.ec_ = error_code();
  read.bytes_transferred_ = 0;
  read.fd_ = impl.socket_;
  read.buffer_ = &buffer;
  read.waitOnly_ = waitOnly;
  namespace ops = asio::detail::socket_ops;
  if ((impl.state_ & ops::non_blocking) == 0 &&
      !ops::set_internal_non_blocking(impl.socket_, impl.state_, true, read.ec_)) {
    return reactor_.post_immediate_completion(&read, false);
  }
  // Tried at once: most reads find their bytes there.
  read.speculating_ = true;
  reactor_.start_op(asio::detail::reactor::read_op, impl.socket_, impl.reactor_data_, &read, false,
                    true);
  read.speculating_ = false;
}

bool TRelaySocket::ReadNow(TRelayBuffer& buffer, error_code& error, std::size_t& n) {
  for (;;) {
    const ssize_t got = ::recv(native_handle(), buffer.Room(), buffer.size(), 0);
    if (got > 0) {
      n = static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) {
      error = asio::error::eof;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    error = error_code(errno, asio::error::get_system_category());
    return true;
  }
}

std::size_t TRelaySocket::SendNow(std::span<const asio::const_buffer> pieces, error_code& error) {
  std::array<iovec, kMaxSendPieces> vectors;
  const std::size_t count = std::min(pieces.size(), vectors.size());
  for (std::size_t i = 0; i < count; ++i) {
    vectors[i] = {const_cast<void*>(pieces[i].data()), pieces[i].size()};
  }
  msghdr message{};
  message.msg_iov = vectors.data();
  message.msg_iovlen = count;
  for (;;) {
    const ssize_t n = ::sendmsg(native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = error_code(errno, asio::error::get_system_category());
    }
    return 0;
  }
}

}  // namespace veq::kit
