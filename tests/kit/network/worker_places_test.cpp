// Where connections live: one user's spread over half the workers at most, evenly, and another
// user's go where none of the first user's are.

#include "kit/network/worker_places.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace veq::kit {
namespace {

constexpr std::uint32_t kFlood = 1000;
constexpr std::uint32_t kVictim = 1001;

const auto kAllOpen = [](std::size_t) { return true; };

// Places `count` connections of `user` from `firstId` on; how many went to each worker.
std::map<std::size_t, int> PlaceMany(TWorkerPlaces& places, std::uint32_t user, ENDPOINT_ID firstId,
                                     int count) {
  std::map<std::size_t, int> onWorker;
  for (int i = 0; i < count; ++i) {
    const std::optional<std::size_t> worker = places.Choose(user, kAllOpen);
    EXPECT_TRUE(worker);
    if (!worker) break;
    places.Place(firstId + static_cast<ENDPOINT_ID>(i), user, *worker);
    ++onWorker[*worker];
  }
  return onWorker;
}

TEST(WorkerPlaces, OneUsersConnectionsSpreadEvenlyOverHalfTheWorkers) {
  TWorkerPlaces places(8);
  const std::map<std::size_t, int> flood = PlaceMany(places, kFlood, 1, 400);
  ASSERT_EQ(flood.size(), 4u);
  for (const auto& [worker, count] : flood) EXPECT_EQ(count, 100) << "worker " << worker;

  // Another user's connections go to the other half, and a third user's to the fewest of other
  // users' connections once every worker has some.
  const std::map<std::size_t, int> victim = PlaceMany(places, kVictim, 1000, 8);
  ASSERT_EQ(victim.size(), 4u);
  for (const auto& [worker, count] : victim) EXPECT_FALSE(flood.contains(worker)) << worker;
  const std::optional<std::size_t> third = places.Choose(7, kAllOpen);
  ASSERT_TRUE(third);
  EXPECT_TRUE(victim.contains(*third));
}

TEST(WorkerPlaces, AUserOnItsShareWaitsForItsOwnWorkersWhileANewUserTakesAnother) {
  TWorkerPlaces places(4);
  const std::map<std::size_t, int> flood = PlaceMany(places, kFlood, 1, 10);
  ASSERT_EQ(flood.size(), 2u);
  const auto notTheFloods = [&flood](std::size_t worker) { return !flood.contains(worker); };
  EXPECT_FALSE(places.Choose(kFlood, notTheFloods)) << "the flood spread past its share";
  const std::optional<std::size_t> victim = places.Choose(kVictim, notTheFloods);
  ASSERT_TRUE(victim);
  EXPECT_FALSE(flood.contains(*victim));
  EXPECT_FALSE(places.Choose(kVictim, [](std::size_t) { return false; }));
}

TEST(WorkerPlaces, AWorkerAllOfAUsersConnectionsLeftIsNoLongerItsOwn) {
  TWorkerPlaces places(4);
  ASSERT_EQ(PlaceMany(places, kFlood, 1, 2).size(), 2u);
  places.Leave(1);
  places.Leave(2);
  places.Leave(99);  // never placed
  const std::optional<std::size_t> victim = places.Choose(kVictim, kAllOpen);
  ASSERT_TRUE(victim);
  places.Place(3, kVictim, *victim);
  // The flood, on no worker now, spreads afresh: to the workers the victim is not on.
  const std::map<std::size_t, int> again = PlaceMany(places, kFlood, 10, 2);
  EXPECT_EQ(again.size(), 2u);
  EXPECT_FALSE(again.contains(*victim));
}

TEST(WorkerPlaces, OneWorkerTakesEveryone) {
  TWorkerPlaces places(1);
  EXPECT_EQ(PlaceMany(places, kFlood, 1, 5), (std::map<std::size_t, int>{{0, 5}}));
  EXPECT_EQ(places.Choose(kVictim, kAllOpen), std::optional<std::size_t>(0));
}

}  // namespace
}  // namespace veq::kit
