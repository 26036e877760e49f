#include "gui/applications/apps_page.h"

#include <QScrollBar>
#include <QVBoxLayout>
#include <filesystem>

#include "gui/applications/apps_manager.h"
#include "gui/applications/filtered_app_frame.h"
#include "gui/applications/pick_app.h"
#include "gui/controls/button.h"
#include "gui/controls/scroll_box.h"
#include "gui/localization/localization.h"
#include "gui/veq_helper.h"

namespace veq {

TframeApps::TframeApps(QWidget* parent, TVEQAppsManager& manager, TPickApp& picker, bool dark)
    : TVeqFrame("TframeApps", parent),
      FManager(manager),
      FDark(dark),
      FScrollBox(new TScrollBox(this)),
      FContent(new QWidget(FScrollBox)),
      FAddButton(nullptr) {
  FScrollBox->setObjectName("sScrollBox3");
  FScrollBox->setFrameShape(QFrame::NoFrame);
  FScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FScrollBox->setWidgetResizable(true);
  auto* rows = new QVBoxLayout(FContent);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->addStretch();
  FScrollBox->setWidget(FContent);

  auto* panel = new QWidget(this);
  panel->setObjectName("sPanel24");
  FAddButton = new TVeqButton(panel);
  panel->setFixedHeight(50);
  FAddButton->setObjectName("sButton1");
  FAddButton->setFixedSize(FAddButton->size());
  FAddButton->SetCaption(
      QString::fromStdString(LocalizedText("TframeApps.sButton1.Caption", "Add Software ...")));
  FAddButton->OnClick = [&picker] { picker.show(); };
  auto* bottom = new QHBoxLayout(panel);
  bottom->setContentsMargins(15, 6, 15, 6);
  bottom->addStretch();
  bottom->addWidget(FAddButton);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(FScrollBox, 1);
  page->addWidget(panel);
  TVEQVclLocalizer::ApplyCaptions(this, "TframeApps");
  RefreshApps();
}

void TframeApps::RefreshApps() {
  DisableRedraw(FScrollBox);
  const int position = FScrollBox->verticalScrollBar()->value();
  // A row may be the one whose button asked for this: it goes once its event has returned.
  for (TframeFilteredApp* row : FRows) {
    row->hide();
    FContent->layout()->removeWidget(row);
    row->deleteLater();
  }
  FRows.clear();
  for (const TAppInfoItem& app : FManager.AppsList()) AppendFilteredAppsFrame(app);
  FContent->layout()->activate();
  FScrollBox->verticalScrollBar()->setValue(position);
  EnableRedraw(FScrollBox);
}

void TframeApps::AppendFilteredAppsFrame(const TAppInfoItem& app) {
  std::error_code error;
  if (!std::filesystem::exists(app.FilePath, error)) return;
  for (const TframeFilteredApp* row : FRows) {
    if (row->fullPath() == app.FilePath) return;
  }
  auto* row = new TframeFilteredApp(
      FContent, FManager, [this] { RefreshApps(); }, app, FDark);
  row->setObjectName(QString("filteredAppsFrame%1").arg(FRows.size() + 1));
  auto* rows = static_cast<QVBoxLayout*>(FContent->layout());
  rows->insertWidget(rows->count() - 1, row);  // above the closing stretch
  // Shown now, not after the event loop, so the rebuilt page keeps its height and position.
  row->show();
  FRows.push_back(row);
}

}  // namespace veq
