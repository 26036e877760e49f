// How many coded bodies each user decodes at once: past the user's slots a body waits in order for
// one of that user's, and is woken once it holds it; no user ever waits for another's.

#include "kit/protocol/decoder_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veq::kit {
namespace {

constexpr std::uint32_t kDecodingUser = 1000;
constexpr std::uint32_t kNeighbourUser = 1001;

TEST(DecoderSlotsTest, AUsersBodiesPastItsSlotsWaitInOrderAndNoOtherUsersDo) {
  const auto owned = std::make_shared<TDecoderSlots>(2);
  TDecoderSlots& slots = *owned;
  std::string woken;
  const auto ticket = [&](std::uint32_t user, char name) {
    return slots.Ticket(user, [&woken, name] { woken += name; });
  };
  auto a = ticket(kDecodingUser, 'a');
  auto b = ticket(kDecodingUser, 'b');
  auto c = ticket(kDecodingUser, 'c');
  auto d = ticket(kDecodingUser, 'd');
  auto e = ticket(kDecodingUser, 'e');
  auto other = ticket(kNeighbourUser, 'o');
  EXPECT_TRUE(a->Holds() && b->Holds());
  EXPECT_FALSE(c->Holds() || d->Holds() || e->Holds());
  EXPECT_TRUE(other->Holds());
  EXPECT_EQ(slots.Open(kDecodingUser), 2u);
  EXPECT_EQ(slots.Waiting(kDecodingUser), 3u);

  // A waiting ticket that goes leaves the queue and wakes nobody.
  d.reset();
  EXPECT_EQ(woken, "");
  EXPECT_EQ(slots.Waiting(kDecodingUser), 2u);
  // A slot given back goes to the first ticket waiting, which is woken once.
  a.reset();
  EXPECT_TRUE(c->Holds());
  EXPECT_FALSE(e->Holds());
  EXPECT_EQ(woken, "c");
  // Another user's slot coming free wakes none of this user's.
  other.reset();
  EXPECT_EQ(woken, "c");
  EXPECT_FALSE(e->Holds());
  b.reset();
  EXPECT_TRUE(e->Holds());
  EXPECT_EQ(woken, "ce");
  // A new ticket queues behind none once the user has a slot free again.
  c.reset();
  auto f = ticket(kDecodingUser, 'f');
  EXPECT_TRUE(f->Holds());
  e.reset();
  f.reset();
  EXPECT_EQ(slots.Open(kDecodingUser), 0u);
  EXPECT_EQ(slots.Waiting(kDecodingUser), 0u);
  EXPECT_EQ(woken, "ce");
}

// Each woken body ends at once and gives its slot back, waking the next: the wakes run one after
// the other on the thread that freed the first slot, never one inside another.
TEST(DecoderSlotsTest, AChainOfBodiesThatEndAsTheyAreWokenRunsWithoutNesting) {
  constexpr int kWaiting = 20000;
  const auto owned = std::make_shared<TDecoderSlots>(1);
  TDecoderSlots& slots = *owned;
  std::vector<std::unique_ptr<TDecoderSlots::TTicket>> tickets(kWaiting + 1);
  int depth = 0;
  int deepest = 0;
  int woken = 0;
  for (int i = 0; i <= kWaiting; ++i) {
    tickets[static_cast<std::size_t>(i)] = slots.Ticket(kDecodingUser, [&, i] {
      ++woken;
      deepest = std::max(deepest, ++depth);
      tickets[static_cast<std::size_t>(i)].reset();
      --depth;
    });
  }
  tickets[0].reset();
  EXPECT_EQ(woken, kWaiting);
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(slots.Open(kDecodingUser), 0u);
}

// Threads of one user take tickets, wait for their wake where they must, hold the slot a moment
// and give it back: never more slots held than the user has, and no ticket waits for ever.
TEST(DecoderSlotsTest, ThreadsNeverHoldMoreThanTheUsersSlotsAndEveryWaitingTicketIsWoken) {
  constexpr std::size_t kSlots = 3;
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  const auto owned = std::make_shared<TDecoderSlots>(kSlots);
  TDecoderSlots& slots = *owned;
  std::atomic<int> holding{0};
  std::atomic<int> most{0};
  std::atomic<int> stuck{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        struct TWoken {
          std::mutex lock;
          std::condition_variable changed;
          bool woken = false;
        };
        const auto woken = std::make_shared<TWoken>();
        auto ticket = slots.Ticket(kDecodingUser, [woken] {
          const std::lock_guard guard(woken->lock);
          woken->woken = true;
          woken->changed.notify_all();
        });
        if (!ticket->Holds()) {
          std::unique_lock guard(woken->lock);
          if (!woken->changed.wait_for(guard, std::chrono::seconds(60),
                                       [&] { return woken->woken; })) {
            ++stuck;
            return;
          }
        }
        EXPECT_TRUE(ticket->Holds());
        const int now = ++holding;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::yield();
        --holding;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(stuck.load(), 0);
  EXPECT_LE(most.load(), static_cast<int>(kSlots));
  EXPECT_EQ(slots.Open(kDecodingUser), 0u);
  EXPECT_EQ(slots.Waiting(kDecodingUser), 0u);
}

}  // namespace
}  // namespace veq::kit
