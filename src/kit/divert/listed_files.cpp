#include "kit/divert/listed_files.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace veq::kit {
namespace {

// Each mount's file system device as the kernel encodes it (major << 20 | minor), by mount id:
// what stat reports may differ (a btrfs subvolume's own device, say).
std::map<std::uint64_t, std::uint32_t> MountDevices() {
  std::map<std::uint64_t, std::uint32_t> devices;
  std::ifstream file("/proc/self/mountinfo");
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::uint64_t id = 0, parent = 0;
    std::uint32_t major = 0, minor = 0;
    char colon = 0;
    if (fields >> id >> parent >> major >> colon >> minor && colon == ':') {
      devices[id] = (major << 20) | minor;
    }
  }
  return devices;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string RealPath(const std::string& path) {
  std::array<char, PATH_MAX> resolved{};
  return ::realpath(path.c_str(), resolved.data()) == nullptr ? std::string()
                                                              : std::string(resolved.data());
}

}  // namespace

TListedFiles::TListedFiles() {
  watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ < 0) throw std::runtime_error(std::string("inotify: ") + std::strerror(errno));
}

TListedFiles::~TListedFiles() {
  for (const auto& held : files_) ::close(held.second.fd);
  ::close(watch_);
}

TKernelList TListedFiles::Resolve(const TProgramList& list) {
  const bool sameList = list.paths == paths_;
  paths_ = list.paths;
  std::map<std::pair<std::uint64_t, std::uint32_t>, THeld> files;
  TKernelList kernel;
  kernel.othersListed = list.othersListed;
  std::vector<std::string> folders;
  const std::map<std::uint64_t, std::uint32_t> devices = MountDevices();
  for (const auto& [path, listed] : list.paths) {
    // A script is known by the path given to exec, its own or the one its links lead to.
    const auto number = scripts_.emplace(path, static_cast<std::uint32_t>(scripts_.size() + 1));
    const std::uint32_t script = number.first->second;
    kernel.programs.push_back({veq_file{script, 0, 0}, listed});
    kernel.scripts.emplace_back(path, script);
    folders.push_back(FolderOf(path));
    const std::string real = RealPath(path);
    if (real.empty()) continue;  // not there (yet): its folder tells when it comes
    if (real != path) {
      kernel.scripts.emplace_back(real, script);
      folders.push_back(FolderOf(real));
    }
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    struct statx status {};
    if (fd < 0 || ::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &status) != 0 ||
        (status.stx_mask & STATX_MNT_ID) == 0 || !devices.contains(status.stx_mnt_id)) {
      if (fd >= 0) ::close(fd);
      continue;
    }
    const std::pair key{status.stx_ino, devices.at(status.stx_mnt_id)};
    auto& held = files[key];
    if (held.fd >= 0) {
      ::close(fd);  // two paths of one file: the first names it
    } else {
      held = {path, listed, fd};
    }
  }
  // The files replaced since the list came keep their paths' judgement; a new list drops them.
  for (const auto& [key, held] : files_) {
    if (sameList && !files.contains(key)) {
      files.emplace(key, held);
    } else {
      ::close(held.fd);
    }
  }
  files_.swap(files);
  for (const auto& [key, held] : files_) {
    kernel.programs.push_back({veq_file{key.first, key.second, 0}, held.listed});
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  Watch(folders);
  return kernel;
}

std::string TListedFiles::PathOf(const veq_file& program) const {
  if (program.device == 0) {
    for (const auto& [path, number] : scripts_) {
      if (number == program.inode) return path;
    }
    return {};
  }
  const auto held = files_.find({program.inode, program.device});
  return held == files_.end() ? std::string() : held->second.path;
}

void TListedFiles::Drain() {
  std::array<char, 4096> events;
  while (::read(watch_, events.data(), events.size()) > 0) {
  }
}

void TListedFiles::Watch(const std::vector<std::string>& folders) {
  for (const int watch : watches_) ::inotify_rm_watch(watch_, watch);
  watches_.clear();
  for (const std::string& folder : folders) {
    const int watch = ::inotify_add_watch(
        watch_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR);
    if (watch >= 0) watches_.push_back(watch);
  }
}

}  // namespace veq::kit
