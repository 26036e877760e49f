/*
 * Builds one row for one application and wires its two controls to the applications manager. The
 * constructor copies the path out of the item and fills the child widgets from it, and the click
 * handlers later use only that stored path as the key. Deleting tells the owner through
 * FOnUpdated, while switching the filter raises the manager's OnProtectionChanged instead, since
 * the set of rows stays the same.
 */
#include "gui/applications/filtered_app_frame.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/applications/app_icon.h"
#include "gui/applications/apps_manager.h"
#include "gui/controls/ellipsis_label.h"
#include "gui/controls/image.h"
#include "gui/controls/toggle.h"
#include "gui/glyphs/glyph_image_list.h"
#include "gui/localization/localization.h"
#include "gui/theme/theme.h"

namespace veq {

TframeFilteredApp::TframeFilteredApp(QWidget* parent, TVEQAppsManager& manager,
                                     std::function<void()> onUpdated, const TAppInfoItem& app,
                                     bool dark)
    : TVeqFrame("TframeFilteredApp", parent),
      FManager(manager),
      FOnUpdated(std::move(onUpdated)),
      FFullPath(app.FilePath),
      FName(new TEllipsisLabel(this)),
      FDescription(new TEllipsisLabel(this)),
      FIcon(new TVeqImage(this)),
      FGlyphs(new TVeqGlyphImageList(18, 18, this)),
      FDeleteButton(new TVeqImage(this)),
      FSlider(new TVeqToggle(this)) {
  setFixedHeight(kHeight);
  const TThemePalette palette = GetThemePalette(dark);

  FIcon->setObjectName("sImage1");
  FIcon->setFixedSize(32, 32);
  // Icons come in different sizes and shapes: stretching fills the 32 by 32 box, and keeping
  // proportions stops a non-square picture from being distorted.
  FIcon->SetStretch(true);
  FIcon->SetProportional(true);
  FIcon->SetPicture(AppIconImage(app.Icon, 32));

  FName->setObjectName("NameStaticText");
  QFont nameFont = FName->font();
  nameFont.setPixelSize(15);
  FName->setFont(nameFont);
  FName->SetFullText(QString::fromStdString(app.Title));
  FDescription->setObjectName("exeName");
  QFont descriptionFont = FDescription->font();
  descriptionFont.setPixelSize(11);
  FDescription->setFont(descriptionFont);
  QPalette grey = FDescription->palette();
  grey.setColor(QPalette::WindowText, palette.SecondaryTextColor);
  FDescription->setPalette(grey);
  FDescription->SetFullText(QString::fromStdString(app.Description));

  FGlyphs->SetGlyphFontName("FontAwesome");
  FGlyphs->SetGlyphs({"$F1F8"});
  FGlyphs->SetColor(palette.IconColor);
  FDeleteButton->setObjectName("sSpeedButton2");
  FDeleteButton->setFixedSize(24, 24);
  FDeleteButton->SetImages(FGlyphs);
  FDeleteButton->SetImageIndex(0);
  FDeleteButton->setCursor(Qt::PointingHandCursor);
  FDeleteButton->setToolTip(QString::fromStdString(
      LocalizedText("TframeFilteredApp.sSpeedButton2.Hint", "Delete filter")));
  // The page rebuilds its rows, this one among them, once the click has returned.
  FDeleteButton->OnClick = [this] {
    // The application leaves the manager before the callback runs, so a page that rebuilds from
    // the manager no longer finds it.
    FManager.DeleteApp(FFullPath);
    if (FOnUpdated) FOnUpdated();
  };

  FSlider->setObjectName("filteredAppSlider");
  // Pins the toggle to the size it has now, so the row layout cannot stretch it.
  FSlider->setFixedSize(FSlider->size());
  ApplyToggleTheme(*FSlider, dark);
  // The stored state is set while OnClick is still empty, so filling the row cannot write back to
  // the manager.
  FSlider->SetSliderWithoutClick(app.IsFiltered);
  FSlider->OnClick = [this] {
    // The slider is read when the click is reported, and the new state is stored before the
    // listeners hear of it.
    FManager.SetFiltered(FFullPath, FSlider->SliderOn());
    if (FManager.OnProtectionChanged) FManager.OnProtectionChanged();
  };

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addStretch();
  texts->addWidget(FName);
  texts->addWidget(FDescription);
  texts->addStretch();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(15, 0, 15, 0);
  row->setSpacing(12);
  row->addWidget(FIcon);
  // Only the texts have a stretch factor, so they take the width left by the icon and buttons and
  // shorten when it runs out.
  row->addLayout(texts, 1);
  row->addWidget(FDeleteButton);
  row->addWidget(FSlider);
  TVEQVclLocalizer::ApplyCaptions(this, "TframeFilteredApp");
}

}  // namespace veq
