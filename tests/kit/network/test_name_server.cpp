/*
 * Answers DNS queries over loopback UDP from a thread that the constructor starts and the
 * destructor joins. Serve polls the socket, hands each datagram to Answer and sends back what it
 * returns, an empty string meaning silence. Answer counts the datagram under the lock and wakes
 * WaitForQueries before it parses anything, so malformed and unanswered queries count too.
 */
#include "tests/kit/network/test_name_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace veq::test {
namespace {

constexpr std::size_t kHeader = 12;
constexpr std::uint16_t kTypeA = 1;

// The dot check keeps matches on label boundaries: "a.found.test" is in "found.test",
// "xfound.test" is not.
bool EndsWith(const std::string& name, const std::string& zone) {
  return name == zone || (name.size() > zone.size() && name.ends_with(zone) &&
                          name[name.size() - zone.size() - 1] == '.');
}

// High byte first, the order DNS uses: 0xC00C goes out as C0 0C.
void Put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xff));
}

}  // namespace

TestNameServer::TestNameServer() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("the test name server cannot listen");
  }
  // The bind asked for port 0, so the number is known only from getsockname. The thread starts
  // last, once the descriptor it polls is ready.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

TestNameServer::~TestNameServer() {
  // The descriptor is closed only after the join, as Serve may still be using it; the poll's
  // time-out bounds the wait.
  stopping_ = true;
  thread_.join();
  ::close(fd_);
}

std::string TestNameServer::Address() const { return "127.0.0.1:" + std::to_string(port_); }

bool TestNameServer::WaitForQueries(std::size_t count) const {
  std::unique_lock guard(lock_);
  // The count runs from construction and is never reset, so a test that waits twice must pass the
  // running total.
  return changed_.wait_for(guard, std::chrono::seconds(60), [&] { return queries_ >= count; });
}

void TestNameServer::Serve() {
  char buffer[1500];
  while (!stopping_) {
    pollfd ready{fd_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stopping_ when no query arrives.
    if (::poll(&ready, 1, 50) <= 0) continue;
    sockaddr_in sender{};
    socklen_t size = sizeof sender;
    const ssize_t length =
        ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &size);
    if (length <= 0) continue;
    const std::string reply = Answer(buffer, static_cast<std::size_t>(length));
    if (!reply.empty()) {
      ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&sender), size);
    }
  }
}

// The answer the zones give the query; empty for none.
std::string TestNameServer::Answer(const char* query, std::size_t length) {
  {
    std::lock_guard guard(lock_);
    ++queries_;
  }
  changed_.notify_all();
  // The shortest question is 5 bytes: an empty name's root label, a 2-byte type and a 2-byte
  // class.
  if (length < kHeader + 5) return {};
  std::string name;
  std::size_t at = kHeader;
  while (at < length && query[at] != 0) {
    const std::size_t label = static_cast<unsigned char>(query[at]);
    // A length above 63 is no plain label (compression pointers start at 0xC0), and a label may
    // not run past the datagram.
    if (label > 63 || at + 1 + label > length) return {};
    if (!name.empty()) name.push_back('.');
    for (std::size_t i = 0; i < label; ++i) {
      name.push_back(
          static_cast<char>(std::tolower(static_cast<unsigned char>(query[at + 1 + i]))));
    }
    at += 1 + label;
  }
  // For "a.found.test" the labels take 13 bytes, so at is 25 and the question ends at 30. If the
  // root label never came, at equals length and the next check rejects the query.
  const std::size_t questionEnd = at + 5;  // the root label, type and class
  if (questionEnd > length || EndsWith(name, "slow.test")) return {};
  const std::uint16_t type = static_cast<std::uint16_t>(
      (static_cast<unsigned char>(query[at + 1]) << 8) | static_cast<unsigned char>(query[at + 2]));
  const bool found = EndsWith(name, "found.test");
  // Another type for a found name gets success with no records, not NXDOMAIN, which would deny the
  // whole name.
  const bool answered = found && type == kTypeA;
  std::string reply(query, 2);                                   // the query's id
  reply.push_back(static_cast<char>(0x80 | (query[2] & 0x01)));  // an answer, recursion as asked
  reply.push_back(static_cast<char>(0x80 | (found ? 0 : 3)));    // recursion available; NXDOMAIN
  // The four counts: questions, answers, authority and additional records.
  Put16(reply, 1);
  Put16(reply, answered ? 1 : 0);
  Put16(reply, 0);
  Put16(reply, 0);
  reply.append(query + kHeader, questionEnd - kHeader);
  if (answered) {
    // A compression pointer: the two top bits set, then offset 12, where the question starts.
    Put16(reply, 0xC00C);  // the question's name
    Put16(reply, kTypeA);
    Put16(reply, 1);  // IN
    // The time to live is 32 bits wide, sent as two halves.
    Put16(reply, 0);
    Put16(reply, 60);  // seconds to keep
    Put16(reply, 4);
    // The explicit length is needed because the literal holds zero bytes.
    reply.append("\x7f\x00\x00\x01", 4);
  }
  return reply;
}

}  // namespace veq::test
