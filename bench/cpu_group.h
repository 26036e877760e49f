#pragma once
// A flood's own share of the processors. On a real machine the flood's client runs in its user's
// own session, weighed by the kernel apart from the service, and its site is across the network;
// in a bench they are threads and children of the bench process, which would otherwise outnumber
// the core's workers a hundred to one in one scheduling group. A cgroup v1 `cpu` group of the
// bench's own, of a given weight (`cpu.shares`, against 1024 for the core's group: the bench's,
// or its session's where the kernel groups by session): threads started while a thread is inside
// inherit it, children too. Where the machine has no v1 `cpu` hierarchy the group is not made, and
// the flood shares the bench's.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace veq::bench {

class TCpuGroup {
 public:
  // `name` tells the bench's groups apart.
  TCpuGroup(const std::string& name, int shares) {
    const std::string root = "/sys/fs/cgroup/cpu";
    if (!std::filesystem::exists(root + "/tasks")) return;
    // Where the bench's threads are now ("N:cpu,cpuacct:/folder"), to go back to.
    std::ifstream own("/proc/thread-self/cgroup");
    std::string home;
    for (std::string line; home.empty() && std::getline(own, line);) {
      const auto colon = line.find(':');
      const auto second = line.find(':', colon + 1);
      const std::string controllers = "," + line.substr(colon + 1, second - colon - 1) + ",";
      if (controllers.find(",cpu,") != std::string::npos) home = root + line.substr(second + 1);
    }
    if (home.empty()) return;
    const std::string path = root + "/veq-bench-" + std::to_string(::getpid()) + "-" + name;
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return;
    std::ofstream(path + "/cpu.shares") << shares << std::endl;
    home_ = home;
    path_ = path;
  }
  ~TCpuGroup() {
    if (path_.empty()) return;
    // Threads still inside (none once the flood's are joined) go back before the folder goes.
    std::ifstream tasks(path_ + "/tasks");
    for (std::string task; std::getline(tasks, task);) Move(home_, task);
    ::rmdir(path_.c_str());
  }
  TCpuGroup(const TCpuGroup&) = delete;
  TCpuGroup& operator=(const TCpuGroup&) = delete;

  bool Made() const { return !path_.empty(); }

  // The calling thread is in the group while this lives: what it starts meanwhile stays there.
  class TInside {
   public:
    explicit TInside(const TCpuGroup& group) : group_(group) {
      if (group_.Made()) Move(group_.path_, std::to_string(::gettid()));
    }
    ~TInside() {
      if (group_.Made()) Move(group_.home_, std::to_string(::gettid()));
    }
    TInside(const TInside&) = delete;
    TInside& operator=(const TInside&) = delete;

   private:
    const TCpuGroup& group_;
  };

 private:
  static void Move(const std::string& group, const std::string& task) {
    std::ofstream(group + "/tasks") << task << std::endl;
  }

  std::string home_;  // the bench's own group
  std::string path_;
};

}  // namespace veq::bench
