#include "kit/divert/divert_kernel.h"

#include <bpf/libbpf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "kit/divert/bpf_setup.h"
#include "kit/divert/divert.skel.h"

namespace veq::kit {
namespace {

bool operator==(const veq_file& a, const veq_file& b) {
  return a.inode == b.inode && a.device == b.device;
}

}  // namespace

TDivertKernel::TDivertKernel(std::uint32_t mark, std::uint32_t processes) {
  QuietLibbpf();
  skeleton_ = veq_divert__open();
  if (skeleton_ == nullptr) throw KernelFailure("cannot open the BPF programs", errno);
  skeleton_->rodata->divert_mark = mark;
  skeleton_->rodata->netns_cookie = OwnNetworkNamespace();
  skeleton_->rodata->kit_process = static_cast<std::uint32_t>(::getpid());
  bpf_map__set_max_entries(skeleton_->maps.process_files, processes);
  if (const int error = veq_divert__load(skeleton_); error != 0) {
    veq_divert__destroy(skeleton_);
    throw KernelFailure("the kernel refused the BPF programs", error);
  }
  // The process events; the socket program waits for its folder.
  if (const int error = veq_divert__attach(skeleton_); error != 0) {
    veq_divert__destroy(skeleton_);
    throw KernelFailure("cannot follow the processes' events", error);
  }
  const auto told = [](void* self, void* data, std::size_t size) {
    std::uint32_t notice = 0;
    if (size < sizeof(notice)) return 0;
    std::memcpy(&notice, data, sizeof(notice));
    static_cast<TDivertKernel*>(self)->each_(static_cast<veq_notice>(notice));
    return 0;
  };
  notices_ = ring_buffer__new(bpf_map__fd(skeleton_->maps.notices), told, this, nullptr);
  if (notices_ == nullptr) {
    const int error = errno;
    veq_divert__destroy(skeleton_);
    throw KernelFailure("cannot read the kernel's notices", error);
  }
}

TDivertKernel::~TDivertKernel() {
  ring_buffer__free(notices_);
  veq_divert__destroy(skeleton_);
}

void TDivertKernel::MarkSocketsUnder(const std::string& cgroupFolder) {
  const int folder = ::open(cgroupFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) throw KernelFailure("cannot open the cgroup " + cgroupFolder, errno);
  // A link: beside the programs systemd and others attach there, and gone with the process.
  bpf_link* link = bpf_program__attach_cgroup(skeleton_->progs.mark_listed, folder);
  const int error = errno;
  ::close(folder);
  if (link == nullptr) throw KernelFailure("cannot attach to the cgroup " + cgroupFolder, error);
  bpf_link__destroy(skeleton_->links.mark_listed);
  skeleton_->links.mark_listed = link;
}

bool TDivertKernel::SetList(const TKernelList& list) {
  bool held = true;
  // The new list first, then what it no longer names: a program named in both never goes.
  for (const auto& [program, listed] : list.programs) {
    const std::uint32_t value = listed ? 1 : 0;
    held &= bpf_map__update_elem(skeleton_->maps.listed_files, &program, sizeof(program), &value,
                                 sizeof(value), BPF_ANY) == 0;
  }
  for (const auto& [path, number] : list.scripts) {
    std::array<char, VEQ_PATH_SIZE> key{};
    if (path.size() >= key.size()) continue;  // no exec names a path this long as one
    std::memcpy(key.data(), path.data(), path.size());
    held &= bpf_map__update_elem(skeleton_->maps.listed_scripts, key.data(), key.size(), &number,
                                 sizeof(number), BPF_ANY) == 0;
  }
  __atomic_store_n(&skeleton_->bss->others_listed, list.othersListed ? 1 : 0, __ATOMIC_RELAXED);
  for (const auto& old : written_.programs) {
    const auto named = [&](const auto& now) { return now.first == old.first; };
    if (std::none_of(list.programs.begin(), list.programs.end(), named)) {
      bpf_map__delete_elem(skeleton_->maps.listed_files, &old.first, sizeof(old.first), 0);
    }
  }
  for (const auto& old : written_.scripts) {
    const auto named = [&](const auto& now) { return now.first == old.first; };
    if (std::none_of(list.scripts.begin(), list.scripts.end(), named) &&
        old.first.size() < VEQ_PATH_SIZE) {
      std::array<char, VEQ_PATH_SIZE> key{};
      std::memcpy(key.data(), old.first.data(), old.first.size());
      bpf_map__delete_elem(skeleton_->maps.listed_scripts, key.data(), key.size(), 0);
    }
  }
  written_ = list;
  return held;
}

std::optional<veq_file> TDivertKernel::ProgramOf(std::uint32_t processId) const {
  veq_file file{};
  if (bpf_map__lookup_elem(skeleton_->maps.process_files, &processId, sizeof(processId), &file,
                           sizeof(file), 0) != 0) {
    return std::nullopt;
  }
  return file;
}

int TDivertKernel::NoticeDescriptor() const { return ring_buffer__epoll_fd(notices_); }

void TDivertKernel::TakeNotices(const std::function<void(veq_notice)>& each) {
  each_ = each;
  ring_buffer__consume(notices_);
  each_ = nullptr;
}

}  // namespace veq::kit
