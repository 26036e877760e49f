/*
 * Tells which process, user and group made a connection, from what kernel programs attached to a
 * cgroup note in a map. The constructor finds the folder and leaves loading and attaching to
 * Attach, cleaning up if that throws. Take then looks a connection up by its two ends and removes
 * the entry.
 */
#include "kit/divert/connection_owners.h"

#include <bpf/libbpf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "kit/divert/bpf_setup.h"
#include "kit/divert/cgroup_root.h"
#include "kit/divert/divert_shared.h"
#include "kit/divert/owners.skel.h"

namespace veq::kit {
namespace {

// IPv4 as ::ffff:a.b.c.d, as the kernel program writes it.
void CopyAddress(const TIpAddress& address, unsigned char (&out)[16]) {
  const TIpAddress plain = address.Unmapped();
  if (plain.IsV4()) {
    std::memset(out, 0, 10);
    out[10] = out[11] = 0xff;
    std::memcpy(out + 12, plain.bytes.data(), 4);
  } else {
    std::memcpy(out, plain.bytes.data(), 16);
  }
}

}  // namespace

TConnectionOwners::TConnectionOwners(const std::string& cgroupFolder,
                                     const std::vector<std::uint16_t>& ports,
                                     std::uint32_t divertMark) {
  const std::string folder = cgroupFolder.empty() ? CgroupV2Mount() : cgroupFolder;
  if (folder.empty()) throw std::runtime_error("no cgroup v2 hierarchy is mounted");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw KernelFailure("cannot open the cgroup " + folder, errno);
  try {
    Attach(fd, folder, ports, divertMark);
  } catch (...) {
    ::close(fd);
    // The destructor will not run after this throw. Attach may have failed at any step, so the
    // skeleton may be null, which destroy accepts, or hold some links already, which it detaches.
    veq_owners__destroy(skeleton_);
    throw;
  }
  ::close(fd);
}

// Frees nothing when it throws: the constructor does that. The constants must be set between open
// and load, and the ports need the loaded map.
void TConnectionOwners::Attach(int folder, const std::string& path,
                               const std::vector<std::uint16_t>& ports, std::uint32_t divertMark) {
  QuietLibbpf();
  skeleton_ = veq_owners__open();
  if (skeleton_ == nullptr) throw KernelFailure("cannot open the BPF programs", errno);
  skeleton_->rodata->netns_cookie = OwnNetworkNamespace();
  skeleton_->rodata->divert_mark = divertMark;
  if (const int error = veq_owners__load(skeleton_); error != 0) {
    throw KernelFailure("the kernel refused the BPF programs", error);
  }
  // The ports are in place before the first connection is noted.
  for (const std::uint16_t port : ports) {
    const std::uint8_t yes = 1;
    if (bpf_map__update_elem(skeleton_->maps.kit_ports, &port, sizeof(port), &yes, sizeof(yes),
                             BPF_ANY) != 0) {
      throw KernelFailure("cannot give the kernel the kit's ports", errno);
    }
  }
  // Links: beside the programs systemd and others attach there, and gone with the process.
  const std::pair<bpf_program*, bpf_link**> programs[] = {
      {skeleton_->progs.note_connect4, &skeleton_->links.note_connect4},
      {skeleton_->progs.note_connect6, &skeleton_->links.note_connect6},
      {skeleton_->progs.note_owner, &skeleton_->links.note_owner}};
  for (const auto& [program, link] : programs) {
    *link = bpf_program__attach_cgroup(program, folder);
    if (*link == nullptr) throw KernelFailure("cannot attach to the cgroup " + path, errno);
  }
}

TConnectionOwners::~TConnectionOwners() { veq_owners__destroy(skeleton_); }

// The local end is the key's client and the remote end its server, so the ends must be given as
// the connecting side sees them.
std::optional<TConnectionOwner> TConnectionOwners::Take(const TSocketPair& ends) const {
  veq_connection key{};
  CopyAddress(ends.localAddress, key.client);
  CopyAddress(ends.remoteAddress, key.server);
  key.client_port = ends.localPort;
  key.server_port = ends.remotePort;
  veq_owner owner{};
  // Reading removes the entry, so a second call for the same ends finds nothing unless the kernel
  // has noted them again. Any failure of the lookup counts as no owner.
  if (bpf_map__lookup_and_delete_elem(skeleton_->maps.connection_owners, &key, sizeof(key), &owner,
                                      sizeof(owner), 0) != 0) {
    return std::nullopt;
  }
  TConnectionOwner found{owner.process, owner.user, std::nullopt};
  // Group 0 is a valid id, so a separate flag tells whether there is one.
  if (owner.has_group != 0) found.groupId = owner.group;
  return found;
}

}  // namespace veq::kit
