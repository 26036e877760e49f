#include "gui/filter_log/log_info_frame.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "gui/controls/ellipsis_label.h"
#include "rules/url/url_utils.h"

namespace veq {
namespace {

constexpr std::size_t kHintWidth = 60;

}  // namespace

std::string WrapHint(const std::string& text, std::size_t width) {
  std::string wrapped;
  std::size_t lineLength = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::size_t length = end - start;
    if (lineLength > 0 && lineLength + 1 + length > width) {
      wrapped += '\n';
      lineLength = 0;
    } else if (lineLength > 0) {
      wrapped += ' ';
      ++lineLength;
    }
    wrapped.append(text, start, length);
    lineLength += length;
    start = end + 1;
  }
  return wrapped;
}

TframeLogInfo::TframeLogInfo(const std::string& title, const std::string& text, QWidget* parent)
    : TVeqFrame("TframeLogInfo", parent), FUrl(text) {
  setFixedHeight(kRowHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setSpacing(2);
  lTitle = new QLabel(QString::fromStdString(title), this);
  lTitle->setObjectName("lTitle");
  QFont titleFont = lTitle->font();
  titleFont.setPixelSize(12);
  titleFont.setBold(true);
  lTitle->setFont(titleFont);
  lText = new TEllipsisLabel(this);
  lText->setObjectName("lText");
  lText->SetFullText(QString::fromStdString(text));
  lText->setToolTip(QString::fromStdString(WrapHint(text, kHintWidth)));
  lText->setTextFormat(Qt::PlainText);
  layout->addWidget(lTitle);
  layout->addWidget(lText);
  layout->addStretch();
}

void TframeLogInfo::MakeLink() {
  FIsLink = true;
  QFont font = lText->font();
  font.setUnderline(true);
  lText->setFont(font);
  QPalette palette = lText->palette();
  // A blue that reads on both themes' panels.
  palette.setColor(QPalette::WindowText, QColor(0x46, 0x95, 0xCA));
  lText->setPalette(palette);
  lText->setCursor(Qt::PointingHandCursor);
  lText->installEventFilter(this);
}

bool TframeLogInfo::eventFilter(QObject* watched, QEvent* event) {
  if (FIsLink && watched == lText && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // A logged address is a third party's: opened as it is, never with the client id that
    // the maker's own links carry.
    TURLUtils::OpenUrl(FUrl);
    return true;
  }
  return TVeqFrame::eventFilter(watched, event);
}

}  // namespace veq
