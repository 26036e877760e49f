#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/instance_names.h"

namespace veq {
namespace {

TEST(SingleInstanceTest, TheFirstHoldsTheNameAndProbesNeverTakeIt) {
  const std::string name = UserInstanceName(test::UnusedUid());
  EXPECT_FALSE(TSingleInstance::IsActive(name));
  EXPECT_EQ(TSingleInstance::HolderUid(name), std::nullopt);
  TSingleInstance first;
  ASSERT_EQ(first.Acquire(name), TAcquireResult::Acquired);
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(TSingleInstance::IsActive(name));  // past the backlog
  EXPECT_TRUE(TSingleInstance::AnyUserActive());
  TSingleInstance second;
  EXPECT_EQ(second.Acquire(name), TAcquireResult::InUse);
  first.Release();
  EXPECT_FALSE(TSingleInstance::IsActive(name));
  EXPECT_EQ(second.Acquire(name), TAcquireResult::Acquired);
}

TEST(SingleInstanceTest, NamesArePerUserAndTheHolderIsKnown) {
  EXPECT_EQ(UserInstanceName(1000), "TessalineGUIActive-1000");
  EXPECT_EQ(UserInstanceName(), UserInstanceName(getuid()));
  const uid_t uid = test::UnusedUid();
  TSingleInstance other;
  ASSERT_EQ(other.Acquire(UserInstanceName(uid + 1)), TAcquireResult::Acquired);
  TSingleInstance mine;
  EXPECT_EQ(mine.Acquire(UserInstanceName(uid)), TAcquireResult::Acquired);
  EXPECT_EQ(TSingleInstance::HolderUid(UserInstanceName(uid)), getuid());
}

TEST(SingleInstanceTest, ABoundNameThatNobodyServesIsInUseWithoutAHolder) {
  const std::string name = UserInstanceName(test::UnusedUid());
  const test::NameSquatter squatter(name);
  TSingleInstance instance;
  EXPECT_EQ(instance.Acquire(name), TAcquireResult::InUse);
  EXPECT_FALSE(TSingleInstance::IsActive(name));
  EXPECT_EQ(TSingleInstance::HolderUid(name), std::nullopt);
}

TEST(SingleInstanceTest, TheTableListsAUsersListenerOnly) {
  const std::string header = "Num       RefCount Protocol Flags    Type St Inode Path\n";
  const struct {
    const char* name;
    const char* row;
    bool listed;
  } kCases[] = {
      {"listener", "0000: 00000002 00000000 00010000 0001 01 4242 @TessalineGUIActive-1000", true},
      {"root's listener", "0000: 00000002 00000000 00010000 0001 01 4242 @TessalineGUIActive-0",
       true},
      {"connected, not listening",
       "0000: 00000003 00000000 00000000 0001 03 4242 @TessalineGUIActive-1000", false},
      {"the name without a user",
       "0000: 00000002 00000000 00010000 0001 01 4242 @TessalineGUIActive", false},
      {"a longer name", "0000: 00000002 00000000 00010000 0001 01 4242 @TessalineGUIActive-1000x",
       false},
      {"a path, not abstract",
       "0000: 00000002 00000000 00010000 0001 01 4242 /TessalineGUIActive-1", false},
      {"no path", "0000: 00000002 00000000 00010000 0001 01 4242", false},
      {"bad flags", "0000: 00000002 00000000 zz 0001 01 4242 @TessalineGUIActive-1000", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListsUserInstance(header + c.row + "\n"), c.listed);
  }
}

}  // namespace
}  // namespace veq
