#pragma once
// A page's message to the local server as the in-page manager sends it, over a WebSocket of a
// page of `origin` to the self host: through a CONNECT tunnel of the kit's explicit proxy, or
// dialled straight at the self host's address as a program in transparent mode does. Plain
// system calls only, so that a forked child running as another user (AsUser) can send it.

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/filters/maker_settings.h"
#include "tests/support/send_all.h"

namespace veq::test {

struct PageRoute {
  std::string Address = "127.0.0.1";  // IPv4
  std::uint16_t Port = 0;
  bool Tunnel = true;  // through the explicit proxy at Address:Port
};

namespace page_message_detail {

inline bool ReadExactly(int fd, std::size_t size, std::string& out) {
  out.resize(size);
  for (std::size_t got = 0; got < size;) {
    const ssize_t n = ::recv(fd, out.data() + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

inline std::string ReadHead(int fd) {
  std::string head;
  for (char c; head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1;) {
    head += c;
  }
  return head;
}

}  // namespace page_message_detail

// A page's WebSocket to the local server, open as long as the page is (the in-page manager keeps
// its own open while the page lives): what the page asked for that lasts as long as it, its
// allowlist question, ends when it closes.
class PageSocket {
 public:
  PageSocket(const PageRoute& route, const std::string& origin) {
    using page_message_detail::ReadHead;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval guard{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    ::inet_pton(AF_INET, route.Address.c_str(), &to.sin_addr);
    to.sin_port = htons(route.Port);
    const std::string self(kSelfHost);
    open_ =
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        (!route.Tunnel ||
         (SendAll(fd_, "CONNECT " + self + ":80 HTTP/1.1\r\nHost: " + self + ":80\r\n\r\n") &&
          ReadHead(fd_).find(" 200 ") != std::string::npos)) &&
        SendAll(fd_, "GET / HTTP/1.1\r\nHost: " + self +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: "
                         "13\r\nOrigin: " +
                         origin + "\r\n\r\n") &&
        ReadHead(fd_).find(" 101 ") != std::string::npos;
  }
  ~PageSocket() { Close(); }
  PageSocket(const PageSocket&) = delete;
  PageSocket& operator=(const PageSocket&) = delete;

  // The server's reply to one text message: "" for an empty message, "<no socket>" when the
  // connection, the tunnel or the upgrade failed, "<closed>" when the server closed. A read
  // waits 30 s at most.
  std::string Send(const std::string& text) {
    using page_message_detail::ReadExactly;
    if (!open_) return "<no socket>";
    // A client's frame is masked; a page's message is short.
    std::string frame = "\x81";
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(text.size() >> 8);
    frame += static_cast<char>(text.size() & 0xFF);
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
    std::string head;
    if (!SendAll(fd_, frame) || !ReadExactly(fd_, 2, head) || (head[0] & 0x0F) != 1) {
      return "<closed>";
    }
    std::size_t size = static_cast<unsigned char>(head[1]) & 0x7F;
    std::string extended;
    if (size == 126 && ReadExactly(fd_, 2, extended)) {
      size = static_cast<std::size_t>(static_cast<unsigned char>(extended[0]) << 8 |
                                      static_cast<unsigned char>(extended[1]));
    }
    std::string payload;
    if ((size < 126 || !extended.empty()) && ReadExactly(fd_, size, payload)) return payload;
    return "<closed>";
  }

  // The page goes.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    open_ = false;
  }

 private:
  int fd_ = -1;
  bool open_ = false;
};

// The reply to one text message of a page that goes right after it (PageSocket::Send).
inline std::string PageMessage(const PageRoute& route, const std::string& origin,
                               const std::string& text) {
  PageSocket page(route, origin);
  return page.Send(text);
}

// Who a forked child becomes: its user, primary group and other groups.
struct Account {
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::vector<gid_t> Groups;
};

// Runs `run` in a forked child as `account` and gives back what it returned (0 to 125), 126
// when the child could not become the account, -1 when it did not end normally. `run` may use
// plain system calls only.
inline int AsUser(const Account& account, const std::function<int()>& run) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(account.Groups.size(), account.Groups.data()) != 0 ||
        ::setresgid(account.Gid, account.Gid, account.Gid) != 0 ||
        ::setresuid(account.Uid, account.Uid, account.Uid) != 0) {
      ::_exit(126);
    }
    ::_exit(run());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The command before a program's own that runs it as `account` (setpriv, util-linux's).
inline std::vector<std::string> AsUserCommand(const Account& account) {
  std::string groups;
  for (const gid_t group : account.Groups) {
    groups += (groups.empty() ? "" : ",") + std::to_string(group);
  }
  return {"setpriv", "--reuid=" + std::to_string(account.Uid),
          "--regid=" + std::to_string(account.Gid),
          groups.empty() ? "--clear-groups" : "--groups=" + groups, "--"};
}

}  // namespace veq::test
