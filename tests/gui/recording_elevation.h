#pragma once
// An elevation seam that records each elevated command line ("program arg ...") and starts
// nothing, for desktop tests.

#include <sys/types.h>

#include <string>
#include <vector>

#include "foundation/system/process_utils.h"

namespace veq::test {

class RecordingElevation : public IElevation {
 public:
  pid_t Start(const std::string& program, const std::vector<std::string>& args) override {
    std::string line = program;
    for (const std::string& arg : args) line += " " + arg;
    calls.push_back(line);
    return -1;
  }
  std::vector<std::string> calls;
};

}  // namespace veq::test
