#pragma once
// This process's threads, for tests that a stop leaves none of its own behind.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace veq::test {

// Each thread's name, as /proc lists it.
inline std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

inline std::size_t ThreadCount() { return ThreadNames().size(); }

// The thread count once it is `expected`, or as it stands after 60 s: a thread just joined can
// still be listed for a moment.
inline std::size_t ThreadCountSettledAt(std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::size_t count = ThreadCount();
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    count = ThreadCount();
  }
  return count;
}

// The names joined by ", ", for a failure's message.
inline std::string ThreadNameList() {
  std::string list;
  for (const std::string& name : ThreadNames()) list += (list.empty() ? "" : ", ") + name;
  return list;
}

}  // namespace veq::test
