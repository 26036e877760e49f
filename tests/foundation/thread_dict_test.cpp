/*
 * Checks a dictionary template that guards its map with a shared lock, first from one thread and
 * then from several. The single-thread tests pin which calls throw, which overwrite and which hand
 * out copies. A guard from LockPointer or LockPointerRead holds the lock for as long as it lives,
 * so it has to be gone before a call that needs the lock exclusively can finish.
 */
#include "foundation/thread_dict.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace veq {
namespace {

using ::testing::UnorderedElementsAre;

using Dict = TThreadDictObj<std::string, int>;

TEST(ThreadDictTest, AddLookUpAndRemove) {
  Dict dict;
  dict.Add("a", 1);
  EXPECT_TRUE(dict.TryAdd("b", 2));
  EXPECT_FALSE(dict.TryAdd("a", 9));  // the first value stays
  EXPECT_EQ(dict.GetItemValue("a"), 1);
  // Add throws on a key that exists where TryAdd returns false; neither changes the value, so 1 is
  // still there at the end.
  EXPECT_THROW(dict.Add("a", 3), CustomVeqException);
  EXPECT_THROW(dict.GetItemValue("missing"), CustomVeqException);
  EXPECT_THROW(dict.SetValue("missing", 1), CustomVeqException);
  dict.SetValue("b", 20);
  dict.AddOrSetValue("b", 21);
  dict.AddOrSetValue("c", 3);
  EXPECT_EQ(dict.Count(), 3u);
  EXPECT_TRUE(dict.ContainsKey("c"));
  EXPECT_TRUE(dict.ContainsValue(21));
  EXPECT_FALSE(dict.ContainsValue(20));
  // Removing a missing key does nothing, unlike reading or setting one.
  dict.Remove("missing");
  dict.Remove("c");
  EXPECT_THAT(dict.GetKeys(), UnorderedElementsAre("a", "b"));
  EXPECT_THAT(dict.ToValuesArray(), UnorderedElementsAre(1, 21));
  dict.Clear();
  EXPECT_EQ(dict.Count(), 0u);
}

TEST(ThreadDictTest, TryGetValueOfAMissingKeyEmptiesTheOutValue) {
  TThreadDictObj<int, std::shared_ptr<std::string>> dict;
  // Starts non-null, so the null below can only come from the failed lookup.
  auto value = std::make_shared<std::string>("stale");
  EXPECT_FALSE(dict.TryGetValue(1, value));
  EXPECT_EQ(value, nullptr);
}

TEST(ThreadDictTest, SnapshotsDoNotFollowLaterChanges) {
  Dict dict;
  dict.Add("a", 1);
  const std::vector<int> values = dict.GetValues();
  Dict::Map copy = dict.ItemsCopy();
  dict.Clear();
  EXPECT_THAT(values, UnorderedElementsAre(1));
  EXPECT_EQ(copy.size(), 1u);
}

TEST(ThreadDictTest, LockedMapAllowsSeveralStepsAndEnumeration) {
  Dict dict;
  {
    // The guard gives access to the map itself, so both inserts happen under one hold of the lock.
    auto map = dict.LockPointer();
    (*map)["x"] = 1;
    map->emplace("y", 2);
  }
  int sum = 0;
  {
    const auto map = dict.LockPointerRead();
    for (const auto& [key, value] : *map) sum += value;
  }
  EXPECT_EQ(sum, 3);
  EXPECT_EQ(dict.Count(), 2u);  // the guards released the lock
}

TEST(ThreadDictTest, ReadersShareTheLockAndAWriterWaitsForThem) {
  Dict dict;
  std::atomic<int> readersInside{0};
  std::atomic<bool> writerDone{false};
  auto first = dict.LockPointerRead();
  std::thread secondReader([&] {
    const auto map = dict.LockPointerRead();  // would block forever if readers excluded each other
    readersInside = 2;
  });
  secondReader.join();
  EXPECT_EQ(readersInside.load(), 2);

  std::thread writer([&] {
    dict.Add("w", 1);
    writerDone = true;
  });
  // The writer cannot finish while `first` holds the shared lock.
  for (int i = 0; i < 1000 && !writerDone; ++i) std::this_thread::yield();
  // The loop above stops early only if the writer got through, which is the failure reported here.
  EXPECT_FALSE(writerDone.load());
  { [[maybe_unused]] auto release = std::move(first); }
  // The block above moved the shared lock into a local that ended there. Joining while `first`
  // still held it would deadlock.
  writer.join();
  EXPECT_TRUE(writerDone.load());
}

TEST(ThreadDictTest, ConcurrentWritersAndReaders) {
  Dict dict;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&dict, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Keys carry the thread number, such as "3:42", so no two threads share one and each
        // lookup must find the key just written. In all 8 * 500 = 4000 keys remain.
        const std::string key = std::to_string(t) + ":" + std::to_string(i);
        dict.AddOrSetValue(key, i);
        int value = -1;
        EXPECT_TRUE(dict.TryGetValue(key, value));
        if (i % 50 == 0) dict.GetKeys();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(dict.Count(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace veq
