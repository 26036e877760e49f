#include "gui/filter_log/log_details.h"

#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/filters/filter_manager.h"
#include "foundation/records/report_details.h"
#include "gui/filter_log/log_info_frame.h"
#include "gui/filter_log/log_section.h"
#include "gui/localization/localization.h"
#include "gui/theme/theme.h"
#include "gui/veq_helper.h"

namespace veq {
namespace {

constexpr int kItemHeight = 20;
constexpr int kMinInspectorHeight = 70;

QTreeWidget* GroupedList(int columns, const TThemePalette& palette, QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setColumnCount(columns);
  list->setHeaderHidden(true);
  list->setRootIsDecorated(false);
  list->setIndentation(14);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setFrameShape(QFrame::NoFrame);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette colours = list->palette();
  colours.setColor(QPalette::Base, palette.SectionColor);
  colours.setColor(QPalette::Text, palette.TextColor);
  list->setPalette(colours);
  return list;
}

QTreeWidgetItem* Group(QTreeWidget* list, const QString& title) {
  auto* group = new QTreeWidgetItem(list, {title});
  QFont font = group->font(0);
  font.setBold(true);
  group->setFont(0, font);
  group->setFirstColumnSpanned(true);
  group->setExpanded(true);
  return group;
}

void AddHeaders(QTreeWidgetItem* group, const std::vector<TElementHeader>& headers) {
  std::vector<TElementHeader> sorted = headers;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return QString::fromStdString(a.Key).compare(QString::fromStdString(b.Key),
                                                 Qt::CaseInsensitive) < 0;
  });
  for (const TElementHeader& header : sorted) {
    new QTreeWidgetItem(group,
                        {QString::fromStdString(header.Key), QString::fromStdString(header.Value)});
  }
}

int ItemCount(const QTreeWidget* list) {
  int items = 0;
  for (int i = 0; i < list->topLevelItemCount(); ++i) items += list->topLevelItem(i)->childCount();
  return items;
}

}  // namespace

TLogDetails::TLogDetails(bool dark, QWidget* parent) : QScrollArea(parent) {
  const TThemePalette palette = GetThemePalette(dark);
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  QPalette group = content->palette();
  group.setColor(QPalette::Window, palette.PanelColor);
  group.setColor(QPalette::WindowText, palette.TextColor);
  content->setPalette(group);
  content->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);

  genPanel =
      new TLogSection(LocalizedQString("TfrmLogger.genPanel.Caption", "General"), palette, content);
  genPanel->setObjectName("genPanel");
  new QVBoxLayout(genPanel->Body());
  genPanel->Body()->layout()->setContentsMargins(0, 0, 0, 0);
  genPanel->Body()->layout()->setSpacing(0);

  genFilter = new TLogSection(LocalizedQString("TfrmLogger.genFilter.Caption", "Filter Inspector"),
                              palette, content);
  genFilter->setObjectName("genFilter");
  acf = GroupedList(1, palette, genFilter->Body());
  acf->setObjectName("acf");
  (new QVBoxLayout(genFilter->Body()))->addWidget(acf);

  resPanel =
      new TLogSection(LocalizedQString("TfrmLogger.resPanel.Caption", "Headers"), palette, content);
  resPanel->setObjectName("resPanel");
  acres = GroupedList(2, palette, resPanel->Body());
  acres->setObjectName("acres");
  acres->setColumnWidth(0, 150);
  (new QVBoxLayout(resPanel->Body()))->addWidget(acres);

  layout->addWidget(genPanel);
  layout->addWidget(genFilter);
  layout->addWidget(resPanel);
  layout->addStretch();
  setWidget(content);
}

std::vector<TframeLogInfo*> TLogDetails::InfoRows() const {
  const auto rows = genPanel->Body()->findChildren<TframeLogInfo*>(Qt::FindDirectChildrenOnly);
  return {rows.begin(), rows.end()};
}

void TLogDetails::ShowReport(const TReportDetails& report, const TVEQFilterManager& filters) {
  DisableRedraw(this);
  FillGeneral(report, filters);
  FillInspector(report);
  FillHeaders(report);
  verticalScrollBar()->setValue(0);
  EnableRedraw(this);
}

void TLogDetails::FillGeneral(const TReportDetails& report, const TVEQFilterManager& filters) {
  // Gone at once, so the rows read afterwards are the new ones.
  for (TframeLogInfo* row : InfoRows()) delete row;
  auto* layout = genPanel->Body()->layout();
  const auto add = [&](const char* key, const char* title, const std::string& text) {
    auto* row = new TframeLogInfo(LocalizedText(key, title), text, genPanel->Body());
    layout->addWidget(row);
    return row;
  };
  if (!report.OriginalRule.empty()) {
    add("TfrmLogger.IDS_24", "Filter rule:", report.OriginalRule);
    if (report.filterId > 0) {
      if (const IFilterPtr filter = filters.GetFilter(report.filterId)) {
        add("TfrmLogger.IDS_25", "Filter:", filter->GetName());
      }
    }
  }
  if (report.IsWhitelisted) {
    add("TfrmLogger.IDS_26", "Action:", LocalizedText("TfrmLogger.IDS_27", "Whitelisted"));
  } else if (report.IsAllowed) {
    add("TfrmLogger.IDS_26", "Action:", LocalizedText("TfrmLogger.IDS_29", "Allowed"));
  } else if (report.IsBlocked) {
    add("TfrmLogger.IDS_26", "Action:", LocalizedText("TfrmLogger.IDS_31", "Blocked"));
  }
  if (!report.ResponseText.empty()) add("TfrmLogger.IDS_32", "Result:", report.ResponseText);
  add("TfrmLogger.IDS_33", "URL:", report.URL)->MakeLink();
  genPanel->SetBodyHeight(static_cast<int>(InfoRows().size()) * TframeLogInfo::kRowHeight);
}

void TLogDetails::FillInspector(const TReportDetails& report) {
  acf->clear();
  const auto rules = report.ConsideredRulesArray();
  genFilter->setVisible(!rules.empty());
  if (rules.empty()) return;
  QTreeWidgetItem* group = Group(acf, LocalizedQString("TfrmLogger.IDS_34", "Rules"));
  for (const std::string& rule : rules) new QTreeWidgetItem(group, {QString::fromStdString(rule)});
  const int groups = 1;
  genFilter->SetBodyHeight(std::max(
      kMinInspectorHeight, 15 + kItemHeight * (static_cast<int>(rules.size()) + groups + 1)));
}

void TLogDetails::FillHeaders(const TReportDetails& report) {
  acres->clear();
  if (!report.ResponseHeaders.empty()) {
    AddHeaders(Group(acres, LocalizedQString("TfrmLogger.IDS_35", "Response Headers")),
               report.ResponseHeadersArray());
  }
  AddHeaders(Group(acres, LocalizedQString("TfrmLogger.IDS_36", "Request Headers")),
             report.RequestHeadersArray());
  resPanel->SetBodyHeight(kItemHeight * (ItemCount(acres) + 3) + 15);
}

}  // namespace veq
