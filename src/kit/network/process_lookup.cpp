/*
 * Turns the address pair of a TCP connection into the kernel's entry for the socket, its inode and
 * user, and that inode into the process that holds it. The entry comes from a netlink question,
 * with the /proc table as the fallback when the question fails. FindProcesses collects the entries
 * first and passes them on as one batch. The netlink socket and the owners are kept between calls,
 * and one mutex guards both.
 */
#include "kit/network/process_lookup.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace veq::kit {
namespace {

// The bytes go out as they are stored, so they must be in network order. An IPv4 address fills the
// first word; the other three stay zero because the request starts zeroed.
void CopyAddress(const TIpAddress& address, __be32 (&out)[4]) {
  std::memcpy(out, address.bytes.data(), address.IsV4() ? 4 : 16);
}

}  // namespace

TDiagSocket::~TDiagSocket() {
  if (fd_ >= 0) ::close(fd_);
}

bool TDiagSocket::Ask(const TSocketPair& socket, std::optional<TSocketEntry>& entry) {
  entry.reset();
  if (fd_ < 0) fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd_ < 0) return false;
  struct Request {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  // The kernel copies this number into its answer; the loop below uses it to tell this answer from
  // an older one.
  request.header.nlmsg_seq = ++sequence_;
  request.body.sdiag_family = socket.localAddress.IsV4() ? AF_INET : AF_INET6;
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0u;
  inet_diag_sockid& id = request.body.id;
  id.idiag_sport = htons(socket.localPort);
  id.idiag_dport = htons(socket.remotePort);
  CopyAddress(socket.localAddress, id.idiag_src);
  CopyAddress(socket.remoteAddress, id.idiag_dst);
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd_, &request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof(kernel)) != static_cast<ssize_t>(sizeof(request))) {
    return false;
  }
  // The kernel answers before sendto returns, so nothing is waited for: an answer it dropped
  // (a full receive buffer) is no answer, and one left from an earlier question is skipped.
  for (int stale = 0; stale < 8; ++stale) {
    alignas(nlmsghdr) std::array<char, 8192> answer;
    const ssize_t length = ::recv(fd_, answer.data(), answer.size(), MSG_DONTWAIT);
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
    if (length <= 0 || !NLMSG_OK(header, static_cast<unsigned>(length))) return false;
    if (header->nlmsg_seq != sequence_) continue;
    if (header->nlmsg_type == NLMSG_ERROR) {
      // The kernel's "no such socket" is an answer; any other error is not.
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
      // True with an empty entry makes Entry stop here; false would send it to the table of every
      // socket.
      return header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error == -ENOENT;
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      return false;
    }
    const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // An inode of 0 means that no process holds the socket any more, as in TIME_WAIT, so the entry
    // stays empty although the question was answered.
    if (message->idiag_inode != 0) entry = TSocketEntry{message->idiag_inode, message->idiag_uid};
    return true;
  }
  return false;
}

std::optional<TSocketEntry> TDiagSocket::Entry(const TSocketPair& socket) {
  std::optional<TSocketEntry> entry;
  if (Ask(socket, entry)) return entry;
  return FindTcpSocket(socket);
}

std::optional<TSocketEntry> TProcessLookup::SocketFromNetlink(const TSocketPair& socket) {
  std::optional<TSocketEntry> entry;
  TDiagSocket().Ask(socket, entry);
  return entry;
}

std::optional<TSocketEntry> TProcessLookup::SocketOf(const TSocketPair& socket) {
  return TDiagSocket().Entry(socket);
}

std::uint32_t TProcessLookup::ProcessOf(const TSocketPair& socket) {
  return ProcessesOf({socket}).front();
}

std::vector<std::uint32_t> TProcessLookup::ProcessesOf(const std::vector<TSocketPair>& sockets) {
  std::vector<std::uint32_t> processes(sockets.size());
  FindProcesses(sockets,
                [&](std::size_t index, std::uint32_t processId) { processes[index] = processId; });
  return processes;
}

bool TProcessLookup::FindProcesses(const std::vector<TSocketPair>& sockets, const TFound& found,
                                   std::size_t reads) {
  // One slot per socket in the same order, so the index given to `found` fits the caller's list; a
  // socket without an entry keeps a default slot.
  std::vector<TSocketOwners::TWanted> wanted(sockets.size());
  {
    // This lock must end with the block: FindHolders takes the same mutex, which is not recursive.
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      if (const auto entry = kernel_.Entry(sockets[i])) wanted[i] = {entry->inode, entry->userId};
    }
  }
  return FindHolders(wanted, found, reads);
}

bool TProcessLookup::FindHolders(const std::vector<TSocketOwners::TWanted>& wanted,
                                 const TFound& found, std::size_t reads) {
  // `found` is handed on with the lock held, so a callback that starts another lookup on this
  // object would deadlock.
  std::lock_guard guard(lock_);
  return owners_.Find(wanted, found, reads);
}

}  // namespace veq::kit
