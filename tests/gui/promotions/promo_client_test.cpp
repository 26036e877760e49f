// The promotion client against a scripted loopback server: when a fetch is due, what a fetch
// writes, downloads and deletes, which offer is active, the state it keeps, and bad answers and
// files that change nothing.

#include "gui/promotions/promo_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "tests/gui/promotions/promo_fixture.h"
#include "tests/support/file_io.h"

namespace veq {
namespace {

using std::chrono::seconds;

// Clients are locals of a test, so they are gone before the component and settings they were given
// and before this object, into which their callback writes.
class PromoClientTest : public ::testing::Test, public test::PromoFixture {
 protected:
  // The callback is set after construction, so an answer that the constructor applies from the
  // cache does not count in updates_. It copies the id and does not keep the offer pointer beyond
  // the call.
  std::unique_ptr<TPromoClient> NewClient() {
    auto client = std::make_unique<TPromoClient>(component, settings);
    client->OnPromoUpdated = [this](TPromoClient&, const TPromoData* promo) {
      ++updates_;
      updatedId_ = promo != nullptr ? std::optional(promo->Id) : std::nullopt;
    };
    return client;
  }
  // A client past its start delay, with the answer served.
  std::unique_ptr<TPromoClient> FetchedClient(const nlohmann::json& answer) {
    ServeAnswer(answer.dump());
    auto client = NewClient();
    // The start delay runs from the client's creation, so the clock moves only after NewClient;
    // 500 s is the first moment a fetch is due.
    Advance(seconds(500));
    client->CheckForPromo();
    return client;
  }
  // Due again a day later, with the new answer served.
  void FetchAgain(TPromoClient& client, const std::string& answer) {
    ServeAnswer(answer);
    Advance(seconds(86400));
    client.CheckForPromo();
  }
  std::string File(const std::string& name) const { return test::ReadFile(CacheDir() + name); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(CacheDir() + name); }
  // Builds the state file's exact text, with its byte order mark, key order and lack of spaces,
  // because tests compare the whole file with it as well as seed it. State(5, "spring") gives the
  // mark and then
  // {"lastFetchTime":5,"cachedPromoId":"spring","shownPopups":[],"dismissedBanners":[]}.
  std::string State(std::int64_t lastFetch, const std::string& cachedId,
                    const std::string& lists = R"("shownPopups":[],"dismissedBanners":[])") {
    return std::string(kBom) + R"({"lastFetchTime":)" + std::to_string(lastFetch) +
           R"(,"cachedPromoId":")" + cachedId + R"(",)" + lists + "}";
  }

  int updates_ = 0;
  // Empty both before the first event and after one without an offer; updates_ tells the two
  // apart.
  std::optional<std::string> updatedId_;
};

TEST_F(PromoClientTest, AFetchIsDueFiveHundredSecondsAfterStartAndADayAfterTheLast) {
  struct Row {
    const char* name;
    int sinceStart;
    std::optional<std::int64_t> lastFetchAgo;
    bool due;
  };
  const Row rows[] = {
      {"499 s without state", 499, std::nullopt, false},
      {"499 s, last fetch long ago", 499, 10 * 86400, false},
      {"500 s without state", 500, std::nullopt, true},
      {"last fetch 86399 s ago", 500, 86399, false},
      {"last fetch 86400 s ago", 500, 86400, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The previous row may have fetched and left a state, which would make this row's client not
    // due.
    std::filesystem::remove(CacheDir() + "promo_state.json");
    if (row.lastFetchAgo) {
      // Counted from the clock as it will stand after Advance: for 86399 the check then sees
      // exactly 86399 s since the last fetch. The file has to be there before NewClient, which
      // reads it.
      test::WriteFile(CacheDir() + "promo_state.json",
                      State(LocalTimestamp() + row.sinceStart - *row.lastFetchAgo, ""));
    }
    const auto client = NewClient();
    Advance(seconds(row.sinceStart));
    EXPECT_EQ(client->ShouldFetch(), row.due);
    ServeAnswer(Offer("spring", LocalDate(3)).dump());
    const int before = Hits(std::string(kAnswerTarget));
    client->CheckForPromo();
    EXPECT_EQ(Hits(std::string(kAnswerTarget)) - before, row.due ? 1 : 0);
  }
}

TEST_F(PromoClientTest, AFetchWritesBothFilesAndEachPictureOnce) {
  const std::string answer = Offer("spring", LocalDate(3)).dump();
  ServeAnswer(answer);
  const auto client = NewClient();
  Advance(seconds(500));
  client->CheckForPromo();

  // The cache holds the answer's own bytes after the mark, not JSON written out anew.
  EXPECT_EQ(File("promo_cache.json"), std::string(kBom) + answer);
  EXPECT_EQ(File("promo_state.json"), State(LocalTimestamp(), "spring"));
  EXPECT_EQ(client->LastFetchTime(), LocalTimestamp());
  EXPECT_EQ(Hits("/banner.webp"), 1);
  EXPECT_EQ(Hits("/mobile.webp"), 1);
  EXPECT_EQ(File("spring_banner.webp"), test::PictureBytes(200, 50, QColor(40, 120, 200)));
  EXPECT_TRUE(Exists("spring_mobile.webp"));
  EXPECT_EQ(updates_, 1);
  EXPECT_EQ(updatedId_, "spring");

  const TPromoData* promo = client->GetActivePromo();
  ASSERT_NE(promo, nullptr);
  EXPECT_EQ(promo->Name, "Spring");
  EXPECT_EQ(promo->DiscountPercent, 40);
  EXPECT_EQ(promo->CouponCode, "SPRING40");
  EXPECT_EQ(promo->Headline, "Spring sale");
  EXPECT_EQ(promo->PricingUrl, "https://tessaline.test/pricing");
  EXPECT_EQ(promo->BannerImagePath, CacheDir() + "spring_banner.webp");
  EXPECT_EQ(promo->MobileImagePath, CacheDir() + "spring_mobile.webp");
  EXPECT_EQ(promo->Style.CtaBg, "#102030");
  EXPECT_DOUBLE_EQ(promo->Style.OverlayAlpha, 0.3);

  // The same id a day later downloads nothing again.
  FetchAgain(*client, answer);
  EXPECT_EQ(Hits(std::string(kAnswerTarget)), 2);
  EXPECT_EQ(Hits("/banner.webp"), 1);
  EXPECT_EQ(Hits("/mobile.webp"), 1);
  EXPECT_EQ(updates_, 2);
}

TEST_F(PromoClientTest, AFetchOnAWorkerAppliesOnTheMainThread) {
  ServeAnswer(Offer("spring", LocalDate(3)).dump());
  const auto client = NewClient();
  std::atomic<bool> raisedOnWorker = false;
  std::atomic<bool> done = false;
  const std::thread::id mainThread = std::this_thread::get_id();
  // Replaces the callback of NewClient, which would write the plain updates_ from the worker. This
  // one notes whether it runs off the test's thread and whether the client already has the new
  // offer's id by then.
  client->OnPromoUpdated = [&](TPromoClient& sender, const TPromoData* promo) {
    raisedOnWorker = std::this_thread::get_id() != mainThread && promo != nullptr &&
                     &sender == client.get() && sender.CachedPromoId() == "spring";
  };
  // now_ has no lock, so the clock is moved before the worker starts and stands still while it
  // runs.
  Advance(seconds(500));
  std::thread worker([&] {
    client->CheckForPromo();
    done = true;
  });
  // qWaitFor keeps handling this thread's events while it waits, which a plain join would block;
  // the join follows once the worker has finished its check.
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000));
  worker.join();
  EXPECT_TRUE(raisedOnWorker);
  EXPECT_NE(client->GetActivePromo(), nullptr);
}

TEST_F(PromoClientTest, ANewOfferIdDeletesTheOldPictures) {
  const auto client = FetchedClient(Offer("spring", LocalDate(3)));
  ASSERT_TRUE(Exists("spring_banner.webp"));
  // Both offers name the same picture addresses, so the second hit shows that the files belong to
  // the id and are fetched anew for another one.
  FetchAgain(*client, Offer("summer", LocalDate(3)).dump());
  EXPECT_FALSE(Exists("spring_banner.webp"));
  EXPECT_FALSE(Exists("spring_mobile.webp"));
  EXPECT_TRUE(Exists("summer_banner.webp"));
  EXPECT_TRUE(Exists("summer_mobile.webp"));
  EXPECT_EQ(Hits("/banner.webp"), 2);
  EXPECT_EQ(client->CachedPromoId(), "summer");
  EXPECT_EQ(updatedId_, "summer");
}

TEST_F(PromoClientTest, AnInactiveAnswerDropsTheOfferAndItsPictures) {
  const auto client = FetchedClient(Offer("spring", LocalDate(3)));
  FetchAgain(*client, R"({"active":false})");
  EXPECT_EQ(client->GetActivePromo(), nullptr);
  EXPECT_FALSE(Exists("spring_banner.webp"));
  EXPECT_FALSE(Exists("spring_mobile.webp"));
  // An inactive answer is still a completed fetch: its time is stored and the cached id emptied.
  EXPECT_EQ(File("promo_state.json"), State(LocalTimestamp(), ""));
  EXPECT_EQ(updates_, 2);
  EXPECT_EQ(updatedId_, std::nullopt);
}

// A missing "active" is not the same as false: the offer, its pictures and the cached id stay,
// while the cache file and the fetch time are those of the new answer.
TEST_F(PromoClientTest, AnAnswerWithoutActiveKeepsTheOfferButReplacesCacheAndFetchTime) {
  const auto client = FetchedClient(Offer("spring", LocalDate(3)));
  const std::string answer = R"({"id":"summer","headline":"Other"})";
  FetchAgain(*client, answer);
  ASSERT_NE(client->GetActivePromo(), nullptr);
  EXPECT_EQ(client->GetActivePromo()->Id, "spring");
  EXPECT_EQ(client->GetActivePromo()->Headline, "Spring sale");
  EXPECT_EQ(File("promo_cache.json"), std::string(kBom) + answer);
  EXPECT_EQ(File("promo_state.json"), State(LocalTimestamp(), "spring"));
  EXPECT_TRUE(Exists("spring_banner.webp"));
}

TEST_F(PromoClientTest, AnEndDateThatDoesNotExistEndsTheFetchAndWhatWasDoneStays) {
  const auto client = FetchedClient(Offer("spring", LocalDate(3)));
  // FetchAgain moves the clock a day, so a state written by the second fetch would differ from
  // this one at least in its time. The cache, in contrast, is written before the bad date ends the
  // fetch.
  const std::string state = File("promo_state.json");
  const std::string answer = Offer("summer", "2024-02-30").dump();
  FetchAgain(*client, answer);
  EXPECT_EQ(File("promo_cache.json"), std::string(kBom) + answer);
  EXPECT_EQ(File("promo_state.json"), state);
  EXPECT_EQ(updates_, 1);
  EXPECT_EQ(Hits("/banner.webp"), 1);
  // The offer is left whole, not half replaced.
  ASSERT_NE(client->GetActivePromo(), nullptr);
  EXPECT_EQ(client->GetActivePromo()->Id, "spring");
  EXPECT_TRUE(Exists("spring_banner.webp"));
  // Not fetched counts as not fetched: the next check fetches again.
  EXPECT_TRUE(client->ShouldFetch());
}

TEST_F(PromoClientTest, AnOfferIsActiveUntilItsEndDateAndOnlyWithAPicture) {
  struct Row {
    const char* name;
    int endInDays;
    bool keepPictures;
    bool active;
  };
  const Row rows[] = {
      {"ended yesterday", -1, true, false},
      {"ends today", 0, true, true},
      {"ends tomorrow", 1, true, true},
      {"no picture", 1, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(CacheDir());
    if (!row.keepPictures) {
      // The 404 answers stay in place for later rows, so the row without pictures has to be the
      // last.
      Serve("/banner.webp", "", 404);
      Serve("/mobile.webp", "", 404);
    }
    const auto client = FetchedClient(Offer("spring", LocalDate(row.endInDays)));
    EXPECT_EQ(client->GetActivePromo() != nullptr, row.active);
  }
}

TEST_F(PromoClientTest, OnePictureIsEnough) {
  Serve("/mobile.webp", "", 404);
  const auto client = FetchedClient(Offer("spring", LocalDate(1)));
  EXPECT_FALSE(Exists("spring_mobile.webp"));
  EXPECT_NE(client->GetActivePromo(), nullptr);
}

TEST_F(PromoClientTest, AnUnsafeIdNamesNoFile) {
  // From the promo folder, "../x" followed by "_banner.webp" leads one folder up to exactly this
  // file.
  const std::string outside = Folder() + "cache/tessaline/x_banner.webp";
  test::WriteFile(outside, "keep");
  // The fetch time 0 keeps the fetch due, and "../x" is the cached id that the first answer
  // replaces, at the point where the old id's pictures are deleted.
  test::WriteFile(CacheDir() + "promo_state.json", State(0, "../x"));
  const auto client = FetchedClient(Offer("spring", LocalDate(3)));
  FetchAgain(*client, Offer("../x", LocalDate(3)).dump());
  // The answer is not applied: the offer, its pictures and the cached id stay.
  ASSERT_NE(client->GetActivePromo(), nullptr);
  EXPECT_EQ(client->GetActivePromo()->Id, "spring");
  EXPECT_EQ(client->CachedPromoId(), "spring");
  EXPECT_TRUE(Exists("spring_banner.webp"));
  EXPECT_EQ(Hits("/banner.webp"), 1);
  FetchAgain(*client, R"({"active":false})");
  EXPECT_EQ(test::ReadFile(outside), "keep");
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder() + "cache")) {
    files += entry.is_regular_file();
  }
  EXPECT_EQ(files, 3u) << "the state, the cache and the outside file";
}

TEST_F(PromoClientTest, AnUnsafeCachedIdFromTheStateNamesNoFile) {
  const std::string outside = Folder() + "cache/tessaline/x_banner.webp";
  test::WriteFile(outside, "keep");
  test::WriteFile(CacheDir() + "promo_state.json", State(0, "../x"));
  // An inactive answer deletes the pictures of the cached id, here the one from the state, so this
  // reaches the deletion without any offer applied.
  const auto client = FetchedClient(nlohmann::json{{"active", false}});
  EXPECT_EQ(test::ReadFile(outside), "keep");
  EXPECT_EQ(client->CachedPromoId(), "");
}

TEST_F(PromoClientTest, ShownPopupsAndDismissedBannersAreKeptByIdIgnoringCase) {
  {
    // The block ends this client before the file is read, so the second one knows the ids from the
    // file alone.
    const auto client = NewClient();
    EXPECT_FALSE(client->IsBannerDismissed("spring"));
    client->MarkBannerDismissed("Spring");
    client->MarkPopupShown("\xC3\xA9t\xC3\xA9/1");
    EXPECT_TRUE(client->IsBannerDismissed("SPRING"));
    EXPECT_TRUE(client->IsBannerDismissed("spring"));
    EXPECT_FALSE(client->IsPopupShown("spring"));
  }
  EXPECT_EQ(File("promo_state.json"),
            State(0, "", R"("shownPopups":["\u00e9t\u00e9/1"],"dismissedBanners":["Spring"])"));
  const auto again = NewClient();
  EXPECT_TRUE(again->IsBannerDismissed("sPrInG"));
  EXPECT_TRUE(again->IsPopupShown("\xC3\xA9t\xC3\xA9/1"));
}

TEST_F(PromoClientTest, TheCachedAnswerIsAppliedAtCreation) {
  const auto first = FetchedClient(Offer("spring", LocalDate(3)));
  const auto second = NewClient();
  ASSERT_NE(second->GetActivePromo(), nullptr);
  EXPECT_EQ(second->GetActivePromo()->Headline, "Spring sale");
  EXPECT_EQ(second->CachedPromoId(), "spring");
  EXPECT_EQ(second->LastFetchTime(), first->LastFetchTime());
}

TEST_F(PromoClientTest, AnswersThatAreNotAnObjectChangeNoOffer) {
  for (const char* answer : {"not json", "[1,2]", "\"text\""}) {
    SCOPED_TRACE(answer);
    std::filesystem::remove_all(CacheDir());
    // Hits keep counting over the rows. The one new hit in a row is the first fetch's, so the bad
    // answer downloads nothing.
    const int before = Hits("/banner.webp");
    const auto client = FetchedClient(Offer("spring", LocalDate(3)));
    FetchAgain(*client, answer);
    ASSERT_NE(client->GetActivePromo(), nullptr);
    EXPECT_EQ(client->GetActivePromo()->Id, "spring");
    EXPECT_TRUE(Exists("spring_banner.webp"));
    EXPECT_EQ(Hits("/banner.webp") - before, 1);
  }
}

TEST_F(PromoClientTest, AFailedDownloadWritesNothingAndTheNextCheckFetchesAgain) {
  ServeAnswer("{}", 404);
  const auto client = NewClient();
  Advance(seconds(500));
  client->CheckForPromo();
  EXPECT_FALSE(Exists("promo_cache.json"));
  EXPECT_FALSE(Exists("promo_state.json"));
  EXPECT_EQ(updates_, 0);
  // No state was written, so the clock need not move: the same client fetches again at once.
  EXPECT_TRUE(client->ShouldFetch());
  ServeAnswer(Offer("spring", LocalDate(3)).dump());
  client->CheckForPromo();
  EXPECT_EQ(Hits(std::string(kAnswerTarget)), 2);
  EXPECT_NE(client->GetActivePromo(), nullptr);
}

TEST_F(PromoClientTest, StateAndCacheFilesThatAreNotJsonCountAsAbsent) {
  // One file is cut off after a valid mark, the other starts with control bytes. Neither may keep
  // the client from being made, and it then starts as if it had never fetched.
  test::WriteFile(CacheDir() + "promo_state.json", std::string(kBom) + "{lastFetchTime:");
  test::WriteFile(CacheDir() + "promo_cache.json", "\x01\x02garbage");
  const auto client = NewClient();
  EXPECT_EQ(client->LastFetchTime(), 0);
  EXPECT_EQ(client->CachedPromoId(), "");
  EXPECT_EQ(client->GetActivePromo(), nullptr);
  Advance(seconds(500));
  EXPECT_TRUE(client->ShouldFetch());
}

}  // namespace
}  // namespace veq
