#pragma once
// Waits, at most 10 s, for a file that a child process writes, and returns its content.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/file_io.h"

namespace veq::test {

inline std::string AwaitFile(const std::string& path) {
  std::error_code error;
  for (int i = 0; i < 1000; ++i) {
    const auto size = std::filesystem::file_size(path, error);
    if (!error && size > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the writer finish
  return ReadFile(path);
}

}  // namespace veq::test
