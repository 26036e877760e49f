// The promotion banner: its place at the bottom of the window, the offer's texts, colours and
// picture, the layout of its parts and the events of its clicks.

#include "gui/promotions/promo_banner.h"

#include <gtest/gtest.h>

#include <QTest>

#include "gui/promotions/promo_button.h"
#include "gui/promotions/promo_data.h"
#include "gui/promotions/promo_view.h"
#include "tests/gui/controls/render.h"
#include "tests/gui/promotions/promo_fixture.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

// The window is 800 by 400 and shown, and the banner is its child, still without an offer. The
// offer in promo_ is filled in but not handed over, so a test can change it before it calls
// UpdatePromo. Its picture paths name files that do not exist until a test writes them.
class PromoBannerTest : public ::testing::Test {
 protected:
  PromoBannerTest() {
    window_.resize(800, 400);
    promo_.Id = "spring";
    promo_.Headline = "Spring sale";
    promo_.Subtitle = "Every plan, this week only";
    promo_.DiscountBadge = "-40%";
    promo_.CtaText = "See the offer";
    promo_.BannerImagePath = dir_.Path() + "spring_banner.webp";
    promo_.MobileImagePath = dir_.Path() + "spring_mobile.webp";
    banner_->OnCtaClick = [this] { ++ctaClicks_; };
    banner_->OnCloseClick = [this](TPromoBanner&, const std::string& id) { closed_.push_back(id); };
    window_.show();
  }

  test::TempDir dir_;
  QWidget window_;
  // The window owns the banner and deletes it as its child, so nothing here does. It has to stay
  // declared after window_, which its constructor gets as a finished parent.
  TPromoBanner* banner_ = new TPromoBanner(&window_);
  TPromoData promo_;
  int ctaClicks_ = 0;
  std::vector<std::string> closed_;
};

TEST_F(PromoBannerTest, ANewBannerIsHiddenAlongTheBottom) {
  EXPECT_TRUE(banner_->isHidden());
  EXPECT_EQ(banner_->geometry(), QRect(0, 400 - 72, 800, 72));
  // The banner is still hidden here, yet its place has to follow the window: the top moves from
  // 328 to 228.
  window_.resize(600, 300);
  EXPECT_EQ(banner_->geometry(), QRect(0, 300 - 72, 600, 72));
  EXPECT_EQ(banner_->OverlayColor(), QColor(0x1E, 0x0A, 0x05));
  EXPECT_EQ(banner_->OverlayAlpha(), 140);
  EXPECT_EQ(banner_->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(PromoBannerTest, AnOfferIsShownWithItsTextsAndColours) {
  promo_.Style.HeadlineColor = "#ff0000";
  promo_.Style.SubtitleColor = "rgb(1,2,3)";
  promo_.Style.BadgeText = "#00ff00";
  // The alpha in this text becomes the button's fill alpha: 0.2 * 255 = 51. The border is expected
  // 30 higher, at 81.
  promo_.Style.CtaBg = "rgba(0,0,0,0.2)";
  promo_.Style.OverlayColor = "#102030";
  promo_.Style.OverlayAlpha = 0.5;
  banner_->UpdatePromo(&promo_);
  EXPECT_FALSE(banner_->isHidden());
  ASSERT_NE(banner_->Promo(), nullptr);
  // A copy: the client's own offer may go when a fetch answers.
  const std::string id = promo_.Id;
  promo_ = TPromoData();
  EXPECT_EQ(banner_->Promo()->Id, id);
  EXPECT_EQ(banner_->Headline()->text(), "Spring sale");
  EXPECT_EQ(banner_->Subtitle()->text(), "Every plan, this week only");
  EXPECT_EQ(banner_->Badge()->text(), "-40%");
  EXPECT_EQ(banner_->Button()->Caption(), "See the offer");
  EXPECT_EQ(banner_->CloseText()->text(), "\u00D7");
  EXPECT_EQ(banner_->Headline()->Color(), QColor(255, 0, 0));
  EXPECT_EQ(banner_->Subtitle()->Color(), QColor(1, 2, 3));
  EXPECT_EQ(banner_->Badge()->Color(), QColor(0, 255, 0));
  EXPECT_EQ(banner_->CloseText()->Color(), QColor(0xAA, 0xAA, 0xAA));
  EXPECT_EQ(banner_->Button()->FillAlpha(), 51);
  EXPECT_EQ(banner_->Button()->BorderAlpha(), 81);
  EXPECT_EQ(banner_->OverlayColor(), QColor(0x10, 0x20, 0x30));
  // 0.5 * 255 = 127.5, rounded up.
  EXPECT_EQ(banner_->OverlayAlpha(), 128);
  // Without a picture the banner is the overlay colour.
  EXPECT_EQ(test::RenderWidget(*banner_).pixelColor(5, 5), QColor(0x10, 0x20, 0x30));
}

TEST_F(PromoBannerTest, AnOfferWithoutStyleHasNoOverlay) {
  test::WriteFile(promo_.BannerImagePath, test::PictureBytes(1600, 72, QColor(40, 120, 200)));
  banner_->UpdatePromo(&promo_);
  // The colour stays that of a new banner, but the alpha becomes 0 instead of 140, so the picture
  // shows unchanged.
  EXPECT_EQ(banner_->OverlayColor(), QColor(0x1E, 0x0A, 0x05));
  EXPECT_EQ(banner_->OverlayAlpha(), 0);
  ASSERT_EQ(banner_->Picture().size(), QSize(1600, 72));
  // The picture is twice as wide as the banner: its middle shows, the darker left half on the
  // left, the lighter right half on the right.
  const QImage image = test::RenderWidget(*banner_);
  // The 800 pixels shown start at column 400 of the picture: x = 200 is its column 600, in the
  // dark half that ends at 799, and x = 600 is its column 1000. Row 60 lies below the button,
  // which covers rows 20 to 51.
  EXPECT_EQ(image.pixelColor(200, 60), QColor(40, 120, 200).darker(200));
  EXPECT_EQ(image.pixelColor(600, 60), QColor(40, 120, 200));
}

TEST_F(PromoBannerTest, APictureThatDoesNotDecodeLeavesTheOverlayColourOnly) {
  test::WriteFile(promo_.BannerImagePath, "not a picture");
  banner_->UpdatePromo(&promo_);
  EXPECT_TRUE(banner_->Picture().isNull());
  EXPECT_EQ(test::RenderWidget(*banner_).pixelColor(400, 36), QColor(0x1E, 0x0A, 0x05));
}

TEST_F(PromoBannerTest, ThePartsAreLaidOutByTheBannersSize) {
  banner_->UpdatePromo(&promo_);
  // The offer is set once and only the window changes, so the second size shows that a resize
  // alone lays the parts out again.
  for (const QSize size : {QSize(800, 400), QSize(640, 300)}) {
    SCOPED_TRACE(size.width());
    window_.resize(size);
    const int w = size.width();
    const int h = 72;
    const QWidget* close = banner_->CloseText();
    const QWidget* headline = banner_->Headline();
    const QWidget* subtitle = banner_->Subtitle();
    const QWidget* badge = banner_->Badge();
    EXPECT_EQ(close->pos(), QPoint(w - close->width() - 8, 4));
    // The two labels and the gap of 2 are centred as one block: with heights of 20 and 16 it is 38
    // high and starts at (72 - 38) / 2 = 17.
    const int headlineTop = (h - (2 + headline->height() + subtitle->height())) / 2;
    EXPECT_EQ(headline->pos(), QPoint(40, headlineTop));
    EXPECT_EQ(subtitle->pos(), QPoint(40, headlineTop + headline->height() + 2));
    // The right side is built leftwards from the close text: one 12 wide at x = 780 puts the
    // button at 630 and the badge's right edge at 614.
    EXPECT_EQ(banner_->Button()->geometry(), QRect(close->x() - 130 - 20, (h - 32) / 2, 130, 32));
    EXPECT_EQ(banner_->Button()->Radius(), 6);
    EXPECT_EQ(badge->pos(),
              QPoint(banner_->Button()->x() - badge->width() - 16, (h - badge->height()) / 2));
    // Each label is sized to its text.
    EXPECT_EQ(headline->size(), headline->sizeHint());
    EXPECT_EQ(badge->size(), badge->sizeHint());
  }
}

TEST_F(PromoBannerTest, ClicksRaiseTheirEvents) {
  banner_->UpdatePromo(&promo_);
  // The click goes straight to the widget named, so each part has to raise the event or pass the
  // click on, and only once: five targets, five events. The banner's own point (2, 2) is clear of
  // its parts.
  for (QWidget* target :
       std::initializer_list<QWidget*>{banner_, banner_->Headline(), banner_->Subtitle(),
                                       banner_->Badge(), banner_->Button()}) {
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(2, 2));
  }
  EXPECT_EQ(ctaClicks_, 5);
  QTest::mouseClick(banner_->CloseText(), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(closed_, std::vector<std::string>{"spring"});
  // Closing must not count as a click on the banner around it as well.
  EXPECT_EQ(ctaClicks_, 5);
}

TEST_F(PromoBannerTest, TheCloseTextWithoutAnOfferDoesNothing) {
  banner_->UpdatePromo(&promo_);
  banner_->ClearPromo();
  EXPECT_TRUE(banner_->isHidden());
  EXPECT_EQ(banner_->Promo(), nullptr);
  EXPECT_TRUE(banner_->Picture().isNull());
  // With no offer there is no id to report, so the event is not raised.
  QTest::mouseClick(banner_->CloseText(), Qt::LeftButton, {}, QPoint(2, 2));
  banner_->UpdatePromo(nullptr);
  QTest::mouseClick(banner_->CloseText(), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_TRUE(closed_.empty());
  EXPECT_EQ(ctaClicks_, 0);
}

}  // namespace
}  // namespace veq
