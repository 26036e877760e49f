// How long another user's new browser database waits for the roots while a user stops every
// certutil run the root service makes as them. Real certutil, real uids (root only), a temporary
// data folder and system root. A ticker stands for the service's timer: every 2 s it starts the
// pass over new databases, as the service's system task does. The stopping
// user's databases are touched all along and their home's back-off is always over (the clock of
// the waits runs far ahead), so their home is due at every pass they do not still hold: the worst
// case. Each round the
// other user makes a new database, as their browser does at its first start, and the wait is
// timed from then until the pass has written to it.
//
// `held=exec`: the user stops the child before it starts certutil (it costs the exec deadline).
// `held=run`: the user stops certutil itself (it costs certutil's time limit).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/paths.h"
#include "foundation/system/process_utils.h"
#include "foundation/system/spawn.h"
#include "platform/browsers/browser_utils.h"
#include "platform/browsers/home_files.h"
#include "platform/certs/cert_utils.h"
#include "platform/certs/certificate_codec.h"
#include "platform/certs/certificate_maker.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uid_t kStoppingUser = 4343;
constexpr uid_t kOtherUser = 4242;
constexpr int kRounds = 5;
constexpr auto kPassInterval = std::chrono::seconds(2);

class TNoStore : public veq::ISystemTrustStore {
 public:
  bool AddCertificate(std::string_view) override { return true; }
  veq::TTrustRemoval RemoveCertificatesIssuedBy(const std::vector<std::string>&) override {
    return {};
  }
};

void StopTheStoppingUsersChild() {
  if (::getuid() == kStoppingUser) ::raise(SIGSTOP);
}

void Check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "failed: %s\n", what.c_str());
  std::exit(1);
}

// A folder of `uid` with the way down to it given to them, holding an empty database of theirs.
void MakeDatabase(const std::string& home, const std::string& folder, uid_t uid) {
  fs::create_directories(home + "/" + folder);
  for (fs::path made = folder; !made.empty(); made = made.parent_path()) {
    Check(::chown((home + "/" + made.string()).c_str(), uid, veq::kNoGroup) == 0,
          "chown " + folder);
  }
  veq::TToolOptions options;
  options.WorkingDir = home + "/" + folder;
  options.RunAs = veq::UserIdentity(uid);
  options.TimeoutMs = 60000;
  const veq::TProcessResult made = veq::TProcessUtils::RunTool(
      {"/usr/bin/certutil", "-N", "--empty-password", "-d", "sql:."}, options);
  Check(made.ExitCode == 0, "certutil -N in " + folder + " (" + std::to_string(made.ExitCode) +
                                ", timed out " + std::to_string(made.TimedOut) +
                                "): " + made.Output);
}

std::string Home(const std::string& name, uid_t uid) {
  const std::string home = veq::Paths().UsersDir + "/" + name;
  fs::create_directories(home);
  Check(::chown(home.c_str(), uid, veq::kNoGroup) == 0, "chown " + home);
  return home;
}

veq::TFileStamp Stamp(const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {};
  return veq::StampOf(info);
}

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::fprintf(stderr, "run as root: the users' certutil runs change user\n");
    return 2;
  }
  const std::string held = argc > 1 ? argv[1] : "held=run";
  char tmpl[] = "/tmp/new-database-wait-XXXXXX";
  Check(::mkdtemp(tmpl) != nullptr, "mkdtemp");
  const std::string dir = std::string(tmpl) + "/";
  ::chmod(dir.c_str(), 0755);
  ::setenv("TESSALINE_SYSTEM_ROOT", (dir + "root").c_str(), 1);
  veq::TVEQPath::Initialize(dir + "data/", dir + "app/");
  fs::create_directories(veq::Paths().AppDir + "nss");
  std::ofstream(veq::Paths().AppDir + "nss/pwfile") << "\n";
  fs::create_directories(veq::Paths().UsersDir);
  fs::create_directories(veq::Paths().RootHomeDir);
  veq::TCertUtils::SetSystemTrustStore(std::make_shared<TNoStore>());
  veq::TCertUtils::ExportCertificates("local.example.test");
  fs::create_directories(veq::Paths().SSLDir);
  {
    const veq::TKeyAndCertificate kit = veq::MakeRootCertificate("Tessaline 4", "example.test");
    std::ofstream(veq::Paths().SSLDir + "Tessaline 4.cer", std::ios::binary)
        << veq::ReadCertificates(kit.CertificatePem).at(0);
  }
  if (held == "held=exec") {
    veq::TCertUtils::SetCertutilBeforeExec(&StopTheStoppingUsersChild);
  } else {
    const std::string wrapper = dir + "certutil";
    std::ofstream(wrapper) << "#!/bin/sh\n[ \"$(id -u)\" = " << kStoppingUser
                           << " ] && kill -STOP $$\nexec /usr/bin/certutil \"$@\"\n";
    fs::permissions(wrapper, fs::perms(0755));
    veq::TCertUtils::SetCertutilPath(wrapper);
  }
  // Past every back-off at each look: the stopping user's home is due at every pass.
  std::atomic<long> ahead{0};
  veq::TBrowserUtils::SetClock([&] { return Clock::now() + std::chrono::hours(++ahead); });

  const std::string stopping = Home("mallory", kStoppingUser);
  std::vector<std::string> touched;
  for (const char* folder : {".local/share/pki/nssdb", ".mozilla/firefox/a"}) {
    MakeDatabase(stopping, folder, kStoppingUser);
    touched.push_back(stopping + "/" + folder + "/cert9.db");
  }
  const std::string other = Home("victor", kOtherUser);
  MakeDatabase(other, ".local/share/pki/nssdb", kOtherUser);

  std::atomic<bool> done{false};
  std::jthread toucher([&] {
    while (!done) {
      for (const std::string& file : touched) ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::jthread ticker([&] {
    auto next = Clock::now();
    while (!done) {
      veq::TBrowserUtils::StartNewDatabasesPass({});
      next += kPassInterval;
      const auto now = Clock::now();
      if (next < now) next = now;
      while (!done && Clock::now() < next)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  std::vector<double> waits;
  for (int round = 0; round < kRounds; ++round) {
    // At another point of the pass's cycle each round.
    std::this_thread::sleep_for(std::chrono::milliseconds(700 * round + 300));
    const std::string folder = ".mozilla/firefox/new" + std::to_string(round);
    MakeDatabase(other, folder, kOtherUser);
    const std::string file = other + "/" + folder + "/cert9.db";
    const veq::TFileStamp made = Stamp(file);
    const auto start = Clock::now();
    while (Stamp(file) == made) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    waits.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    std::printf("round %d: %.2f s\n", round, waits.back());
    std::fflush(stdout);
  }
  done = true;
  veq::TProcessUtils::CancelToolRuns();
  ticker.join();
  toucher.join();
  veq::TBrowserUtils::AwaitNewDatabasesPass();
  std::sort(waits.begin(), waits.end());
  std::printf("%s: median %.2f s, longest %.2f s over %d rounds\n", held.c_str(),
              waits[waits.size() / 2], waits.back(), kRounds);
  fs::remove_all(dir);
  return 0;
}
