#include "kit/network/process_lookup.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace veq::kit {
namespace {

constexpr std::size_t kRecentProcesses = 8;
constexpr std::size_t kMaxCachedSockets = 1 << 16;
constexpr std::size_t kHotDescriptors = 4;
// From this many sockets at once, the kernel's whole list is read once.
constexpr std::size_t kListedFrom = 16;
// The ids given last that are tried one by one before /proc is listed.
constexpr std::uint32_t kNewestIds = 16;

void CopyAddress(const TIpAddress& address, __be32 (&out)[4]) {
  std::memcpy(out, address.bytes.data(), address.IsV4() ? 4 : 16);
}

// The inode of the socket a /proc/<pid>/fd entry names; 0 for anything else.
std::uint64_t SocketInodeAt(int folder, const std::string& name) {
  std::array<char, 64> target;
  constexpr std::string_view kSocket = "socket:[";
  const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
  if (length <= static_cast<ssize_t>(kSocket.size()) + 1) return 0;
  const std::string_view text(target.data(), static_cast<std::size_t>(length));
  if (text.substr(0, kSocket.size()) != kSocket) return 0;
  std::uint64_t inode = 0;
  if (std::from_chars(text.data() + kSocket.size(), text.data() + text.size() - 1, inode).ec !=
      std::errc()) {
    return 0;
  }
  return inode;
}

// Every process id under /proc.
std::vector<std::uint32_t> ProcessIds() {
  std::vector<std::uint32_t> ids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return ids;
  while (const dirent* entry = ::readdir(proc)) {
    std::uint32_t id = 0;
    const std::string_view name = entry->d_name;
    if (std::from_chars(name.data(), name.data() + name.size(), id).ptr ==
        name.data() + name.size()) {
      ids.push_back(id);
    }
  }
  ::closedir(proc);
  return ids;
}

// A process, or a thread, as /proc/<id>/status gives it.
struct TProcessStatus {
  std::uint32_t threadGroup = 0;  // the process a thread belongs to
  std::uint32_t userId = 0;       // the user its files and sockets are made as
};

std::optional<TProcessStatus> ProcessStatusOf(std::uint32_t id) {
  std::ifstream file("/proc/" + std::to_string(id) + "/status");
  TProcessStatus status;
  bool group = false;
  bool user = false;
  for (std::string line; !(group && user) && std::getline(file, line);) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (name == "Tgid:") group = static_cast<bool>(fields >> status.threadGroup);
    if (name == "Uid:") {
      std::uint32_t real = 0, effective = 0, saved = 0;
      user = static_cast<bool>(fields >> real >> effective >> saved >> status.userId);
    }
  }
  if (!group || !user || status.threadGroup == 0) return std::nullopt;
  return status;
}

// The id the kernel gave last; 0 when it cannot be read.
std::uint32_t LastProcessId() {
  std::ifstream file("/proc/sys/kernel/ns_last_pid");
  std::uint32_t id = 0;
  file >> id;
  return id;
}

// A socket-diagnostics socket with the TCP request sent: for the one socket `id` names, or with
// NLM_F_DUMP in `flags` for every socket of the family. -1 when either step failed.
int SendDiagRequest(int family, std::uint16_t flags, const inet_diag_sockid& id) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return -1;
  struct Request {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = flags;
  request.body.sdiag_family = static_cast<std::uint8_t>(family);
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0u;
  request.body.id = id;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof(kernel)) != static_cast<ssize_t>(sizeof(request))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<TSocketEntry> TProcessLookup::SocketFromNetlink(const TSocketPair& socket) {
  inet_diag_sockid id{};
  id.idiag_sport = htons(socket.localPort);
  id.idiag_dport = htons(socket.remotePort);
  CopyAddress(socket.localAddress, id.idiag_src);
  CopyAddress(socket.remoteAddress, id.idiag_dst);
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  const int fd =
      SendDiagRequest(socket.localAddress.IsV4() ? AF_INET : AF_INET6, NLM_F_REQUEST, id);
  if (fd < 0) return std::nullopt;
  std::optional<TSocketEntry> entry;
  alignas(nlmsghdr) std::array<char, 8192> answer;
  const ssize_t length = ::recv(fd, answer.data(), answer.size(), 0);
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
  if (length > 0 && NLMSG_OK(header, static_cast<unsigned>(length)) &&
      header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
      header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    if (message->idiag_inode != 0) entry = TSocketEntry{message->idiag_inode, message->idiag_uid};
  }
  ::close(fd);
  return entry;
}

bool TProcessLookup::SocketsFromDump(const std::vector<TSocketPair>& sockets,
                                     std::vector<std::optional<TSocketEntry>>& entries) {
  // By both ends' addresses and ports, as the kernel gives them.
  const auto key = [](const __be32* local, __be16 localPort, const __be32* remote,
                      __be16 remotePort) {
    std::string text(36, '\0');
    std::memcpy(text.data(), local, 16);
    std::memcpy(text.data() + 16, remote, 16);
    std::memcpy(text.data() + 32, &localPort, 2);
    std::memcpy(text.data() + 34, &remotePort, 2);
    return text;
  };
  std::unordered_map<std::string, std::size_t> asked;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    __be32 local[4] = {};
    __be32 remote[4] = {};
    CopyAddress(sockets[i].localAddress, local);
    CopyAddress(sockets[i].remoteAddress, remote);
    asked.emplace(key(local, htons(sockets[i].localPort), remote, htons(sockets[i].remotePort)), i);
  }
  entries.assign(sockets.size(), std::nullopt);
  for (const int family : {AF_INET, AF_INET6}) {
    const int fd = SendDiagRequest(family, NLM_F_REQUEST | NLM_F_DUMP, inet_diag_sockid{});
    if (fd < 0) return false;
    bool done = false;
    bool failed = false;
    alignas(nlmsghdr) std::array<char, 65536> answer;
    while (!done) {
      const ssize_t length = ::recv(fd, answer.data(), answer.size(), 0);
      if (length <= 0) {
        failed = true;
        break;
      }
      auto remaining = static_cast<unsigned>(length);
      for (auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
           NLMSG_OK(header, remaining); header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
          failed = header->nlmsg_type == NLMSG_ERROR;
          done = true;
          break;
        }
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
        const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        __be32 local[4] = {};
        __be32 remote[4] = {};
        const std::size_t size = family == AF_INET ? 4 : 16;
        std::memcpy(local, message->id.idiag_src, size);
        std::memcpy(remote, message->id.idiag_dst, size);
        const auto found =
            asked.find(key(local, message->id.idiag_sport, remote, message->id.idiag_dport));
        if (found != asked.end() && message->idiag_inode != 0) {
          entries[found->second] = TSocketEntry{message->idiag_inode, message->idiag_uid};
        }
      }
    }
    ::close(fd);
    if (failed) return false;
  }
  return true;
}

std::optional<TSocketEntry> TProcessLookup::SocketOf(const TSocketPair& socket) {
  if (auto entry = SocketFromNetlink(socket)) return entry;
  return SocketFromTable(socket);
}

std::uint32_t TProcessLookup::ProcessOf(const TSocketPair& socket) {
  return ProcessesOf({socket}).front();
}

std::vector<std::uint32_t> TProcessLookup::ProcessesOf(const std::vector<TSocketPair>& sockets) {
  std::lock_guard guard(lock_);
  std::vector<std::uint64_t> inodes(sockets.size());
  TWanted wanted;
  // A burst is listed once rather than asked about socket by socket.
  std::vector<std::optional<TSocketEntry>> listed;
  const bool dumped = sockets.size() >= kListedFrom && SocketsFromDump(sockets, listed);
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (const std::optional<TSocketEntry> entry = dumped ? listed[i] : SocketOf(sockets[i])) {
      inodes[i] = entry->inode;
      // Socket inodes are not reused soon: an owner seen on the way is still the owner.
      if (!owners_.contains(entry->inode)) wanted.emplace(entry->inode, entry->userId);
    }
  }
  if (!wanted.empty()) {
    TOwners found;
    Scan(wanted, found);
    for (const auto& [socketInode, user] : wanted) {
      if (const auto owner = found.find(socketInode); owner != found.end()) Remember(owner->second);
    }
    if (owners_.size() + found.size() > kMaxCachedSockets) owners_.clear();
    owners_.merge(found);
  }
  std::vector<std::uint32_t> processes(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (const auto owner = owners_.find(inodes[i]); inodes[i] != 0 && owner != owners_.end()) {
      processes[i] = owner->second;
      owners_.erase(owner);
    }
  }
  return processes;
}

bool TProcessLookup::ScanProcess(std::uint32_t processId, const TWanted& wanted, TOwners& found) {
  const auto allKnown = [&] {
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](const auto& socket) { return found.contains(socket.first); });
  };
  const std::string folder = "/proc/" + std::to_string(processId) + "/fd";
  DIR* fds = ::opendir(folder.c_str());
  if (fds == nullptr) return false;
  // A program that closes a connection and opens the next mostly gets the same descriptor
  // number again: try the numbers that held its last connections before reading them all.
  if (const auto hot = hotDescriptors_.find(processId); hot != hotDescriptors_.end()) {
    for (const std::string& name : hot->second) {
      const std::uint64_t socketInode = SocketInodeAt(::dirfd(fds), name);
      if (wanted.contains(socketInode)) found[socketInode] = processId;
    }
    if (allKnown()) {
      ::closedir(fds);
      return true;
    }
  }
  while (const dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    const std::uint64_t socketInode = SocketInodeAt(::dirfd(fds), entry->d_name);
    if (socketInode == 0) continue;
    found[socketInode] = processId;
    if (wanted.contains(socketInode)) {
      std::vector<std::string>& hot = hotDescriptors_[processId];
      std::erase(hot, entry->d_name);
      hot.insert(hot.begin(), entry->d_name);
      if (hot.size() > kHotDescriptors) hot.resize(kHotDescriptors);
    }
  }
  ::closedir(fds);
  return allKnown();
}

void TProcessLookup::Scan(const TWanted& wanted, TOwners& found) {
  // A program that opened one connection mostly opens more: its last owners first, each while it
  // is still the process it was (an id may have gone to a new one since).
  std::unordered_set<std::uint32_t> tried;
  for (auto owner = recent_.begin(); owner != recent_.end();) {
    if (ProcessStartTime(owner->processId) != owner->startTime) {
      hotDescriptors_.erase(owner->processId);
      owner = recent_.erase(owner);
      continue;
    }
    tried.insert(owner->processId);
    if (ScanProcess(owner->processId, wanted, found)) return;
    ++owner;
  }
  std::unordered_set<std::uint32_t> users;
  for (const auto& socket : wanted) users.insert(socket.second);
  std::vector<std::uint32_t> others;
  // Reads the descriptors of a process of a user asked about now, keeps the others' for last;
  // true once every socket is found.
  const auto visit = [&](std::uint32_t processId, std::uint32_t user) {
    if (!tried.insert(processId).second) return false;
    if (!users.contains(user)) {
      others.push_back(processId);
      return false;
    }
    return ScanProcess(processId, wanted, found);
  };
  // A connection from an unknown owner mostly comes from a program just started: the ids given
  // last are tried one by one first (listing /proc costs more than a few of them). An id may be
  // a thread's: its process is the one read.
  const std::uint32_t last = LastProcessId();
  for (std::uint32_t back = 0; back < kNewestIds && back < last; ++back) {
    if (const auto process = ProcessStatusOf(last - back)) {
      if (visit(process->threadGroup, process->userId)) return;
    }
  }
  // Then every process, newest first. Ids are given in turn and wrap: the newest are the ones
  // right below the last given, going down and on from the top.
  std::vector<std::uint32_t> ids = ProcessIds();
  std::sort(ids.begin(), ids.end(), [last](std::uint32_t left, std::uint32_t right) {
    return last - left < last - right;  // unsigned: the ids above `last` come after 1
  });
  for (const std::uint32_t processId : ids) {
    if (tried.contains(processId)) continue;
    struct stat status {};
    const std::string folder = "/proc/" + std::to_string(processId);
    if (::stat(folder.c_str(), &status) == 0 && visit(processId, status.st_uid)) return;
  }
  // A process that may not be inspected shows as root's whoever runs it: the others last.
  for (const std::uint32_t processId : others) {
    if (ScanProcess(processId, wanted, found)) return;
  }
}

void TProcessLookup::Remember(std::uint32_t processId) {
  const auto known = std::find_if(recent_.begin(), recent_.end(), [&](const TRecentOwner& owner) {
    return owner.processId == processId;
  });
  if (known != recent_.end()) {
    const TRecentOwner owner = *known;
    recent_.erase(known);
    recent_.push_front(owner);
    return;
  }
  const std::optional<std::uint64_t> start = ProcessStartTime(processId);
  if (!start) return;
  recent_.push_front({processId, *start});
  while (recent_.size() > kRecentProcesses) {
    hotDescriptors_.erase(recent_.back().processId);
    recent_.pop_back();
  }
}

}  // namespace veq::kit
