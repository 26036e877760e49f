// The promotion popup: its window and place, its picture, the layout of its parts and how its
// clicks and Escape end it.

#include "gui/promotions/promo_popup.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "gui/promotions/promo_button.h"
#include "gui/promotions/promo_data.h"
#include "gui/promotions/promo_view.h"
#include "tests/gui/promotions/promo_fixture.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

class PromoPopupTest : public ::testing::Test {
 protected:
  PromoPopupTest() {
    promo_.Id = "spring";
    promo_.Headline = "Spring sale";
    promo_.Subtitle = "Every plan, this week only";
    promo_.DiscountBadge = "-40%";
    promo_.CtaText = "See the offer";
    promo_.BannerImagePath = dir_.Path() + "spring_banner.webp";
    promo_.MobileImagePath = dir_.Path() + "spring_mobile.webp";
    test::WriteFile(promo_.BannerImagePath, test::PictureBytes(200, 50, Qt::blue));
  }
  std::unique_ptr<TfrmPromoPopup> Popup() {
    auto popup = TfrmPromoPopup::CreatePopup(promo_);
    popup->OnAction = [this](TfrmPromoPopup&, TPromoPopupAction action) {
      actions_.push_back(action);
    };
    return popup;
  }

  test::TempDir dir_;
  TPromoData promo_;
  std::vector<TPromoPopupAction> actions_;
};

TEST_F(PromoPopupTest, AFramelessWindowOnTopInTheBottomRightCorner) {
  const auto popup = Popup();
  EXPECT_TRUE(popup->isWindow());
  EXPECT_EQ(popup->parentWidget(), nullptr);
  EXPECT_TRUE(popup->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(popup->size(), QSize(320, 440));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(popup->pos(),
            QPoint(area.x() + area.width() - 320 - 10, area.y() + area.height() - 440 - 10));
  EXPECT_EQ(popup->OverlayColor(), QColor(0x1E, 0x0A, 0x05));
  EXPECT_EQ(popup->OverlayAlpha(), 0) << "an offer without style has no overlay";
  EXPECT_EQ(popup->LogoSize(), 20);
  EXPECT_EQ(popup->Brand()->text(), "Tessaline");
  EXPECT_EQ(popup->Headline()->text(), "Spring sale");
  EXPECT_EQ(popup->Subtitle()->text(), "Every plan, this week only");
  EXPECT_EQ(popup->Badge()->text(), "-40%");
  EXPECT_EQ(popup->Button()->Caption(), "See the offer");
}

TEST_F(PromoPopupTest, TheMobilePictureOrElseTheBanners) {
  EXPECT_EQ(Popup()->Picture().size(), QSize(200, 50));
  test::WriteFile(promo_.MobileImagePath, test::PictureBytes(80, 110, Qt::red));
  EXPECT_EQ(Popup()->Picture().size(), QSize(80, 110));
}

TEST_F(PromoPopupTest, TheOffersColoursIncludeTheBrand) {
  promo_.Style.HeadlineColor = "#abc";
  promo_.Style.OverlayColor = "#102030";
  promo_.Style.OverlayAlpha = 0.2;
  const auto popup = Popup();
  EXPECT_EQ(popup->Headline()->Color(), QColor(0xAA, 0xBB, 0xCC));
  EXPECT_EQ(popup->Brand()->Color(), QColor(0xAA, 0xBB, 0xCC));
  EXPECT_EQ(popup->Subtitle()->Color(), QColor(0xB0, 0xB0, 0xB0));
  EXPECT_EQ(popup->OverlayColor(), QColor(0x10, 0x20, 0x30));
  EXPECT_EQ(popup->OverlayAlpha(), 51);
  EXPECT_EQ(popup->palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
}

TEST_F(PromoPopupTest, ThePartsAreLaidOutByThePopupsSize) {
  const auto popup = Popup();
  popup->show();
  for (const QSize size : {QSize(320, 440), QSize(400, 300)}) {
    SCOPED_TRACE(size.height());
    popup->resize(size);
    const int w = size.width();
    const int h = size.height();
    const QWidget* close = popup->CloseText();
    const QWidget* brand = popup->Brand();
    const QWidget* headline = popup->Headline();
    const QWidget* subtitle = popup->Subtitle();
    const QWidget* badge = popup->Badge();
    EXPECT_EQ(popup->PaintBox()->geometry(), popup->rect());
    EXPECT_EQ(close->pos(), QPoint(w - close->width() - 8, 6));
    EXPECT_EQ(brand->pos(), QPoint(6 + 10 + 20, 10 + (20 - brand->height()) / 2));
    EXPECT_EQ(headline->size(), QSize(w - 40, 30));
    EXPECT_EQ(subtitle->size(), QSize(w - 40, 32));
    const int free = (h - 4 - 30 - 32 - 12 - 40 - 10 - 20) / 2;
    EXPECT_EQ(headline->pos(), QPoint(20, std::max(h * 40 / 100, free)));
    EXPECT_EQ(subtitle->pos(), QPoint(20, headline->y() + 30 + 4));
    EXPECT_EQ(popup->Button()->geometry(), QRect((w - 260) / 2, subtitle->y() + 32 + 12, 260, 40));
    EXPECT_EQ(badge->pos(), QPoint((w - badge->width()) / 2, popup->Button()->y() + 40 + 10));
  }
}

TEST_F(PromoPopupTest, EscapeDismissesOnceAndCloses) {
  const auto popup = Popup();
  popup->show();
  ASSERT_TRUE(popup->isVisible());
  QTest::keyClick(popup.get(), Qt::Key_Escape);
  QTest::keyClick(popup.get(), Qt::Key_Escape);
  EXPECT_EQ(actions_, std::vector<TPromoPopupAction>{TPromoPopupAction::ppaDismiss});
  EXPECT_FALSE(popup->isVisible());
}

TEST_F(PromoPopupTest, ClicksEndThePopup) {
  struct Row {
    const char* name;
    std::function<QWidget*(TfrmPromoPopup&)> target;
    TPromoPopupAction action;
  };
  const Row rows[] = {
      {"background", [](TfrmPromoPopup& p) { return p.PaintBox(); }, TPromoPopupAction::ppaClick},
      {"window", [](TfrmPromoPopup& p) -> QWidget* { return &p; }, TPromoPopupAction::ppaClick},
      {"button", [](TfrmPromoPopup& p) -> QWidget* { return p.Button(); },
       TPromoPopupAction::ppaClick},
      {"close text", [](TfrmPromoPopup& p) -> QWidget* { return p.CloseText(); },
       TPromoPopupAction::ppaDismiss},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    actions_.clear();
    const auto popup = Popup();
    popup->show();
    QWidget* target = row.target(*popup);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(actions_, std::vector<TPromoPopupAction>{row.action});
    EXPECT_FALSE(popup->isVisible());
  }
}

}  // namespace
}  // namespace veq
