#pragma once
// The operating-system calls behind the replacing move of TFileUtils::CommitFile, behind an
// interface so that tests can inject the failures the retry handles and count its pauses.

#include <chrono>
#include <string>

namespace veq {

class IFileOps {
 public:
  virtual ~IFileOps() = default;
  // Moves `from` onto `to`, replacing `to` when it exists; 0 or the errno value.
  virtual int ReplaceFile(const std::string& from, const std::string& to) = 0;
  virtual void Pause(std::chrono::milliseconds duration) = 0;
};

// The back end in use: the real one unless a test installed another.
IFileOps& FileOps();
// Installs `ops` and returns the previous one; nullptr restores the real back end. For tests.
IFileOps* SetFileOps(IFileOps* ops);

}  // namespace veq
