#pragma once
// A cgroup v2 folder of the test's own, made under the one the test process is in, with the
// process moved into it (its threads, and the processes it starts from then on): transparent
// mode's socket program is attached there in tests, so that no other program of the machine is
// touched. The destructor moves the process back and removes the folder. Needs root.

#include <memory>
#include <string>

namespace veq::test {

class TestCgroup {
 public:
  // Null, with the reason in `whyNot`, where one cannot be made.
  static std::unique_ptr<TestCgroup> Enter(std::string& whyNot);
  ~TestCgroup();
  TestCgroup(const TestCgroup&) = delete;
  TestCgroup& operator=(const TestCgroup&) = delete;

  const std::string& Path() const { return path_; }

 private:
  TestCgroup(std::string original, std::string path)
      : original_(std::move(original)), path_(std::move(path)) {}

  std::string original_;  // the folder the process was in
  std::string path_;
};

}  // namespace veq::test
