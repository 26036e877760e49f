/*
 * Shows one filter list and turns clicks on it into service commands. The children are placed by
 * hand on sPanel1, so the setters depend on each other: SetOrvane has to run before
 * SetFilterLabel, which reads the badge's state, and SetFilterLabel before AddPill, which starts
 * from the badge's position. SetDescription, SetLastFailure and resizing all end in LayOutTexts,
 * which sets the row's height. SetCategory must have run before the user can click, since the
 * switch and delete commands carry FCategory.
 */
#include "gui/filters/filter_row.h"

#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <algorithm>

#include "foundation/records/ipc_records.h"
#include "foundation/text/text_case.h"
#include "gui/controls/image.h"
#include "gui/controls/image_list.h"
#include "gui/controls/toggle.h"
#include "gui/data_module.h"
#include "gui/filters/list_status.h"
#include "gui/localization/localization.h"
#include "gui/localization/vcl_localizer.h"
#include "gui/theme/theme.h"
#include "gui/veq_helper.h"

namespace veq {
namespace {

// These positions have to match the order in which TframeFilters passes its glyphs to SetGlyphs.
constexpr int kWebsiteImage = 0;
constexpr int kBadgeImage = 1;
constexpr int kDeleteImage = 2;
constexpr int kButtonSize = 18;
// The least height of a row: a description at 46 with its 36 pixels and 5 below it ends at exactly
// 87.
constexpr int kRowHeight = 87;
constexpr int kDescriptionHeight = 36;  // two lines
constexpr int kRowRightGap = 20;        // right of the description

QLabel* PlainLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  // Qt's default guesses whether a text is rich text; with this, tags in a list's name or
  // description show literally.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QToolButton* ImageButton(const char* name, const TImageList& images, int index, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setGeometry(0, 0, kButtonSize, kButtonSize);
  if (index < images.Count()) button->setIcon(QPixmap::fromImage(images.Image(index)));
  return button;
}

}  // namespace

TfilterFrameRow::TfilterFrameRow(T_& module, TImageList& images, TDeleteEvent onDelete,
                                 QWidget* parent)
    : TVeqFrame("TfilterFrameRow", parent), FModule(module), FOnDelete(std::move(onDelete)) {
  setFixedHeight(kRowHeight);
  resize(620, kRowHeight);
  sPanel1 = new QWidget(this);
  sPanel1->setObjectName("sPanel1");

  filterEnableSlider = new TVeqToggle(sPanel1);
  filterEnableSlider->setObjectName("filterEnableSlider");
  filterEnableSlider->move(32, 19);
  ApplyToggleTheme(*filterEnableSlider, module.Settings.GetDarkTheme());
  filterEnableSlider->OnClick = [this] { FilterEnableSliderChange(); };

  sLabel2 = PlainLabel("sLabel2", sPanel1);
  QFont nameFont = sLabel2->font();
  nameFont.setBold(true);
  sLabel2->setFont(nameFont);
  sLabel2->move(104, 20);
  sLabel1 = PlainLabel("sLabel1", sPanel1);
  sLabel1->setWordWrap(true);
  sLabel1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // 496 is 620 - 104 - 20, the width LayOutTexts computes for the row's initial width.
  sLabel1->setGeometry(104, 46, 496, kDescriptionHeight);
  sLabel1->setText("Description goes here...");

  sSpeedButton1 = ImageButton("sSpeedButton1", images, kWebsiteImage, sPanel1);
  sSpeedButton1->setToolTip(
      ToQString(LocalizedText("TfilterFrameRow.IDS_0", "Visit filter's website")));
  connect(sSpeedButton1, &QToolButton::clicked, this, [this] { WebsiteClick(); });
  sImage3 = new TVeqImage(sPanel1);
  sImage3->setObjectName("sImage3");
  sImage3->resize(kButtonSize, kButtonSize);
  sImage3->SetImages(&images);
  sImage3->SetImageIndex(kBadgeImage);
  sImage3->setToolTip(ToQString(LocalizedText(
      "TfilterFrameRow.IDS_2", "Default filter for Tessaline. Maintained by the Tessaline team.")));
  sSpeedButton2 = ImageButton("sSpeedButton2", images, kDeleteImage, sPanel1);
  sSpeedButton2->setToolTip(ToQString(LocalizedText("TfilterFrameRow.IDS_1", "Delete filter")));
  connect(sSpeedButton2, &QToolButton::clicked, this, [this] { DeleteClick(); });

  failureLabel = PlainLabel("failureLabel", sPanel1);
  failureLabel->setWordWrap(true);
  failureLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  failureLabel->move(104, 0);
  failureLabel->hide();

  TVEQVclLocalizer::ApplyCaptions(this, "TfilterFrameRow");
}

// A new width changes the wrapping. LayOutTexts may then set a new height and so bring another
// resize event, but its heights depend on the width and the texts alone, so the next pass settles.
void TfilterFrameRow::resizeEvent(QResizeEvent* event) {
  TVeqFrame::resizeEvent(event);
  LayOutTexts();
}

// Example: with a description 18 pixels high the failure line starts at 46 + 18 + 2 = 66; if that
// line is 18 high too, bottom is max(87, 66 + 18 + 8) = 92 and the row grows from 87 to 92.
void TfilterFrameRow::LayOutTexts() {
  const int textWidth = std::max(0, width() - sLabel1->x() - kRowRightGap);
  const int textHeight = std::max(0, sLabel1->heightForWidth(textWidth));
  sLabel1->resize(textWidth, std::max(kDescriptionHeight, textHeight));
  int bottom = sLabel1->y() + sLabel1->height() + 5;
  // The text decides, not isVisible(), which would be false while the row itself is not yet on
  // screen.
  if (!failureLabel->text().isEmpty()) {
    // Right under the description's text, so that the line reads as part of this row.
    failureLabel->setGeometry(failureLabel->x(), sLabel1->y() + textHeight + 2, textWidth,
                              failureLabel->heightForWidth(textWidth));
    bottom = std::max(bottom, failureLabel->y() + failureLabel->height() + 8);
  }
  // Unchanged heights raise no further resize.
  setFixedHeight(std::max(kRowHeight, bottom));
  // Sized here rather than by a layout: a row that grows while it handles the resize event of
  // its first showing gets no event for the new height.
  sPanel1->setGeometry(rect());
}

void TfilterFrameRow::SetCreditUrl(std::string value) {
  FCreditUrl = std::move(value);
  sSpeedButton1->setVisible(!FCreditUrl.empty());
}

void TfilterFrameRow::SetDescription(const std::string& text) {
  sLabel1->setText(ToQString(text));
  LayOutTexts();
}

void TfilterFrameRow::SetOrvane(bool orvane) {
  sImage3->setVisible(orvane);
  sSpeedButton2->setVisible(!orvane);
}

void TfilterFrameRow::SetFilterEnabled(bool enabled) {
  filterEnableSlider->SetSliderWithoutClick(enabled);
}

// A name 120 wide and 16 high at (104, 20) puts the website button at (234, 19) and both the badge
// and the delete button at (257, 19).
void TfilterFrameRow::SetFilterLabel(const std::string& name) {
  sLabel2->setText(ToQString(name));
  sLabel2->adjustSize();
  // Placed from the website button even while it is hidden.
  const int websiteLeft = sLabel2->x() + sLabel2->width() + 10;
  const int top = sLabel2->y() + (sLabel2->height() - kButtonSize) / 2;
  sSpeedButton1->move(websiteLeft, top);
  const int afterWebsite = websiteLeft + sSpeedButton1->width() + 5;
  sImage3->move(afterWebsite, top);
  sSpeedButton2->move(afterWebsite, top);
  // isHidden() gives the state SetOrvane set explicitly, while isVisible() would be false for the
  // badge as long as the row is not shown, and the delete button would then cover it.
  sSpeedButton2->setVisible(sImage3->isHidden());
}

void TfilterFrameRow::AddPill(const std::string& text) {
  // Zero means no pill yet. A badge at 257 puts the first pill at 257 + 18 + 8 = 283; if that is
  // 60 wide, the next starts at 348. The badge serves as the anchor even when hidden, since the
  // delete button has the same place and width.
  if (FNextPillLeft == 0) FNextPillLeft = sImage3->x() + sImage3->width() + 8;
  const TThemePalette palette = GetThemePalette(FModule.Settings.GetDarkTheme());
  QLabel* pill = PlainLabel("", sPanel1);
  // Without this a label does not paint its Window colour.
  pill->setAutoFillBackground(true);
  QPalette colours = pill->palette();
  colours.setColor(QPalette::Window, palette.BackgroundColor);
  colours.setColor(QPalette::WindowText, palette.SecondaryTextColor);
  pill->setPalette(colours);
  QFont font = sLabel1->font();
  font.setPixelSize(11);
  pill->setFont(font);
  pill->setText(ToQString(" " + text + " "));
  pill->adjustSize();
  pill->move(FNextPillLeft, sLabel2->y() + 2);
  pill->show();
  FNextPillLeft = pill->x() + pill->width() + 5;
}

void TfilterFrameRow::SetRowDimmed() {
  filterEnableSlider->setEnabled(false);
  sLabel2->setEnabled(false);
  sLabel1->setEnabled(false);
}

void TfilterFrameRow::SetLastFailure(const TDownloadFailure& failure) {
  const std::string text = ListFailureText(failure);
  failureLabel->setText(ToQString(text));
  failureLabel->setToolTip(ToQString(text));
  QPalette colours = failureLabel->palette();
  colours.setColor(QPalette::WindowText,
                   GetThemePalette(FModule.Settings.GetDarkTheme()).DangerColor);
  failureLabel->setPalette(colours);
  // Time 0 gives an empty text, so a call with it also hides an earlier failure and lets the row
  // shrink back.
  failureLabel->setVisible(!text.empty());
  LayOutTexts();
}

void TfilterFrameRow::FilterEnableSliderChange() {
  const auto state = TFilterSubscription::Create(FCategory, filterEnableSlider->SliderOn(), true);
  FModule.IPCClient.SendTypedCommand("SetFilterState", TSetFilterStates::Create({state}));
}

void TfilterFrameRow::WebsiteClick() {
  // The home page may come from a fetched list: only web addresses are opened.
  if (StartsWithIgnoreAsciiCase(FCreditUrl, "http://") ||
      StartsWithIgnoreAsciiCase(FCreditUrl, "https://")) {
    OpenSiteLink(FCreditUrl);
  }
}

void TfilterFrameRow::DeleteClick() {
  FModule.IPCClient.SendTypedCommand("RemoveFilter", TRemoveFilter::Create(FCategory));
  // The callback makes the page drop this row while this handler still runs. RemoveFilterFrame
  // defers the deletion for that reason; a callback that deleted the row at once would destroy the
  // button inside its own click.
  if (FOnDelete) FOnDelete(FCategory);
}

}  // namespace veq
