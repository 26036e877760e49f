/*
 * Moves the test process into a child cgroup and back by writing its pid to cgroup.procs. Enter
 * remembers the starting folder, which the destructor needs to empty the child before removing it.
 */
#include "tests/support/test_cgroup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kit/divert/cgroup_root.h"

namespace veq::test {
namespace {

// The process's own folder in the cgroup v2 hierarchy ("0::/path" of /proc/self/cgroup).
std::string OwnCgroup() {
  std::ifstream file("/proc/self/cgroup");
  for (std::string line; std::getline(file, line);) {
    // "0::/a/b" yields "/a/b"; lines of v1 hierarchies have other numbers and are skipped.
    if (line.starts_with("0::")) return line.substr(3);
  }
  return {};
}

bool MoveThisProcess(const std::string& folder) {
  std::ofstream procs(folder + "/cgroup.procs");
  procs << ::getpid() << '\n';
  // The write is buffered, so a refusal by the kernel shows only at the flush.
  return static_cast<bool>(procs.flush());
}

}  // namespace

std::unique_ptr<TestCgroup> TestCgroup::Enter(std::string& whyNot) {
  const std::string mount = kit::CgroupV2Mount();
  const std::string own = OwnCgroup();
  if (mount.empty() || own.empty()) {
    whyNot = "no cgroup v2 hierarchy is mounted";
    return nullptr;
  }
  // In the root cgroup "/" is dropped, leaving the mount itself without a doubled slash.
  const std::string original = mount + (own == "/" ? "" : own);
  const std::string path = original + "/veq-test-" + std::to_string(::getpid());
  // An existing folder of the same name is reused.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    whyNot = "cannot make the cgroup " + path + " (needs root): " + std::strerror(errno);
    return nullptr;
  }
  if (!MoveThisProcess(path)) {
    whyNot = "cannot move the test into the cgroup " + path;
    ::rmdir(path.c_str());
    return nullptr;
  }
  return std::unique_ptr<TestCgroup>(new TestCgroup(original, path));
}

TestCgroup::~TestCgroup() {
  // The loop below waits up to 500 × 10 ms, about 5 s, and stops at once on errors other than
  // EBUSY.
  MoveThisProcess(original_);
  // A process the test started may still be ending: the folder goes once it is empty.
  for (int i = 0; i < 500 && ::rmdir(path_.c_str()) != 0 && errno == EBUSY; ++i) {
    ::usleep(10000);
  }
}

}  // namespace veq::test
