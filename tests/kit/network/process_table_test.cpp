/*
 * Checks the process table against facts this process already knows about itself: its own
 * descriptors, socket inodes, user, start time and threads. One test opens a socket pair and a
 * pipe, closes one socket end, and compares single-descriptor reads with full and limited
 * listings. The other reaps a child and then asks about its id. Both depend on order: inodes are
 * read before a descriptor closes, and the child is waited for before any query.
 */
#include "kit/network/process_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "kit/network/executable_path.h"

namespace veq::kit {
namespace {

TEST(ProcTableTest, ReadsThisProcessAsProcShowsIt) {
  TProcTable table;
  const auto self = static_cast<std::uint32_t>(::getpid());
  int sockets[2];
  int pipe[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  struct stat status {};
  ASSERT_EQ(::fstat(sockets[0], &status), 0);
  const std::uint64_t inode = status.st_ino;
  ASSERT_EQ(::fstat(sockets[1], &status), 0);
  // Remembered before the close, because afterwards the number can no longer be asked for its
  // inode; the full listing is later searched for it.
  const std::uint64_t closed = status.st_ino;
  ::close(sockets[1]);

  EXPECT_EQ(table.Descriptor(self, sockets[0]), inode);
  EXPECT_EQ(table.Descriptor(self, pipe[0]), kNotASocket);
  EXPECT_EQ(table.Descriptor(self, sockets[1]), kNoDescriptor);
  // SIZE_MAX means no limit, so absence from this list shows that a descriptor is closed and not
  // just cut off.
  const auto descriptors = table.Descriptors(self, SIZE_MAX);
  ASSERT_TRUE(descriptors.has_value());
  // A limited read lists the lowest numbers.
  const auto lowest = table.Descriptors(self, 2);
  ASSERT_TRUE(lowest.has_value());
  ASSERT_EQ(lowest->size(), 2u);
  EXPECT_EQ(lowest->front().first, 0);
  EXPECT_EQ(lowest->back().first, 1);
  const auto has = [&](TDescriptor descriptor) {
    return std::find(descriptors->begin(), descriptors->end(), descriptor) != descriptors->end();
  };
  EXPECT_TRUE(has({sockets[0], inode}));
  EXPECT_TRUE(has({pipe[1], kNotASocket}));
  EXPECT_FALSE(std::any_of(descriptors->begin(), descriptors->end(),
                           [&](const TDescriptor& open) { return open.second == closed; }));

  EXPECT_EQ(table.StartTime(self), ProcessStartTime(self));
  EXPECT_EQ(table.User(self), ::geteuid());
  const auto ids = table.ProcessIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), self), ids.end());
  EXPECT_GT(table.LastProcessId(), 0u);
  // A thread's id stands for its process.
  std::uint32_t group = 0;
  // Asked from inside the thread, since its id is only sure to exist while it runs.
  std::thread([&] {
    if (const auto thread = table.Status(static_cast<std::uint32_t>(::gettid()))) {
      group = thread->threadGroup;
    }
  }).join();
  EXPECT_EQ(group, self);
  ::close(sockets[0]);
  ::close(pipe[0]);
  ::close(pipe[1]);
}

TEST(ProcTableTest, AProcessGoneHasNothing) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  // Queried only after the wait: an exited child that is not yet reaped still has its entry in
  // /proc.
  TProcTable table;
  const auto gone = static_cast<std::uint32_t>(child);
  EXPECT_FALSE(table.Descriptors(gone, SIZE_MAX).has_value());
  // A single descriptor reports a missing process as kNoDescriptor, the same answer as for a
  // closed number, while the other calls return an empty optional.
  EXPECT_EQ(table.Descriptor(gone, 0), kNoDescriptor);
  EXPECT_FALSE(table.Status(gone).has_value());
  EXPECT_FALSE(table.User(gone).has_value());
  EXPECT_FALSE(table.StartTime(gone).has_value());
}

}  // namespace
}  // namespace veq::kit
