/*
 * Exercises the counter that keeps the number of blocked requests for each page. Blocks are added
 * under a page key, read back with or without removal, and set to 0 when a page starts. A block
 * with no key is credited to the page its client program started last, so StartPage has to come
 * before AddFor for that to work. The last two tests cover the bound on the number of keys and
 * adding from several threads at once.
 */
#include "http/filtering/filter_block_counter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace veq {
namespace {

TEST(FilterBlockCounterTest, AddsGetsAndRemoves) {
  TFilterBlockCounter counter;
  EXPECT_EQ(counter.Get("a.example", false), 0);
  counter.Add("a.example", 1);
  counter.Add("a.example", 2);
  counter.Add("b.example", 1);
  EXPECT_EQ(counter.Get("a.example", false), 3);
  // The second argument asks for removal: this read still returns 3, and the next one finds
  // nothing and returns 0.
  EXPECT_EQ(counter.Get("a.example", true), 3);
  EXPECT_EQ(counter.Get("a.example", false), 0);
  counter.StartPage("b.example", "browser");
  counter.StartPage("never.example", "browser");
  EXPECT_EQ(counter.Get("b.example", false), 0);
}

// Firefox names no page on its requests to known trackers: their blocks count for the page that
// program started last, and never for another program's.
TEST(FilterBlockCounterTest, ABlockThatNamesNoPageCountsForItsProgramsLastPage) {
  TFilterBlockCounter counter;
  counter.StartPage("news.example", "/usr/lib/firefox-esr/firefox-esr");
  counter.StartPage("mail.example", "/usr/lib/chromium/chromium");
  const struct {
    const char* key;
    const char* client;
  } blocks[] = {
      {"", "/usr/lib/firefox-esr/firefox-esr"},
      {"", "/usr/lib/firefox-esr/firefox-esr"},
      {"news.example", "/usr/lib/chromium/chromium"},
      {"", "/usr/bin/curl"},  // no page of its own: counted nowhere
  };
  // The two keyless Firefox blocks go to news.example. The third names that page itself, and the
  // key wins over Chromium's own last page, mail.example, which makes 3 and 0.
  for (const auto& block : blocks) counter.AddFor(block.key, block.client, 1);
  EXPECT_EQ(counter.Get("news.example", false), 3);
  EXPECT_EQ(counter.Get("mail.example", false), 0);
  EXPECT_EQ(counter.Get("", false), 0);
  // The program's next page starts from 0 and takes its blocks from then on.
  counter.StartPage("shop.example", "/usr/lib/firefox-esr/firefox-esr");
  counter.AddFor("", "/usr/lib/firefox-esr/firefox-esr", 1);
  EXPECT_EQ(counter.Get("shop.example", false), 1);
  EXPECT_EQ(counter.Get("news.example", false), 3);
}

TEST(FilterBlockCounterTest, MoreThanFiveHundredKeysStartAgainFromEmpty) {
  TFilterBlockCounter counter;
  for (int i = 0; i < 500; ++i) counter.Add("site" + std::to_string(i), 1);
  counter.Add("site500", 1);  // 501 keys: still kept
  EXPECT_EQ(counter.Get("site0", false), 1);
  EXPECT_EQ(counter.Get("site500", false), 1);
  // The size is checked before a new key goes in: site500 found 500 keys and was kept, this one
  // finds 501, so everything is emptied and only new.example remains with 4.
  counter.Add("new.example", 4);
  EXPECT_EQ(counter.Get("new.example", false), 4);
  EXPECT_EQ(counter.Get("site0", false), 0);
  EXPECT_EQ(counter.Get("site500", false), 0);
}

TEST(FilterBlockCounterTest, ThreadsAddingLoseNoCount) {
  TFilterBlockCounter counter;
  constexpr int kThreads = 8;
  constexpr int kAdds = 2000;
  {
    // Leaving the block joins the threads, so the totals are read after the last add. Nine keys
    // stay far below the limit, so no reset can disturb the expected 16000 and 2000.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&counter, t] {
        for (int i = 0; i < kAdds; ++i) {
          counter.Add("shared.example", 1);
          counter.Add("own" + std::to_string(t), 1);
          if (i % 100 == 0) counter.Get("own" + std::to_string(t), false);
        }
      });
    }
  }
  EXPECT_EQ(counter.Get("shared.example", true), kThreads * kAdds);
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(counter.Get("own" + std::to_string(t), false), kAdds);
}

}  // namespace
}  // namespace veq
