// The browsers' databases in homes of users who attack the root service: links, swaps, FIFOs,
// endless files, tools that never end, and homes full of databases. Nothing outside a home may
// change, no user's file may stand for another's, and every pass ends soon in bounded memory.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "foundation/files/paths.h"
#include "foundation/system/process_utils.h"
#include "foundation/system/spawn.h"
#include "platform/browsers/browser_utils.h"
#include "platform/certs/cert_utils.h"
#include "platform/certs/trust_log.h"
#include "tests/platform/browsers/awaited.h"
#include "tests/platform/certs/nss_test_tools.h"
#include "tests/support/await_file.h"
#include "tests/support/file_io.h"
#include "tests/support/recording_log.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr uid_t kAttacker = 65534;
constexpr uid_t kVictim = 4242;

void TouchFile(const std::string& path, const std::string& content = {}) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << content;
}

void ChownTree(const std::string& root, uid_t uid) {
  ASSERT_EQ(::lchown(root.c_str(), uid, uid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0);
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The resident size of a process in MiB.
long ResidentMiB(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

// Runs `work` in a child process, watched: "ended", or "hung" / "grew" when it ran past a minute
// or past 512 MiB more than it started with (and was killed then).
std::string Watched(const std::function<void()>& work) {
  const long start = ResidentMiB(::getpid());
  const pid_t pid = ::fork();
  if (pid == 0) {
    work();
    ::_exit(0);
  }
  for (int i = 0; i < 6000; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "ended" : "failed";
    }
    const bool grew = ResidentMiB(pid) > start + 512;
    if (grew || i == 5999) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return grew ? "grew" : "hung";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "hung";
}

class HostileHomesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "homes of other users need root";
    TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/");
    TouchFile(Paths().AppDir + "nss/pwfile", "\n");
    users_ = Paths().UsersDir;
    rootHome_ = Paths().RootHomeDir;
    fs::create_directories(users_);
    fs::create_directories(rootHome_);
    // Other users must reach their homes, the nss folder and the certutil program.
    fs::permissions(dir_.Path(), fs::perms(0755));
    TCertUtils::SetSystemTrustStore(std::make_shared<test::FakeTrustStore>());
    TTrustLog::Set(log_);
    TouchFile(Paths().SSLDir + "Tessaline 4.cer", "KIT");
    TouchFile(Paths().LocalDir + std::string(kPersonalCaFileName), "OWN");
  }
  void TearDown() override {
    TTrustLog::Set(nullptr);
    TCertUtils::SetSystemTrustStore(nullptr);
    TCertUtils::SetCertutilPath({});
    TCertUtils::SetCertutilTimeLimit({});
    TCertUtils::SetCertutilBeforeExec(nullptr);
    TBrowserUtils::SetClock({});
    TProcessUtils::AllowToolRuns();
  }

  // A certutil that logs "<uid> <folder> <arguments>" to "calls", then runs `body`.
  void UseFakeCertutil(const std::string& body = {}) {
    const std::string script = dir_.Path() + "certutil";
    std::ofstream(script) << "#!/bin/sh\n"
                             "dir=\"$(dirname \"$0\")\"\n"
                             "echo \"$(id -u) $(pwd -P) $*\" >> \"$dir/calls\"\n"
                          << body << "\nexit 0\n";
    fs::permissions(script, fs::perms(0755));
    ::chmod((dir_.Path()).c_str(), 0755);
    TouchFile(dir_.Path() + "calls");
    ::chmod((dir_.Path() + "calls").c_str(), 0666);
    TCertUtils::SetCertutilPath(script);
  }
  std::size_t AttackersCalls() {
    const std::vector<std::string> calls = TakeCalls();
    return std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.starts_with(std::to_string(kAttacker) + " ");
    });
  }
  std::vector<std::string> TakeCalls() {
    const std::vector<std::string> calls = Lines(test::ReadFile(dir_.Path() + "calls"));
    std::ofstream(dir_.Path() + "calls", std::ios::trunc).flush();
    return calls;
  }

  // A home of `uid` with the given folders made in it.
  std::string Home(const std::string& name, uid_t uid) {
    const std::string home = users_ + "/" + name;
    fs::create_directories(home);
    ::chown(home.c_str(), uid, uid);
    return home;
  }

  // Every entry under the test's folder but the homes, with its owner, mode, size and time.
  std::map<std::string, std::string> Snapshot(const std::vector<std::string>& homes) const {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(dir_.Path());
         it != fs::recursive_directory_iterator(); ++it) {
      const std::string path = it->path().string();
      if (std::any_of(homes.begin(), homes.end(),
                      [&](const std::string& home) { return path.starts_with(home); })) {
        it.disable_recursion_pending();
        continue;
      }
      struct stat info {};
      ::lstat(it->path().c_str(), &info);
      entries[it->path().string()] =
          std::to_string(info.st_uid) + " " + std::to_string(info.st_mode) + " " +
          std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_nsec);
    }
    return entries;
  }

  test::TempDir dir_;
  test::ScopedEnv systemRoot_{"TESSALINE_SYSTEM_ROOT", (dir_.Path() + "root").c_str()};
  std::shared_ptr<test::RecordingLog> log_ = std::make_shared<test::RecordingLog>();
  std::string users_;
  std::string rootHome_;
};

// The user swaps their database folder for a link to a root folder and back, as fast as they can,
// while the service installs its root again and again: certutil never works outside the home.
TEST_F(HostileHomesTest, ASwappedDatabaseFolderNeverLeadsCertutilOutOfTheHome) {
  if (!test::HaveCertutil()) GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
  TCertUtils::ExportCertificates("local.example.test");
  const std::string home = Home("mallory", kAttacker);
  test::MakeNssDatabase(home + "/.pki/nssdb", 9);
  const std::string victim = dir_.Path() + "root-folder";
  fs::create_directories(victim);
  fs::create_directory_symlink(victim, home + "/.pki/swap");
  ChownTree(home, kAttacker);
  // The root in place and the Chromium databases made, with the record of them, beforehand.
  test::Awaited(TBrowserUtils::InstallProxyCertificate());
  const auto before = Snapshot({home, rootHome_});

  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::jthread swapper([&] {
    const std::string a = home + "/.pki/nssdb", b = home + "/.pki/swap";
    while (!stop) {
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  for (int i = 0; i < 20; ++i) test::Awaited(TBrowserUtils::InstallProxyCertificate());
  stop = true;
  swapper.join();

  EXPECT_GT(swaps.load(), 20);
  EXPECT_TRUE(fs::is_empty(victim)) << "certutil worked in the root folder";
  EXPECT_EQ(Snapshot({home, rootHome_}), before);
}

// Links named like a database in the attacker's home, to the victim's and root's databases, win
// nothing: each database is worked on as its own owner, and the links are left alone.
TEST_F(HostileHomesTest, LinksNamedLikeADatabaseNeverStandForAnotherUsersDatabase) {
  UseFakeCertutil();
  const std::string attacker = Home("attacker", kAttacker);
  const std::string victim = Home("victim", kVictim);
  TouchFile(victim + "/.pki/nssdb/cert9.db");
  ::chmod((victim + "/.pki/nssdb/cert9.db").c_str(), 0600);
  TouchFile(rootHome_ + "/.pki/nssdb/cert9.db");
  for (const auto& [profile, target] : {std::pair{"p", victim + "/.pki/nssdb/cert9.db"},
                                        std::pair{"q", rootHome_ + "/.pki/nssdb/cert9.db"}}) {
    fs::create_directories(attacker + "/.mozilla/firefox/" + profile);
    fs::create_symlink(target, attacker + "/.mozilla/firefox/" + profile + "/cert9.db");
  }
  ChownTree(attacker, kAttacker);
  ChownTree(victim, kVictim);

  TBrowserUtils::InstallRootsInNewDatabases();
  const std::vector<std::string> calls = TakeCalls();
  EXPECT_THAT(calls, ::testing::Contains(std::to_string(kVictim) + " " + victim +
                                         "/.pki/nssdb -L -d sql:."));
  EXPECT_THAT(calls, ::testing::Contains("0 " + rootHome_ + "/.pki/nssdb -L -d sql:."));
  for (const std::string& call : calls) {
    SCOPED_TRACE(call);
    const std::string uid = call.substr(0, call.find(' '));
    const std::string folder = call.substr(uid.size() + 1);
    const std::string own = uid == std::to_string(kAttacker) ? attacker
                            : uid == std::to_string(kVictim) ? victim
                                                             : rootHome_;
    EXPECT_TRUE(folder.starts_with(own + "/")) << "certutil out of its user's home";
  }
  EXPECT_THAT(log_->Lines(),
              ::testing::Contains(HasSubstr(attacker + "/.mozilla/firefox/p/cert9.db")));
}

// FIFOs, /dev/zero and an endless sparse file where a browser keeps its files: the search and the
// pass end soon, in bounded memory, and say once what they left alone.
TEST_F(HostileHomesTest, HostileFilesInAHomeEndThePassInBoundedMemory) {
  UseFakeCertutil(
      "[ \"$1\" = -L ] && echo 'Tessaline 4   C,,' && echo 'Velmora Personal CA   C,,'");
  const std::string home = Home("mallory", kAttacker);
  const std::string firefox = home + "/.mozilla/firefox";
  fs::create_directories(firefox + "/fifo-db");
  fs::create_directories(home + "/.pki/nssdb");
  TouchFile(firefox + "/real/cert9.db");
  const struct {
    const char* name;
    std::function<void()> make;
    std::string leftAlone;  // empty: nothing to report
  } cases[] = {
      {"profiles.ini links to /dev/zero",
       [&] { fs::create_symlink("/dev/zero", firefox + "/profiles.ini"); },
       firefox + "/profiles.ini"},
      {"profiles.ini is a FIFO", [&] { ::mkfifo((firefox + "/profiles.ini").c_str(), 0600); },
       firefox + "/profiles.ini"},
      {"profiles.ini is an endless sparse file",
       [&] {
         TouchFile(firefox + "/profiles.ini");
         fs::resize_file(firefox + "/profiles.ini", std::uintmax_t{64} << 30);
       },
       ""},
      {"cert9.db is a FIFO", [&] { ::mkfifo((firefox + "/fifo-db/cert9.db").c_str(), 0600); },
       firefox + "/fifo-db/cert9.db"},
      {"Chromium's cert9.db is a FIFO",
       [&] { ::mkfifo((home + "/.pki/nssdb/cert9.db").c_str(), 0600); },
       home + "/.pki/nssdb/cert9.db"},
      {"a loop of folder links", [&] { fs::create_directory_symlink(firefox, firefox + "/loop"); },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    ChownTree(home, kAttacker);
    const std::string result = dir_.Path() + "result";
    fs::remove(result);
    EXPECT_EQ(Watched([&] {
                const std::vector<std::string> found =
                    FindStorageFiles(GetBrowsersWithStorage()[0]);
                TBrowserUtils::InstallRootsInNewDatabases();
                std::ofstream out(result);
                for (const std::string& file : found) out << "found " << file << "\n";
                for (const std::string& line : log_->Lines()) out << "log " << line << "\n";
              }),
              "ended");
    const std::vector<std::string> lines = Lines(test::ReadFile(result));
    EXPECT_THAT(lines, ::testing::Contains("found " + firefox + "/real/cert9.db"));
    if (!c.leftAlone.empty()) {
      EXPECT_THAT(lines, ::testing::Contains(HasSubstr("Left alone in a home: " + c.leftAlone)));
    }
    for (const char* made : {"/profiles.ini", "/fifo-db/cert9.db", "/loop"}) {
      fs::remove(firefox + made);
    }
    fs::remove(home + "/.pki/nssdb/cert9.db");
  }
}

// The user's certutil never ends (a FIFO it waits on, or SIGSTOP): it is killed at the time
// limit, that home's share of the pass ends there, and the other homes are served.
TEST_F(HostileHomesTest, ACertutilThatNeverEndsCostsOneTimeLimitPerHome) {
  UseFakeCertutil("[ \"$(id -u)\" = " + std::to_string(kAttacker) + " ] && exec sleep 1000");
  // Long enough for the other runs on a loaded machine.
  TCertUtils::SetCertutilTimeLimit(std::chrono::seconds(2));
  auto now = std::chrono::steady_clock::time_point();
  TBrowserUtils::SetClock([&] { return now; });
  const std::string attacker = Home("attacker", kAttacker);
  for (int i = 0; i < 5; ++i)
    TouchFile(attacker + "/.mozilla/firefox/p" + std::to_string(i) + "/cert9.db");
  ChownTree(attacker, kAttacker);
  TouchFile(rootHome_ + "/.pki/nssdb/cert9.db");
  TouchFile(rootHome_ + "/.local/share/pki/nssdb/cert9.db");

  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 2);
  const std::vector<std::string> calls = TakeCalls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) { return call.starts_with("65534 "); }),
            1);
  EXPECT_EQ(calls.size(), 1u + 2 * 3);
  ASSERT_EQ(log_->Lines().size(), 1u);
  EXPECT_THAT(log_->Lines()[0], HasSubstr("killed after 2000 ms"));

  // The attacker's home waits; nothing else changed.
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0);
  EXPECT_TRUE(TakeCalls().empty());
}

// As the attacker may, who stops their own processes over and over: certutil's child, once it runs
// as them, is caught before it starts.
void StopTheAttackersChild() {
  if (getuid() == kAttacker) raise(SIGSTOP);
}

// The attacker catches certutil before it starts: that run fails at the deadline of its exec as a
// run that never ends would at its time limit, the attacker's home waits, and the victim's new
// databases get the roots in the same pass. A stop meanwhile ends the pass at once.
TEST_F(HostileHomesTest, AUserWhoStopsTheServicesToolsBeforeTheyStartHoldsUpNoOne) {
  UseFakeCertutil();
  TCertUtils::SetCertutilTimeLimit(std::chrono::seconds(2));
  auto now = std::chrono::steady_clock::time_point();
  TBrowserUtils::SetClock([&] { return now; });
  TCertUtils::SetCertutilBeforeExec(&StopTheAttackersChild);
  const std::string attacker = Home("attacker", kAttacker);
  const std::string victim = Home("victim", kVictim);
  for (const std::string& home : {attacker, victim, rootHome_}) {
    TouchFile(home + "/.pki/nssdb/cert9.db");
    TouchFile(home + "/.local/share/pki/nssdb/cert9.db");
  }
  ChownTree(attacker, kAttacker);
  ChownTree(victim, kVictim);

  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 4);
  EXPECT_EQ(AttackersCalls(), 0u);
  ASSERT_EQ(log_->Lines().size(), 1u);
  EXPECT_THAT(log_->Lines()[0], HasSubstr("as user 65534 was killed before it started"));
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0) << "the attacker's home waits";
  EXPECT_THAT(TakeCalls(), ::testing::IsEmpty());

  // Past the wait, with the time limit at its default: the stop does not wait for it.
  now += std::chrono::hours(2);
  TCertUtils::SetCertutilTimeLimit({});
  const pid_t placeholder = SpawnProcess({"sleep", "1000"});  // a child to wait on at once
  std::jthread stop([&] {
    siginfo_t info{};
    ::waitid(P_ALL, 0, &info, WSTOPPED | WNOWAIT);
    TProcessUtils::CancelToolRuns();
  });
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0);
  stop.join();
  ::kill(placeholder, SIGKILL);
  ::waitpid(placeholder, nullptr, 0);
  EXPECT_TRUE(TakeCalls().empty());
}

// What the workers of passes report, waited on as it comes.
class ServedUsers {
 public:
  static TDatabasesServed Into(const std::shared_ptr<ServedUsers>& served) {
    return [served](uid_t user, int added) {
      std::lock_guard lock(served->lock_);
      served->reports_.emplace_back(user, added);
      served->changed_.notify_all();
    };
  }
  // The databases of `user` that took a root, for each report of theirs so far, once there are
  // `reports` of them or a minute passed.
  std::vector<int> Await(uid_t user, std::size_t reports) {
    std::unique_lock lock(lock_);
    changed_.wait_for(lock, std::chrono::minutes(1), [&] { return Of(user).size() >= reports; });
    return Of(user);
  }

 private:
  std::vector<int> Of(uid_t user) const {
    std::vector<int> added;
    for (const auto& [reported, databases] : reports_) {
      if (reported == user) added.push_back(databases);
    }
    return added;
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<uid_t, int>> reports_;
};

// The attacker holds the run the service makes as them (a stopped certutil): each of their runs
// writes "held" and waits on the "release" FIFO, or only the first one.
class HeldRunTest : public HostileHomesTest {
 protected:
  // The attacker and the victim have a database each; a pass starts and holds the attacker's run
  // while it serves the victim's database.
  void HoldTheAttackersRun(bool onlyTheFirst) {
    UseFakeCertutil("[ \"$(id -u)\" = " + std::to_string(kAttacker) + " ] && " +
                    (onlyTheFirst ? "[ ! -s \"$dir/held\" ] && " : "") +
                    "echo held >> \"$dir/held\" && read line < \"$dir/release\"");
    ASSERT_EQ(::mkfifo((dir_.Path() + "release").c_str(), 0666), 0);
    TouchFile(dir_.Path() + "held");
    for (const char* file : {"release", "held"}) ::chmod((dir_.Path() + file).c_str(), 0666);
    // The guard of a test gone wrong: the held run is the test's to end.
    TCertUtils::SetCertutilTimeLimit(std::chrono::minutes(5));
    attacker_ = Home("attacker", kAttacker);
    victim_ = Home("victim", kVictim);
    TouchFile(attacker_ + "/.pki/nssdb/cert9.db");
    TouchFile(victim_ + "/.pki/nssdb/cert9.db");
    ChownTree(attacker_, kAttacker);
    ChownTree(victim_, kVictim);
    TBrowserUtils::StartNewDatabasesPass(ServedUsers::Into(served_));
    ASSERT_EQ(test::AwaitFile(dir_.Path() + "held"), "held\n");
    ASSERT_EQ(served_->Await(kVictim, 1), std::vector<int>{1});
  }

  std::string attacker_;
  std::string victim_;
  std::shared_ptr<ServedUsers> served_ = std::make_shared<ServedUsers>();
};

// Their homes wait for the held run, and no one else's. Another user's new database gets the
// roots at the next pass meanwhile, the attacker gets no second run, and a stop ends the held one
// at once.
TEST_F(HeldRunTest, AHeldRunHoldsUpOnlyItsOwnUsersHomes) {
  ASSERT_NO_FATAL_FAILURE(HoldTheAttackersRun(false));
  const std::string profile = victim_ + "/.mozilla/firefox/new.default";
  TouchFile(profile + "/cert9.db");
  ChownTree(victim_, kVictim);
  TakeCalls();
  TBrowserUtils::StartNewDatabasesPass(ServedUsers::Into(served_));
  EXPECT_EQ(served_->Await(kVictim, 2), (std::vector<int>{1, 1}));
  const std::vector<std::string> calls = TakeCalls();
  EXPECT_THAT(calls, ::testing::Contains(std::to_string(kVictim) + " " + profile + " -L -d sql:."));
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) { return call.starts_with("65534 "); }),
            0)
      << "no second run while the first is held";
  EXPECT_EQ(test::ReadFile(dir_.Path() + "held"), "held\n");
  EXPECT_EQ(served_->Await(kAttacker, 0), std::vector<int>{});

  TProcessUtils::CancelToolRuns();
  TBrowserUtils::AwaitNewDatabasesPass();
  EXPECT_EQ(served_->Await(kAttacker, 1), std::vector<int>{0});
}

// Installing a root waits for no user: with the attacker's run held, the installation answers
// and the victim's database takes the root; the attacker, left out, has every database looked at
// again by the next pass (as has everyone), once the held run has ended.
TEST_F(HeldRunTest, InstallingARootWaitsForNoUserWhoseRunIsHeld) {
  ASSERT_NO_FATAL_FAILURE(HoldTheAttackersRun(true));
  TakeCalls();

  std::mutex lock;
  std::condition_variable changed;
  bool installed = false;
  std::thread install([&] {
    TBrowserUtils::InstallProxyCertificate();
    std::lock_guard guard(lock);
    installed = true;
    changed.notify_all();
  });
  {
    std::unique_lock guard(lock);
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::minutes(1), [&] { return installed; }))
        << "the installation waits for the held run";
  }
  std::ofstream(dir_.Path() + "release") << "go\n";
  install.join();
  TBrowserUtils::AwaitNewDatabasesPass();
  const std::string victimDb = std::to_string(kVictim) + " " + victim_ + "/.pki/nssdb -A ";
  EXPECT_THAT(TakeCalls(), ::testing::Contains(::testing::StartsWith(victimDb)));

  TBrowserUtils::StartNewDatabasesPass(ServedUsers::Into(served_));
  TBrowserUtils::AwaitNewDatabasesPass();
  const std::vector<std::string> calls = TakeCalls();
  for (const auto& [uid, home] : {std::pair{kAttacker, attacker_}, std::pair{kVictim, victim_}}) {
    EXPECT_THAT(calls,
                ::testing::Contains(std::to_string(uid) + " " + home + "/.pki/nssdb -L -d sql:."));
  }
}

// An administrator gave the user's home another group: mkdir and certutil still run with the
// user's own groups, as id(1) reads them from the user database, never with the folder's.
TEST_F(HostileHomesTest, ToolsRunWithTheUsersOwnGroupsWhateverGroupTheHomeHas) {
  UseFakeCertutil("echo \"groups $(id -u) $(id -g) $(id -G)\" >> \"$dir/calls\"");
  const std::string home = Home("mallory", kAttacker);
  ASSERT_EQ(::chown(home.c_str(), kAttacker, 4300), 0);
  const std::string name = ::getpwuid(kAttacker)->pw_name;
  const auto id = [&](const char* option) {
    std::string out = TProcessUtils::ExecuteAndCapture({"id", option, name}, {}, 10000).Output;
    return out.substr(0, out.find('\n'));
  };
  const std::string mine = "groups " + std::to_string(kAttacker) + " ";
  const std::string own = mine + id("-g") + " " + id("-G");

  TBrowserUtils::InstallRootsInNewDatabases();
  const std::vector<std::string> calls = TakeCalls();
  EXPECT_THAT(calls, ::testing::Contains(own));
  for (const std::string& call : calls) {
    if (call.starts_with(mine)) {
      EXPECT_EQ(call, own);
    }
  }
  struct stat made {};
  ASSERT_EQ(::stat((home + "/.local").c_str(), &made), 0);
  EXPECT_EQ(std::to_string(made.st_gid), id("-g")) << "mkdir ran with the user's group";
}

// A stop while the pass waits on a tool: the tool ends, and the pass starts no other.
TEST_F(HostileHomesTest, AStopEndsThePassAtOnce) {
  UseFakeCertutil("echo up >> \"$dir/up\"; exec sleep 1000");
  for (int i = 0; i < 5; ++i)
    TouchFile(rootHome_ + "/.mozilla/firefox/p" + std::to_string(i) + "/cert9.db");
  std::jthread stop([&] {
    test::AwaitFile(dir_.Path() + "up");
    TProcessUtils::CancelToolRuns();
  });
  EXPECT_EQ(TBrowserUtils::InstallRootsInNewDatabases(), 0);
  stop.join();
  EXPECT_EQ(TakeCalls().size(), 1u);
  TBrowserUtils::RemoveAllCertificates();
  EXPECT_TRUE(test::Awaited(TBrowserUtils::InstallProxyCertificate()));
  EXPECT_TRUE(TakeCalls().empty());
}

// Thousands of empty databases, written again before every pass, cost a bounded number of runs
// per pass; once their listings fail, the home waits.
TEST_F(HostileHomesTest, ManyEmptyDatabasesCostABoundedNumberOfRunsPerPass) {
  UseFakeCertutil("[ \"$1\" = -L ] && [ -e \"$dir/fail-list\" ] && exit 1");
  auto now = std::chrono::steady_clock::time_point();
  TBrowserUtils::SetClock([&] { return now; });
  const std::string home = Home("mallory", kAttacker);
  std::vector<std::string> files;
  for (int i = 0; i < 1000; ++i) {
    files.push_back(home + "/.mozilla/firefox/p" + std::to_string(i) + "/cert9.db");
    TouchFile(files.back());
  }
  ChownTree(home, kAttacker);

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    for (const std::string& file : files) TouchFile(file, std::to_string(pass));
    now += std::chrono::hours(2);
    TBrowserUtils::InstallRootsInNewDatabases();
    EXPECT_LE(AttackersCalls(), 32u);
  }
  TouchFile(dir_.Path() + "fail-list");
  for (const std::string& file : files) TouchFile(file, "again");
  TBrowserUtils::InstallRootsInNewDatabases();
  EXPECT_LE(AttackersCalls(), 32u);
  for (const std::string& file : files) TouchFile(file, "and again");
  TBrowserUtils::InstallRootsInNewDatabases();
  EXPECT_EQ(AttackersCalls(), 0u) << "the home waits";
}

}  // namespace
}  // namespace veq
