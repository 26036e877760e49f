/*
 * Turns reports into ready-made text rows and serves them to Qt's views as a flat table.
 * MakeLogRow does the formatting once per report, so data only picks a stored field by column.
 * Append and Clear are what change the rows, and both wrap the change in Qt's begin and end calls
 * so that attached views and selections stay in step.
 */
#include "gui/filter_log/log_list_model.h"

#include <QPixmap>

#include "foundation/records/report_details.h"
#include "gui/controls/image_list.h"
#include "gui/localization/localization.h"
#include "gui/text_format.h"

namespace veq {

TLogRow MakeLogRow(const TReportDetails& report) {
  TLogRow row;
  row.URL = QString::fromStdString(report.URL);
  row.Result = QString::number(report.ResponseCode);
  row.Type = QString::fromStdString(report.RequestType);
  const auto considered = report.ConsideredRulesArray();
  // The count stands in when no single rule is named: an empty OriginalRule with 2 considered
  // rules gives "2 rule(s) applied" in the default text. With both empty the cell stays blank.
  if (report.OriginalRule.empty() && !considered.empty()) {
    row.Filter = QString::fromStdString(
        FormatText(LocalizedText("TfrmLogger.RulesApplied", "%d rule(s) applied"),
                   {std::to_string(considered.size())}));
  } else {
    row.Filter = QString::fromStdString(report.OriginalRule);
  }
  // A later test overrides an earlier one.
  if (report.IsBlocked) row.ImageIndex = kLogImageBlocked;
  // A report both blocked and allowed ends with image 1; with none of the three flags set the
  // index stays -1.
  if (report.IsAllowed) row.ImageIndex = kLogImageAllowed;
  if (report.IsWhitelisted) row.ImageIndex = kLogImageWhitelisted;
  return row;
}

TLogListModel::TLogListModel(const TImageList* images, QObject* parent)
    : QAbstractTableModel(parent), FImages(images) {}

int TLogListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TLogListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : colCount;
}

QVariant TLogListModel::data(const QModelIndex& index, int role) const {
  // Row uses at(), which throws past the end, so an out-of-range row is answered with an empty
  // value here.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TLogRow& row = Row(index.row());
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    switch (index.column()) {
      case colURL:
        return row.URL;
      case colResult:
        return row.Result;
      case colType:
        return row.Type;
      case colFilter:
        return row.Filter;
      default:
        return {};
    }
  }
  if (role == Qt::DecorationRole && index.column() == colURL && FImages != nullptr &&
      row.ImageIndex >= 0 && row.ImageIndex < FImages->Count()) {
    return QPixmap::fromImage(FImages->Image(row.ImageIndex));
  }
  return {};
}

QVariant TLogListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kTitles[colCount] = {"URL", "Result", "Type", "Filter"};
  if (section < 0 || section >= colCount) return {};
  return QString(kTitles[section]);
}

void TLogListModel::Append(std::vector<TLogRow> rows) {
  if (rows.empty()) return;
  const int first = rowCount();
  // Qt takes an inclusive last row: 2 rows added to 3 are announced as 3 to 4. An empty batch
  // would put the last row before the first, hence the early return.
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  FRows.insert(FRows.end(), std::make_move_iterator(rows.begin()),
               std::make_move_iterator(rows.end()));
  endInsertRows();
}

void TLogListModel::Clear() {
  if (FRows.empty()) return;
  beginRemoveRows({}, 0, rowCount() - 1);
  FRows.clear();
  endRemoveRows();
}

}  // namespace veq
