#pragma once
// Waits, at most a minute, for a file that a child process writes in one write, and returns its
// content.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/file_io.h"

namespace veq::test {

inline std::string AwaitFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::error_code error;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto size = std::filesystem::file_size(path, error);
    if (!error && size > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadFile(path);
}

}  // namespace veq::test
