#pragma once
// curl for the end-to-end tests: one transfer with its response head and body kept apart in
// files of a temporary folder, bounded in time.

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/system/process_utils.h"
#include "tests/support/file_io.h"

namespace veq::test {

// What the core answers in place of a blocked script.
inline constexpr const char* kBlockedScript = "/* Blocked by Tessaline */";

// curl's options that make its request a page load as a browser's is: only a navigation's page
// gets the manager.
inline std::vector<std::string> AsNavigation(std::vector<std::string> options = {}) {
  options.insert(options.end(),
                 {"-H", "Sec-Fetch-Dest: document", "-H", "Sec-Fetch-Mode: navigate"});
  return options;
}

// curl's own path, by which the core tells the program.
inline std::string CurlBinary() { return std::filesystem::canonical("/usr/bin/curl").string(); }

struct CurlTransfer {
  int ExitCode = -1;
  std::string Head;  // every response head, proxy answers included
  std::string Body;
  std::string Messages;  // curl's own output
};

// `folder` ends with "/"; the arguments follow curl's own quiet options. `program`: curl, or a
// copy of it elsewhere; `launcher`: a command curl runs under (as another user, say), which
// must be able to write into `folder`.
inline CurlTransfer RunCurl(const std::string& folder, const std::vector<std::string>& arguments,
                            const std::string& program = "curl",
                            const std::vector<std::string>& launcher = {}) {
  const std::string head = folder + "curl-head.txt";
  const std::string body = folder + "curl-body.bin";
  std::vector<std::string> argv = launcher;
  argv.insert(argv.end(), {program, "-q", "-sS", "--max-time", "60", "-D", head, "-o", body});
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  for (const std::string& file : {head, body}) {
    WriteFile(file, "");
    if (!launcher.empty()) {
      std::filesystem::permissions(
          file, std::filesystem::perms::all & ~std::filesystem::perms::owner_exec &
                    ~std::filesystem::perms::group_exec & ~std::filesystem::perms::others_exec);
    }
  }
  const TProcessResult result = TProcessUtils::ExecuteAndCapture(argv, folder, 90000);
  return {result.ExitCode, ReadFile(head), ReadFile(body), result.Output};
}

}  // namespace veq::test
