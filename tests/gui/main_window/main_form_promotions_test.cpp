// The main window's promotions with a moved clock and a loopback promotion server: the first
// fetch 510 s after start, the banner that grows and shrinks the window, the popup once per
// offer and the usage events.

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>

#include "gui/data_module.h"
#include "gui/localization/localization.h"
#include "gui/main_window/main_form.h"
#include "gui/promotions/promo_banner.h"
#include "gui/promotions/promo_button.h"
#include "gui/promotions/promo_client.h"
#include "gui/promotions/promo_popup.h"
#include "gui/promotions/promo_view.h"
#include "rules/url/url_utils.h"
#include "tests/gui/promotions/promo_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_seam.h"

namespace veq {
namespace {

class MainFormPromotionsTest : public ::testing::Test, public test::PromoFixture {
 protected:
  // The first ticks come every 5 ms, so after the clock is moved the next one follows almost at
  // once. The later interval is 3600000 ms, one hour, which is too long to pass in the test: the
  // second fetch is started by a direct call.
  MainFormPromotionsTest() {
    TMainWindowOptions options;
    options.EcoMode = false;
    options.Internet = &component;
    options.PromoFirstTick = std::chrono::milliseconds(5);
    options.PromoInterval = kInterval;
    options.Track = [this](const std::string& category, const std::string& action) {
      events_.push_back(category + "|" + action);
    };
    form_ = std::make_unique<TForm3>(module_, options);
  }
  ~MainFormPromotionsTest() override {
    // The window goes first, while the members it uses still exist, and the global flag is cleared
    // after it, so that a popup left open by a failed check does not count as open in the next
    // test.
    form_.reset();
    PromoPopupOpen = false;
  }

  int Shown(const std::string& event) const {
    return static_cast<int>(std::count(events_.begin(), events_.end(), event));
  }

  static constexpr std::chrono::milliseconds kInterval{3600000};
  // Members are built in this order and destroyed in reverse: HOME points to the test's folder
  // before the module and the window exist, and is put back after both are gone.
  test::ScopedEnv home_{"HOME", Folder().c_str()};
  std::vector<std::string> opened_;
  // Addresses are recorded instead of opened in a browser. The launcher refers to opened_, so
  // opened_ stands before it.
  test::ScopedSeam<TURLUtils::TUrlLauncher> launcher_{
      &TURLUtils::SetUrlLauncher, [this](const std::string& url) { opened_.push_back(url); }};
  test::ScopedSeam<std::unique_ptr<TVEQLocalization>> localization_{&SetLocalization, nullptr};
  T_ module_{Folder() + "VEQCOMM"};
  std::vector<std::string> events_;
  std::unique_ptr<TForm3> form_;
};

TEST_F(MainFormPromotionsTest, BannerAndPopupAfterTheFirstFetch) {
  ServeAnswer(Offer("spring", LocalDate(5)).dump());
  TForm3& form = *form_;
  form.ShowMainForm();
  // Taken before the banner shows, as the value that the window has to return to after the
  // dismissal.
  const int height = form.height();
  ASSERT_TRUE(form.PromoTimer().isActive());
  // Ticks before 510 s fetch nothing.
  form.PromoTimerTick();
  EXPECT_EQ(Hits(std::string(kAnswerTarget)), 0);
  EXPECT_TRUE(form.promoBanner->isHidden());

  Advance(std::chrono::seconds(510));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.promoBanner->isHidden(); }, 30000));
  EXPECT_EQ(form.height(), height + form.promoBanner->height());
  EXPECT_EQ(Shown("promo|promo / spring / banner / show"), 1);
  ASSERT_NE(form.PromoPopup(), nullptr);
  EXPECT_TRUE(PromoPopupOpen);
  EXPECT_EQ(Shown("promo|promo / spring / popup / show"), 1);
  EXPECT_TRUE(form.PromoClient().IsPopupShown("spring"));
  // After the fetch the timer waits a day.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.PromoTimer().isActive(); }, 30000));
  EXPECT_EQ(form.PromoTimer().intervalAsDuration(), kInterval);

  // The click is counted and the address opened within the call, but the popup goes away later,
  // through the event loop, hence the wait below.
  form.PromoPopup()->Button()->OnClick();
  EXPECT_EQ(Shown("promo|promo / spring / popup / click"), 1);
  EXPECT_EQ(opened_, std::vector<std::string>{"https://tessaline.test/pricing"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.PromoPopup() == nullptr; }, 30000));
  EXPECT_FALSE(PromoPopupOpen);

  form.promoBanner->CloseText()->OnClick();
  EXPECT_TRUE(form.promoBanner->isHidden());
  EXPECT_EQ(form.height(), height);
  EXPECT_TRUE(form.PromoClient().IsBannerDismissed("spring"));
  EXPECT_EQ(Shown("promo|promo / spring / banner / dismiss"), 1);

  // A day later the same offer comes again: neither banner nor popup shows.
  Advance(std::chrono::hours(25));
  form.PromoTimerTick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Hits(std::string(kAnswerTarget)) == 2; }, 30000));
  // A second hit only shows that the request arrived. The timer runs again once the answer has
  // been dealt with, and only then do the checks for no banner and no popup mean anything.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.PromoTimer().isActive(); }, 30000));
  EXPECT_TRUE(form.promoBanner->isHidden());
  EXPECT_EQ(form.PromoPopup(), nullptr);
  EXPECT_EQ(Shown("promo|promo / spring / popup / show"), 1);
}

}  // namespace
}  // namespace veq
