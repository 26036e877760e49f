#pragma once
// What the driver-kit component's tests share: a data folder, a kit configuration whose state
// folder is temporary, the kit's libraries taken from a folder of the test's making (the built
// ones, the scripted network library beside the built protocol library, or none), a system root
// of its own unless the test set one, and no system store or home folder ever touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/driver/kit_libraries.h"
#include "foundation/files/paths.h"
#include "foundation/files/system_root.h"
#include "kit/kit_table.h"
#include "kit/linked/linked_kit.h"
#include "platform/certs/cert_utils.h"
#include "platform/certs/system_trust_store.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

// Built: both kit libraries; Scripted: the scripted network library and the built protocol
// library; ScriptedNetworkOnly: the scripted network library alone.
enum class KitLibraries { Built, Scripted, ScriptedNetworkOnly, None };

// Takes everything and keeps nothing.
class NullTrustStore : public ISystemTrustStore {
 public:
  bool AddCertificate(std::string_view) override { return true; }
  TTrustRemoval RemoveCertificatesIssuedBy(const std::vector<std::string>&) override { return {}; }
};

class DriverTestEnv {
 public:
  // `extraConfig`: more members of the kit's configuration object, or empty.
  explicit DriverTestEnv(KitLibraries libraries, const std::string& extraConfig = {}) {
    namespace fs = std::filesystem;
    if (SystemRoot().empty()) {
      systemRoot_ =
          std::make_unique<ScopedEnv>("TESSALINE_SYSTEM_ROOT", (dir_.Path() + "root").c_str());
    }
    runDir_ = std::make_unique<ScopedEnv>("TESSALINE_RUN_DIR", (dir_.Path() + "run/").c_str());
    TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/");
    // A cgroup that is none: the kit's kernel side stays off unless the test names its own.
    WriteFile(dir_.Path() + "kit.json", R"({"listen": ["127.0.0.1"], "port": 0, "portFile": ")" +
                                            PortFile() + R"(", "stateFolder": ")" + StateFolder() +
                                            R"(", "cgroup": ")" + dir_.Path() + R"(no-cgroup")" +
                                            (extraConfig.empty() ? "" : ", " + extraConfig) + "}");
    config_ =
        std::make_unique<ScopedEnv>("TESSALINE_KIT_CONFIG", (dir_.Path() + "kit.json").c_str());
    calls_ = std::make_unique<ScopedEnv>("VEQ_FAKE_KIT_CALLS", CallsFile().c_str());
    const std::string libs = dir_.Path() + "libs/";
    fs::create_directories(libs);
    if (libraries == KitLibraries::Built) {
      fs::create_symlink(std::string(VEQ_KIT_LIBRARY_DIR) + VEQ_NETWORK_LIBRARY_NAME,
                         libs + VEQ_NETWORK_LIBRARY_NAME);
    } else if (libraries != KitLibraries::None) {
      fs::create_symlink(VEQ_FAKE_NETWORK_LIBRARY, libs + VEQ_NETWORK_LIBRARY_NAME);
    }
    if (libraries == KitLibraries::Built || libraries == KitLibraries::Scripted) {
      fs::create_symlink(std::string(VEQ_KIT_LIBRARY_DIR) + VEQ_NETFILTER_LIBRARY_NAME,
                         libs + VEQ_NETFILTER_LIBRARY_NAME);
    }
    previousFolder_ = SetKitLibraryFolder(libs);
    fs::create_directories(Paths().UsersDir);
    TCertUtils::SetSystemTrustStore(std::make_shared<NullTrustStore>());
    TKitTable::UnloadNetFilterLibrary();
    TKitTable::UnloadNetworkLibrary();
  }
  ~DriverTestEnv() {
    TKitTable::UnloadNetFilterLibrary();
    TKitTable::UnloadNetworkLibrary();
    BindLinkedKit();
    SetKitLibraryFolder(previousFolder_);
    TCertUtils::SetSystemTrustStore(nullptr);
  }
  DriverTestEnv(const DriverTestEnv&) = delete;
  DriverTestEnv& operator=(const DriverTestEnv&) = delete;

  std::string StateFolder() const { return dir_.Path() + "kit-state"; }
  std::string CallsFile() const { return dir_.Path() + "calls.txt"; }
  // Where the running kit writes its proxy port.
  std::string PortFile() const { return dir_.Path() + "port"; }
  // The scripted library's calls so far, one name each; the list starts again.
  std::vector<std::string> TakeCalls() const {
    std::vector<std::string> calls;
    std::string line;
    std::istringstream text(ReadFile(CallsFile()));
    while (std::getline(text, line)) calls.push_back(line);
    std::filesystem::remove(CallsFile());
    return calls;
  }
  const std::string& Dir() const { return dir_.Path(); }

 private:
  TempDir dir_;
  std::unique_ptr<ScopedEnv> systemRoot_;
  std::unique_ptr<ScopedEnv> runDir_;
  std::unique_ptr<ScopedEnv> config_;
  std::unique_ptr<ScopedEnv> calls_;
  std::string previousFolder_;
};

}  // namespace veq::test
