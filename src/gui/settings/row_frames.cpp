/*
 * Draws the rows that settings pages are stacked from, placing their children by pixel geometry
 * instead of a Qt layout. A switch row is made at its design width, measures its texts and sets
 * its own height, and does so again in resizeEvent when the page gives it another width. Clicks
 * and typing run through a method of the row to the callback its page passed in, and an empty
 * callback is allowed. The rows themselves write no settings.
 */
#include "gui/settings/row_frames.h"

#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "gui/controls/toggle.h"
#include "gui/controls/web_label.h"
#include "gui/glyphs/color_text.h"
#include "gui/theme/theme.h"
#include "gui/veq_helper.h"

namespace veq {
namespace {

constexpr int kRowWidth = 580;
constexpr int kTextLeft = 104;
constexpr int kTextRightGap = 35;  // 580 - 104 - 441
constexpr int kTitleTop = 13;
constexpr int kDescrTop = 39;
constexpr int kEditTop = 70;

QFont PixelFont(const QWidget* widget, const char* family, int pixels, bool bold = false) {
  QFont font = widget->font();
  font.setFamily(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

}  // namespace

TframeSlider::TframeSlider(QWidget* owner, bool dark, bool isOn, bool isEnabled,
                           const std::string& title, const std::string& descr,
                           TSliderChange onChange)
    : TframeSlider("TframeSlider", owner, 86, 44, dark, isOn, isEnabled, title, descr,
                   std::move(onChange)) {}

// Shared by both switch rows, which differ in design height and in the room for the description:
// 44 pixels from 39 end at 83 in the 86 high row, 26 end at 65 and leave the edit its place at 70.
TframeSlider::TframeSlider(const std::string& screenPrefix, QWidget* owner, int height,
                           int descrHeight, bool dark, bool isOn, bool isEnabled,
                           const std::string& title, const std::string& descr,
                           TSliderChange onChange)
    : TVeqFrame(screenPrefix, owner),
      sSlider1(new TVeqToggle(this)),
      sTitle(new QLabel(this)),
      sDescr(new QLabel(this)),
      FOnChange(std::move(onChange)),
      FDesignHeight(height),
      FDescrHeight(descrHeight) {
  resize(kRowWidth, height);
  setFixedHeight(height);
  sSlider1->setObjectName("sSlider1");
  sSlider1->setGeometry(32, 14, 57, 21);
  sTitle->setObjectName("sTitle");
  sTitle->setFont(PixelFont(this, "Arial", 15));
  sTitle->setWordWrap(true);
  sTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  sDescr->setObjectName("sDescr");
  sDescr->setFont(PixelFont(this, "Arial", 11));
  sDescr->setWordWrap(true);
  sDescr->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  ApplyToggleTheme(*sSlider1, dark);
  sTitle->setText(ToQString(title));
  sDescr->setText(ToQString(descr));
  ArrangeTexts();
  sSlider1->SetSliderWithoutClick(isOn);
  sSlider1->setEnabled(isEnabled);
  // Attached after the switch has its first state. The call is virtual at the time of the click,
  // so a TframeSliderEx runs its own override.
  sSlider1->OnClick = [this] { sSlider1SliderChange(); };
}

// ArrangeTexts changes the height and so may cause another resize; that one finds the same width,
// works out the same height and ends there.
void TframeSlider::resizeEvent(QResizeEvent* event) {
  TVeqFrame::resizeEvent(event);
  ArrangeTexts();
}

// Example at width 580: the texts get 441 pixels. With 17 pixel lines, a two-line title makes
// titleExtra 17 and moves the description from 39 to 56; a description needing 61 pixels instead
// of 44 adds another 17. FExtraHeight is then 34 and the row 86 + 34 = 120 high. The max calls
// keep both parts at their design size or more, so FExtraHeight is never negative.
void TframeSlider::ArrangeTexts() {
  const int textWidth = std::max(0, width() - kTextLeft - kTextRightGap);
  const int titleHeight =
      std::max(sTitle->fontMetrics().height(), sTitle->heightForWidth(textWidth));
  const int titleExtra = titleHeight - sTitle->fontMetrics().height();
  sTitle->setGeometry(kTextLeft, kTitleTop, textWidth, titleHeight);
  const int descrHeight = std::max(FDescrHeight, sDescr->heightForWidth(textWidth));
  sDescr->setGeometry(kTextLeft, kDescrTop + titleExtra, textWidth, descrHeight);
  FExtraHeight = titleExtra + descrHeight - FDescrHeight;
  setFixedHeight(FDesignHeight + FExtraHeight);
}

void TframeSlider::sSlider1SliderChange() {
  if (FOnChange) FOnChange(sSlider1->SliderOn(), *sSlider1);
}

TframeSliderEx::TframeSliderEx(QWidget* owner, bool dark, bool isOn, bool isEnabled,
                               const std::string& title, const std::string& descr,
                               const std::string& editText, const std::string& editHint,
                               TSliderChange onChange,
                               std::function<void(const std::string& text)> onTextEnter)
    : TframeSlider("TframeSliderEx", owner, 103, 26, dark, isOn, isEnabled, title, descr,
                   std::move(onChange)),
      sEdit1(new QLineEdit(this)),
      FOnTextEnter(std::move(onTextEnter)) {
  sEdit1->setObjectName("sEdit1");
  // The base constructor has arranged the texts by now, so ExtraHeight() is known; without extra
  // lines the edit runs from 70 to 95 of 103.
  sEdit1->setGeometry(kTextLeft, kEditTop + ExtraHeight(), kRowWidth - kTextLeft - kTextRightGap,
                      25);
  sEdit1->setFont(PixelFont(this, "Tahoma", 15));
  // Filled before the handler is attached, so the page is not told of its own value.
  sEdit1->setText(ToQString(editText));
  sEdit1->setPlaceholderText(ToQString(editHint));
  connect(sEdit1, &QLineEdit::textChanged, this, [this] { sEdit1Change(); });
  UpdateEditEnabled();
}

// Runs in the constructor and after a change of the switch; code that enables or disables sSlider1
// itself has to call it afterwards.
void TframeSliderEx::UpdateEditEnabled() {
  sEdit1->setEnabled(sSlider1->isEnabled() && sSlider1->SliderOn());
}

void TframeSliderEx::resizeEvent(QResizeEvent* event) {
  // First, as it renews both ExtraHeight() and the width of sDescr.
  TframeSlider::resizeEvent(event);
  sEdit1->setGeometry(kTextLeft, kEditTop + ExtraHeight(), sDescr->width(), sEdit1->height());
}

void TframeSliderEx::sSlider1SliderChange() {
  // The page's handler goes first; if it turns or greys the switch, the edit follows the final
  // state.
  TframeSlider::sSlider1SliderChange();
  UpdateEditEnabled();
}

void TframeSliderEx::sEdit1Change() {
  if (FOnTextEnter) FOnTextEnter(sEdit1->text().toStdString());
}

TframeTitle::TframeTitle(QWidget* owner, bool dark, const std::string& title,
                         const std::string& descr, bool isSubtitle)
    : TVeqFrame("TframeTitle", owner),
      sLabel1(new QLabel(this)),
      sLabel2(new QLabel(this)),
      divider(new QWidget(this)),
      FDark(dark) {
  resize(624, 69);
  setFixedHeight(69);
  sLabel1->setObjectName("sLabel1");
  sLabel1->move(32, 6);
  sLabel1->setFont(PixelFont(this, "Arial", 21, true));
  sLabel2->setObjectName("sLabel2");
  sLabel2->setGeometry(32, 37, 577, 29);
  sLabel2->setWordWrap(true);
  sLabel2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  sLabel2->setFont(PixelFont(this, "Arial", 13));
  divider->setObjectName("divider");
  divider->setGeometry(0, 66, 624, 1);
  // The divider is a plain QWidget, so its line is painted from eventFilter instead of a subclass.
  divider->installEventFilter(this);

  sLabel1->setText(ToQString(title));
  sLabel2->setText(ToQString(descr));
  if (isSubtitle) {
    divider->hide();
    QFont font = PixelFont(this, "Arial", 18);
    font.setUnderline(true);
    sLabel1->setFont(font);
    sLabel2->setFont(PixelFont(this, "Arial", 12));
  }
  sLabel1->adjustSize();
}

void TframeTitle::resizeEvent(QResizeEvent* event) {
  TVeqFrame::resizeEvent(event);
  sLabel2->resize(std::max(0, width() - 32 - 15), sLabel2->height());
  divider->resize(width(), 1);
}

bool TframeTitle::eventFilter(QObject* watched, QEvent* event) {
  if (watched == divider && event->type() == QEvent::Paint) {
    QPainter painter(divider);
    painter.fillRect(divider->rect(), GetThemePalette(FDark).DividerColor);
    // True keeps the paint event from the divider's own handler; other events go on as usual.
    return true;
  }
  return TVeqFrame::eventFilter(watched, event);
}

TframeLink::TframeLink(QWidget* owner, const std::string& title, std::function<void()> onClick)
    : TVeqFrame("TframeLink", owner), link(new TVeqWebLabel(this)), FOnClick(std::move(onClick)) {
  resize(528, 28);
  setFixedHeight(28);
  link->setObjectName("link");
  link->move(30, 3);
  QFont font = PixelFont(this, "Arial", 12);
  font.setUnderline(true);
  link->setFont(font);
  QPalette palette = link->palette();
  palette.setColor(QPalette::WindowText, ColorFromText("$FFCC8F"));
  link->setPalette(palette);
  link->SetHoverColor(ColorFromText("$0078FF"));
  link->setText(ToQString(title));
  link->adjustSize();
  link->OnClick = [this] { linkClick(); };
}

void TframeLink::linkClick() {
  // TfrmSettings::ClearSettings frees rows with deleteLater, so the handler may replace the page
  // the link is on.
  if (FOnClick) FOnClick();
}

}  // namespace veq
