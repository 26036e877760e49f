/*
 * Loads the divert programs into the kernel and works their judgement map and event buffer from
 * user space. The constructor opens the skeleton, fills its constants, loads it, attaches the
 * process events and opens the ring buffer, in that order. Sockets get the mark only once
 * MarkSocketsUnder has attached the socket program to a folder. Process ids then come out through
 * TakeWaiting, and judgements go back through Set into the map the kernel programs read.
 */
#include "kit/bpf/divert_program.h"

#include <bpf/libbpf.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "kit/bpf/divert.skel.h"

namespace veq::kit {
namespace {

// libbpf's own lines would follow the kit's one line on why the mode is off.
int Quiet(libbpf_print_level, const char*, va_list) { return 0; }

// The kit's own network namespace, where its table diverts; 0 where the kernel does not tell it
// (before Linux 5.14), and the sockets of every namespace are then marked.
std::uint64_t OwnNetworkNamespace() {
  std::uint64_t cookie = 0;
  socklen_t size = sizeof(cookie);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if (::getsockopt(fd, SOL_SOCKET, SO_NETNS_COOKIE, &cookie, &size) != 0) cookie = 0;
  ::close(fd);
  return cookie;
}

std::runtime_error Failure(const std::string& what, int error) {
  // libbpf returns errors as negative numbers while errno is positive, so both signs are taken:
  // -EPERM and EPERM give the same text.
  std::string why = std::strerror(error < 0 ? -error : error);
  if (error == -EPERM || error == EPERM)
    why += " (it needs CAP_BPF, CAP_PERFMON and CAP_NET_ADMIN)";
  return std::runtime_error(what + ": " + why);
}

}  // namespace

TDivertProgram::TDivertProgram(std::uint32_t mark) {
  libbpf_set_print(&Quiet);
  skeleton_ = veq_divert__open();
  if (skeleton_ == nullptr) throw Failure("cannot open the BPF programs", errno);
  // Constants in rodata can be set only between open and load: the load freezes them for the
  // programs.
  skeleton_->rodata->divert_mark = mark;
  skeleton_->rodata->netns_cookie = OwnNetworkNamespace();
  if (const int error = veq_divert__load(skeleton_); error != 0) {
    // The destructor does not run when a constructor throws, so each failure from here on frees
    // the skeleton itself.
    veq_divert__destroy(skeleton_);
    throw Failure("the kernel refused the BPF programs (it needs Linux 5.8 or later with BTF)",
                  error);
  }
  // The process events; the socket program waits for its folder.
  if (const int error = veq_divert__attach(skeleton_); error != 0) {
    veq_divert__destroy(skeleton_);
    throw Failure("cannot follow the processes' events", error);
  }
  const auto asked = [](void* self, void* data, std::size_t size) {
    std::uint32_t processId = 0;
    // A record too short to hold an id is skipped; returning 0 lets the reading go on, where a
    // negative value would stop it.
    if (size < sizeof(processId)) return 0;
    std::memcpy(&processId, data, sizeof(processId));
    static_cast<TDivertProgram*>(self)->each_(processId);
    return 0;
  };
  // The ring buffer keeps this as the callback's context, so the object must stay at its address;
  // the deleted copy operations see to that.
  waiting_ = ring_buffer__new(bpf_map__fd(skeleton_->maps.to_judge), asked, this, nullptr);
  if (waiting_ == nullptr) {
    const int error = errno;
    veq_divert__destroy(skeleton_);
    throw Failure("cannot read the processes' events", error);
  }
}

TDivertProgram::~TDivertProgram() {
  ring_buffer__free(waiting_);
  veq_divert__destroy(skeleton_);
}

void TDivertProgram::MarkSocketsUnder(const std::string& cgroupFolder) {
  const int folder = ::open(cgroupFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) throw Failure("cannot open the cgroup " + cgroupFolder, errno);
  // A link: beside the programs systemd and others attach there, and gone with the process.
  bpf_link* link = bpf_program__attach_cgroup(skeleton_->progs.mark_divert, folder);
  // Kept before close, which may overwrite errno.
  const int error = errno;
  ::close(folder);
  if (link == nullptr) throw Failure("cannot attach to the cgroup " + cgroupFolder, error);
  // The former link goes only after the new one is made, so a failed call leaves the earlier
  // folder attached. On the first call there is none, and libbpf accepts null.
  bpf_link__destroy(skeleton_->links.mark_divert);
  skeleton_->links.mark_divert = link;
}

bool TDivertProgram::Set(std::uint32_t processId, veq_judgement judgement) {
  const std::uint32_t value = judgement;
  return bpf_map__update_elem(skeleton_->maps.judgements, &processId, sizeof(processId), &value,
                              sizeof(value), BPF_ANY) == 0;
}

int TDivertProgram::Get(std::uint32_t processId) const {
  std::uint32_t value = 0;
  if (bpf_map__lookup_elem(skeleton_->maps.judgements, &processId, sizeof(processId), &value,
                           sizeof(value), 0) != 0) {
    // Outside the range of veq_judgement, whose 0 is a real answer (unlisted).
    return -1;
  }
  return static_cast<int>(value);
}

int TDivertProgram::WaitingDescriptor() const { return ring_buffer__epoll_fd(waiting_); }

void TDivertProgram::TakeWaiting(const std::function<void(std::uint32_t)>& each) {
  // The callback gets only the object's pointer, so the function is passed through this member
  // while consume runs it, on this thread.
  each_ = each;
  ring_buffer__consume(waiting_);
  each_ = nullptr;
}

std::uint64_t TDivertProgram::Lost() const {
  return __atomic_load_n(&skeleton_->bss->lost_events, __ATOMIC_RELAXED);
}

}  // namespace veq::kit
