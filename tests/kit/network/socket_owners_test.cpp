#include "kit/network/socket_owners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace veq::kit {
namespace {

constexpr std::uint32_t kUser = 1000;

// Processes played by the test: each descriptor opened at the lowest free number, as the kernel
// gives them; every read counted.
class FakeProcesses final : public IProcessTable {
 public:
  // A new process under the id (a reused one too), holding three non-socket descriptors.
  void Start(std::uint32_t id, std::uint32_t user = kUser) {
    processes_[id] = {++starts_, user, {{0, kNotASocket}, {1, kNotASocket}, {2, kNotASocket}}};
    last_ = id;
  }
  void End(std::uint32_t id) { processes_.erase(id); }
  // The number the socket got.
  int Open(std::uint32_t id, std::uint64_t inode) {
    std::map<int, std::uint64_t>& held = processes_.at(id).descriptors;
    // Numbers without a gap: the next one.
    int number = held.empty() || held.rbegin()->first + 1 == static_cast<int>(held.size())
                     ? static_cast<int>(held.size())
                     : 0;
    while (held.contains(number)) ++number;
    held[number] = inode;
    return number;
  }
  void Close(std::uint32_t id, int number) { processes_.at(id).descriptors.erase(number); }

  int wholeReads(std::uint32_t id) const {
    return wholeReads_.contains(id) ? wholeReads_.at(id) : 0;
  }
  int reads = 0;  // descriptors read one by one or whole

  std::vector<std::uint32_t> ProcessIds() override {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, process] : processes_) ids.push_back(id);
    return ids;
  }
  std::uint32_t LastProcessId() override { return last_; }
  std::optional<TProcessStatus> Status(std::uint32_t id) override {
    if (!processes_.contains(id)) return std::nullopt;
    return TProcessStatus{id, processes_.at(id).user};
  }
  std::optional<std::uint32_t> User(std::uint32_t id) override {
    if (!processes_.contains(id)) return std::nullopt;
    return processes_.at(id).user;
  }
  std::optional<std::uint64_t> StartTime(std::uint32_t id) override {
    if (!processes_.contains(id)) return std::nullopt;
    return processes_.at(id).start;
  }
  std::optional<std::vector<TDescriptor>> Descriptors(std::uint32_t id,
                                                      std::size_t limit) override {
    if (!processes_.contains(id)) return std::nullopt;
    ++wholeReads_[id];
    const auto& held = processes_.at(id).descriptors;
    std::vector<TDescriptor> listed(held.begin(),
                                    std::next(held.begin(), std::min(limit, held.size())));
    reads += static_cast<int>(listed.size());
    return listed;
  }
  std::uint64_t Descriptor(std::uint32_t id, int number) override {
    ++reads;
    if (!processes_.contains(id)) return kNoDescriptor;
    const auto& held = processes_.at(id).descriptors;
    const auto found = held.find(number);
    return found == held.end() ? kNoDescriptor : found->second;
  }

 private:
  struct Process {
    std::uint64_t start = 0;
    std::uint32_t user = kUser;
    std::map<int, std::uint64_t> descriptors;
  };
  std::map<std::uint32_t, Process> processes_;
  std::map<std::uint32_t, int> wholeReads_;
  std::uint64_t starts_ = 0;
  std::uint32_t last_ = 0;
};

// The owners found for the inodes, 0 where none was; fails when one is answered twice.
std::vector<std::uint32_t> Find(TSocketOwners& owners, const std::vector<std::uint64_t>& inodes,
                                std::uint32_t user = kUser) {
  std::vector<TSocketOwners::TWanted> wanted;
  for (const std::uint64_t inode : inodes) wanted.push_back({inode, user});
  std::vector<std::uint32_t> found(inodes.size());
  owners.Find(wanted, [&](std::size_t index, std::uint32_t processId) {
    EXPECT_EQ(found.at(index), 0u) << "answered twice";
    found.at(index) = processId;
  });
  return found;
}

// Processes 1 to `count` of the user, each holding 2,000 sockets, inodes id * 10000 + 0 to 1999.
void StartHolders(FakeProcesses& processes, std::uint32_t count, std::uint32_t user) {
  for (std::uint32_t id = 1; id <= count; ++id) {
    processes.Start(id, user);
    for (int i = 0; i < 2000; ++i) processes.Open(id, id * 10000 + i);
  }
}

std::uint32_t FindOne(TSocketOwners& owners, std::uint64_t inode) {
  return Find(owners, {inode}).front();
}

TEST(SocketOwnersTest, EachSocketIsItsHoldersAnsweredOnce) {
  FakeProcesses processes;
  processes.Start(100);
  processes.Start(200);
  processes.Open(100, 11);
  processes.Open(200, 21);
  processes.Open(100, 12);
  TSocketOwners owners(processes);
  EXPECT_EQ(Find(owners, {21, 11, 99, 12, 11}),
            (std::vector<std::uint32_t>{200, 100, 0, 100, 100}));
  EXPECT_EQ(FindOne(owners, kNoDescriptor), 0u);
  EXPECT_EQ(FindOne(owners, kNotASocket), 0u);
}

// Once a program is kept, its next sockets cost reads of about as many descriptors as it opened
// since, however many it holds.
TEST(SocketOwnersTest, ABigHoldersNewSocketsCostWhatItOpenedSince) {
  FakeProcesses processes;
  processes.Start(100);
  TSocketOwners owners(processes);
  std::uint64_t inode = 1000;
  processes.Open(100, inode);
  ASSERT_EQ(FindOne(owners, inode), 100u);
  for (int batch = 0; batch < 50; ++batch) {
    SCOPED_TRACE(batch);
    std::vector<std::uint64_t> opened;
    for (int i = 0; i < 100; ++i) {
      processes.Open(100, ++inode);
      opened.push_back(inode);
    }
    processes.reads = 0;
    EXPECT_EQ(Find(owners, opened), std::vector<std::uint32_t>(opened.size(), 100));
    EXPECT_LE(processes.reads, 100 + 8);
  }
  EXPECT_EQ(processes.wholeReads(100), 1);
}

// A program that closes a connection and opens the next gets its number again: read there first.
TEST(SocketOwnersTest, ANumberReusedIsReadFirst) {
  FakeProcesses processes;
  processes.Start(100);
  TSocketOwners owners(processes);
  for (std::uint64_t inode = 1; inode <= 1000; ++inode) processes.Open(100, inode);
  const int number = processes.Open(100, 5000);
  ASSERT_EQ(FindOne(owners, 5000), 100u);
  for (std::uint64_t inode = 5001; inode < 5010; ++inode) {
    processes.Close(100, number);
    ASSERT_EQ(processes.Open(100, inode), number);
    processes.reads = 0;
    EXPECT_EQ(FindOne(owners, inode), 100u);
    EXPECT_LE(processes.reads, 1);
  }
}

// In one batch with a big holder's burst, a program that reconnected is answered first.
TEST(SocketOwnersTest, AProgramThatReconnectsIsAnsweredBeforeABurst) {
  FakeProcesses processes;
  processes.Start(100);
  processes.Start(200);
  TSocketOwners owners(processes);
  const int number = processes.Open(200, 2);
  processes.Open(100, 1);
  ASSERT_EQ(FindOne(owners, 2), 200u);
  ASSERT_EQ(FindOne(owners, 1), 100u);  // the most recent owner
  processes.Close(200, number);
  ASSERT_EQ(processes.Open(200, 3), number);
  std::vector<TSocketOwners::TWanted> wanted;
  for (std::uint64_t inode = 1000; inode < 2000; ++inode) {
    processes.Open(100, inode);
    wanted.push_back({inode, kUser});
  }
  wanted.push_back({3, kUser});
  std::vector<std::size_t> answered;
  owners.Find(wanted, [&](std::size_t index, std::uint32_t) { answered.push_back(index); });
  ASSERT_EQ(answered.size(), wanted.size());
  EXPECT_EQ(answered.front(), wanted.size() - 1);
}

// A program that opened one connection at a new number is not answered behind the numbers a big
// holder opened since it was last read: each kept program is probed a few numbers at a time.
TEST(SocketOwnersTest, OneNewSocketIsNotAnsweredBehindABurstsNewNumbers) {
  FakeProcesses processes;
  processes.Start(200);
  processes.Start(100);
  TSocketOwners owners(processes);
  processes.Open(200, 2);
  processes.Open(100, 1);
  ASSERT_EQ(FindOne(owners, 2), 200u);
  ASSERT_EQ(FindOne(owners, 1), 100u);  // the most recent owner
  std::vector<TSocketOwners::TWanted> wanted;
  for (std::uint64_t inode = 1000; inode < 2000; ++inode) {
    processes.Open(100, inode);
    if (wanted.size() < 16) wanted.push_back({inode, kUser});
  }
  processes.Open(200, 3);  // not where its last connection was
  wanted.push_back({3, kUser});
  processes.reads = 0;
  int readsBefore = -1;
  owners.Find(wanted, [&](std::size_t index, std::uint32_t processId) {
    if (index == wanted.size() - 1) {
      EXPECT_EQ(processId, 200u);
      readsBefore = processes.reads;
    }
  });
  EXPECT_GE(readsBefore, 0) << "never answered";
  EXPECT_LE(readsBefore, 24);
}

// A search given few reads stops when they are spent, the socket left unanswered; asked again,
// it goes on where it stopped rather than from the start.
TEST(SocketOwnersTest, ASearchOutOfReadsLeavesTheRestForTheNext) {
  FakeProcesses processes;
  processes.Start(100);
  TSocketOwners owners(processes);
  processes.Open(100, 1);
  ASSERT_EQ(FindOne(owners, 1), 100u);
  for (std::uint64_t inode = 1000; inode < 1100; ++inode) processes.Open(100, inode);
  const std::vector<TSocketOwners::TWanted> last = {{1099, kUser}};
  processes.reads = 0;
  std::uint32_t owner = 0;
  int searches = 0;
  for (bool done = false; !done && searches < 100; ++searches) {
    done = owners.Find(
        last, [&](std::size_t, std::uint32_t processId) { owner = processId; }, 16);
    EXPECT_EQ(done, owner != 0);
  }
  EXPECT_EQ(owner, 100u);
  EXPECT_EQ(searches, 7);  // 100 new numbers, 16 a search
  EXPECT_LE(processes.reads, 100 + 2 * searches);
}

// A big holder that closed and opened where it cannot be guessed is read whole only after the
// other processes: another program's new socket does not wait for it.
TEST(SocketOwnersTest, OtherProgramsAreReadBeforeTheBigHolder) {
  FakeProcesses processes;
  processes.Start(100);
  TSocketOwners owners(processes);
  std::vector<int> numbers;
  for (std::uint64_t inode = 1; inode <= 5000; ++inode)
    numbers.push_back(processes.Open(100, inode));
  ASSERT_EQ(FindOne(owners, 5000), 100u);
  processes.Start(300);  // an older program, not kept
  processes.Start(200);  // just started
  processes.Close(100, numbers[10]);
  processes.Close(100, numbers[20]);
  processes.Open(100, 9001);  // neither a number it had lately nor one free when it was read
  processes.Open(300, 8001);
  processes.Open(200, 7001);
  processes.reads = 0;
  EXPECT_EQ(Find(owners, {7001, 8001}), (std::vector<std::uint32_t>{200, 300}));
  EXPECT_EQ(processes.wholeReads(100), 1);
  EXPECT_LT(processes.reads, 100);
  // Its own socket is still found, read whole at last.
  EXPECT_EQ(FindOne(owners, 9001), 100u);
  EXPECT_EQ(processes.wholeReads(100), 2);
}

// What was kept of a socket is only where to look: what the descriptors hold now decides.
TEST(SocketOwnersTest, WhatWasKeptNeverDecides) {
  struct Case {
    std::string name;
    // Changes the processes after 100 was read holding socket 11 at `number`.
    std::function<void(FakeProcesses&, int number)> change;
    std::uint32_t owner;  // of socket 11 then
  };
  const std::vector<Case> cases = {
      {"still held", [](FakeProcesses&, int) {}, 100},
      {"closed", [](FakeProcesses& p, int number) { p.Close(100, number); }, 0},
      {"moved to another process",
       [](FakeProcesses& p, int number) {
         p.Close(100, number);
         p.Open(200, 11);
       },
       200},
      {"its number holds another socket",
       [](FakeProcesses& p, int number) {
         p.Close(100, number);
         p.Open(100, 13);
         p.Open(200, 11);
       },
       200},
      {"the process ended and its id went to a new one",
       [](FakeProcesses& p, int) {
         p.End(100);
         p.Start(100);
         p.Open(100, 13);
         p.Open(200, 11);
       },
       200},
      {"the new process under the id holds it",
       [](FakeProcesses& p, int) {
         p.End(100);
         p.Start(100);
         p.Open(100, 11);
       },
       100},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FakeProcesses processes;
    processes.Start(200);
    processes.Start(100);
    const int number = processes.Open(100, 11);
    processes.Open(100, 12);
    TSocketOwners owners(processes);
    ASSERT_EQ(FindOne(owners, 12), 100u);  // 11 seen on the way
    test.change(processes, number);
    EXPECT_EQ(FindOne(owners, 11), test.owner);
  }
}

// A socket whose holder is not found (it went to a process that may not be read, or closed) costs
// a bounded read however many descriptors its user's processes hold; each socket asked about
// brings its own reads, within its user's allowance for the second.
TEST(SocketOwnersTest, ASocketOfNoFoundOwnerCostsABoundedRead) {
  FakeProcesses processes;
  auto now = std::chrono::steady_clock::time_point();
  TSocketOwners owners(processes, [&] { return now; });
  constexpr std::uint32_t kProcesses = 40;
  StartHolders(processes, kProcesses, kUser);
  for (const std::size_t asked : {1, 3}) {
    SCOPED_TRACE(asked);
    now += TSocketOwners::kWalkWindow;
    processes.reads = 0;
    EXPECT_EQ(Find(owners, std::vector<std::uint64_t>(asked, 999'999'999)),
              std::vector<std::uint32_t>(asked, 0));
    EXPECT_LE(processes.reads, static_cast<int>(asked * TSocketOwners::kWalkReads));
    EXPECT_GT(processes.reads, static_cast<int>(TSocketOwners::kWalkReads / 2));
  }
  // Within its reads, the newest process's socket is still found.
  now += TSocketOwners::kWalkWindow;
  EXPECT_EQ(Find(owners, {kProcesses * 10000 + 1999, 999'999'999}),
            (std::vector<std::uint32_t>{kProcesses, 0}));
}

// A user who makes sockets whose holders cannot be found, by the hundred, pays for them from its
// own allowance: past it, its sockets cost no walk until the next window, while another user's
// new program, asked about in the same searches, is still read and found.
TEST(SocketOwnersTest, AUsersUnfoundSocketsSpendOnlyItsOwnAllowance) {
  constexpr std::uint32_t kAttacker = 2000;
  constexpr std::uint32_t kVictim = 3000;
  FakeProcesses processes;
  auto now = std::chrono::steady_clock::time_point();
  TSocketOwners owners(processes, [&] { return now; });
  StartHolders(processes, 40, kAttacker);
  const auto ask = [&](std::uint64_t victims) {
    std::vector<TSocketOwners::TWanted> wanted;
    for (std::uint64_t inode = 0; inode < 100; ++inode)
      wanted.push_back({900'000'000 + inode, kAttacker});
    if (victims != 0) wanted.push_back({victims, kVictim});
    std::uint32_t victimsOwner = 0;
    owners.Find(wanted, [&](std::size_t index, std::uint32_t processId) {
      EXPECT_EQ(index, 100u) << "only the victim's socket has a holder";
      victimsOwner = processId;
    });
    return victimsOwner;
  };

  std::uint32_t victimProcess = 500;
  std::size_t spent = 0;
  for (int search = 0; search < 20; ++search) {
    SCOPED_TRACE(search);
    processes.Start(++victimProcess, kVictim);
    processes.Open(victimProcess, 7'000'000 + victimProcess);
    processes.reads = 0;
    EXPECT_EQ(ask(7'000'000 + victimProcess), victimProcess);
    spent += static_cast<std::size_t>(processes.reads);
  }
  // The victim's twenty programs cost a few reads each; the attacker's two thousand sockets at
  // most one allowance.
  EXPECT_LE(spent, TSocketOwners::kUserWalkReads + 20 * 200);

  // The next window gives the attacker's sockets another walk, no more.
  now += TSocketOwners::kWalkWindow;
  processes.reads = 0;
  ask(0);
  EXPECT_GT(processes.reads, static_cast<int>(TSocketOwners::kWalkReads / 2));
  EXPECT_LE(processes.reads, static_cast<int>(TSocketOwners::kUserWalkReads));
  processes.reads = 0;
  ask(0);
  EXPECT_LE(processes.reads, 100);
}

// In one search, the user who has walked less this window is walked first: another user's new
// program is not answered behind the walk for a socket whose holder cannot be found.
TEST(SocketOwnersTest, TheUserWhoWalkedLessIsWalkedFirst) {
  constexpr std::uint32_t kAttacker = 2000;  // walked first were users taken by their ids
  constexpr std::uint32_t kVictim = 3000;
  FakeProcesses processes;
  auto now = std::chrono::steady_clock::time_point();
  TSocketOwners owners(processes, [&] { return now; });
  StartHolders(processes, 4, kAttacker);
  // A walk of all the attacker's processes, about half its allowance.
  EXPECT_EQ(Find(owners, {999'999'999}, kAttacker), std::vector<std::uint32_t>{0});
  processes.Start(500, kVictim);
  processes.Open(500, 5'000'000);
  processes.reads = 0;
  int readsBeforeTheVictim = -1;
  owners.Find({{999'999'998, kAttacker}, {5'000'000, kVictim}},
              [&](std::size_t index, std::uint32_t processId) {
                EXPECT_EQ(index, 1u);
                EXPECT_EQ(processId, 500u);
                readsBeforeTheVictim = processes.reads;
              });
  EXPECT_GE(readsBeforeTheVictim, 0);
  EXPECT_LT(readsBeforeTheVictim, 100);
  EXPECT_GT(processes.reads, 4000) << "the attacker's socket was walked for after";
}

TEST(SocketOwnersTest, WhatIsKeptIsBounded) {
  FakeProcesses processes;
  // Each search in a window of its own: the user's allowance is not what is tried here.
  auto now = std::chrono::steady_clock::time_point();
  TSocketOwners owners(processes, [&] { return now += TSocketOwners::kWalkWindow; });
  for (std::uint32_t id = 1; id <= 2 * TSocketOwners::kMaxProcesses; ++id) {
    processes.Start(id);
    for (int i = 0; i < 1000; ++i) processes.Open(id, id * 10000 + i);
    ASSERT_EQ(FindOne(owners, id * 10000), id);
    EXPECT_LE(owners.KeptProcesses(), TSocketOwners::kMaxProcesses);
    EXPECT_LE(owners.KeptDescriptors(), TSocketOwners::kMaxDescriptors);
  }
  // One that holds more than the bound alone is read only as far as a search reads for one
  // socket: a socket at a low number is found, one past that is not; neither keeps it.
  processes.Start(999);
  constexpr std::uint64_t kFirst = 1'000'000'000;
  for (std::size_t i = 0; i <= TSocketOwners::kMaxDescriptors; ++i) processes.Open(999, kFirst + i);
  EXPECT_EQ(FindOne(owners, kFirst + 10), 999u);
  processes.reads = 0;
  EXPECT_EQ(FindOne(owners, kFirst + TSocketOwners::kMaxDescriptors), 0u);
  EXPECT_LE(processes.reads, static_cast<int>(TSocketOwners::kWalkReads) + 1000);
  EXPECT_LE(owners.KeptDescriptors(), TSocketOwners::kMaxDescriptors);
  // The most recently useful are the ones kept.
  processes.reads = 0;
  const std::uint32_t recent = 2 * TSocketOwners::kMaxProcesses;
  processes.Open(recent, 7);
  EXPECT_EQ(FindOne(owners, 7), recent);
  EXPECT_EQ(processes.wholeReads(recent), 1);
}

}  // namespace
}  // namespace veq::kit
