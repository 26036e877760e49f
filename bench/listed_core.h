#pragma once
// The whole core as the core benchmarks run it: started through its exports in a process of its
// own (veq_corehost), EasyList and EasyPrivacy loaded as lists 1 and 2, a user rule whose
// content modifier holds the answers under /held/ whole (kHeldPath), curl, wrk, h2load and the
// bench itself filtered, the end-to-end tests' site for its configuration, all in a temporary
// folder. One for all the benchmarks of a run: a second core's folders would lie inside the
// first's (its environment names them), deeper than a socket's name may be.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "tests/e2e/support/core_under_test.h"
#include "tests/e2e/support/test_site.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq::bench {

// Answers under this path are held whole for a `$replace` rule that never matches their text.
inline constexpr const char* kHeldPath = "/held/";

class TListedCore {
 public:
  // Started on the first call.
  static TListedCore& Get() {
    static TListedCore core;
    return core;
  }

  // Empty when the core runs.
  const std::string& Failure() const { return failure_; }
  const std::string& Proxy() const { return core_.Proxy(); }
  int ProcessId() const { return core_.ProcessId(); }
  std::string KitRootPem() const { return core_.KitRootPem(); }
  const test::TestSite& Site() const { return site_; }
  // The temporary folder, for the clients' output.
  const std::string& Folder() const { return dir_.Path(); }

 private:
  TListedCore() {
    for (const auto& [id, file] : {std::pair{1, "easylist.txt"}, std::pair{2, "easyprivacy.txt"}}) {
      std::filesystem::copy_file(std::string(VEQ_BENCH_LIST_DIR) + "/" + file,
                                 core_.DataDir() + "config/filters/" + std::to_string(id) + ".txt");
    }
    const std::string userRules = core_.DataDir() + "config/filters/custom.txt";
    test::WriteFile(userRules, test::ReadFile(userRules) + "\n" + kHeldPath +
                                   "*$replace=/never-in-the-page/x/\n");
    const std::optional<std::string> failure =
        core_.Start({"/usr/bin/curl", "/usr/bin/wrk", "/usr/bin/h2load",
                     std::filesystem::read_symlink("/proc/self/exe").string()});
    if (failure) failure_ = *failure;
  }
  ~TListedCore() { core_.Stop(); }
  TListedCore(const TListedCore&) = delete;
  TListedCore& operator=(const TListedCore&) = delete;

  test::TempDir dir_;
  test::TestSite site_{dir_.Path()};
  test::CoreUnderTest core_{site_};
  std::string failure_;
};

}  // namespace veq::bench
