#include "gui/applications/app_working_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/applications/app_icon.h"
#include "gui/applications/apps_manager.h"
#include "gui/controls/ellipsis_label.h"
#include "gui/controls/image.h"
#include "gui/localization/localization.h"
#include "gui/theme/theme.h"

namespace veq {
namespace {

void SetLabelColor(QLabel& label, const QColor& color) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, color);
  label.setPalette(palette);
}

}  // namespace

TframeAppWorking::TframeAppWorking(QWidget* owner, bool isWorking, const TAppInfoItem& app,
                                   bool dark)
    : TVeqFrame("TframeAppWorking", owner),
      FisWorking(isWorking),
      Ffilepath(app.FilePath),
      FDark(dark),
      FIcon(new TVeqImage(this)),
      FTitle(new TEllipsisLabel(this)),
      FState(new QLabel(this)) {
  setFixedHeight(kHeight);
  FIcon->setObjectName("sImage1");
  FIcon->setFixedSize(40, 40);
  FIcon->SetStretch(true);
  FIcon->SetProportional(true);
  FIcon->SetPicture(AppIconImage(app.Icon, 40));
  FTitle->setObjectName("sLabel1");
  FTitle->SetFullText(QString::fromStdString(app.Title));
  FState->setObjectName("sLabel2");
  FState->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 10, 0);
  row->setSpacing(8);
  row->addWidget(FIcon);
  row->addWidget(FTitle, 1);
  row->addWidget(FState);
  TVEQVclLocalizer::ApplyCaptions(this, "TframeAppWorking");
  SetIsProtected(app.IsFiltered);
  FState->setVisible(FisWorking);
  if (owner->layout() == nullptr) new QVBoxLayout(owner);
  Place();
}

void TframeAppWorking::SetWorking(bool value) {
  FState->setVisible(value);
  if (value == FisWorking) return;
  FisWorking = value;
  Place();
}

void TframeAppWorking::SetIsProtected(bool value) {
  FIsProtected = value;
  const TThemePalette palette = GetThemePalette(FDark);
  FState->setText(
      QString::fromStdString(value ? LocalizedText("TframeAppWorking.IDS_0", "active")
                                   : LocalizedText("TframeAppWorking.IDS_1", "unprotected")));
  SetLabelColor(*FTitle, palette.TextColor);
  SetLabelColor(*FState, value ? palette.SuccessColor : palette.DangerColor);
}

void TframeAppWorking::Place() {
  auto* rows = qobject_cast<QBoxLayout*>(parentWidget()->layout());
  if (rows == nullptr) return;
  rows->removeWidget(this);
  // A closing stretch stays last.
  int end = rows->count();
  if (end > 0 && rows->itemAt(end - 1)->spacerItem() != nullptr) --end;
  rows->insertWidget(FisWorking ? 0 : end, this);
}

}  // namespace veq
