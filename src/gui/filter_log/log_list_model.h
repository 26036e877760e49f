#pragma once
// The filter log's list: one row per report with its URL, result, type and deciding rule, and
// the image of its decision. Rows are only ever appended; Clear empties the list.

#include <QAbstractTableModel>
#include <QString>
#include <vector>

namespace veq {

struct TReportDetails;
class TImageList;

// What a row shows of one report.
struct TLogRow {
  QString URL;
  QString Result;
  QString Type;
  QString Filter;
  int ImageIndex = -1;  // into the small images; -1 for none
};

// The images of the list, by index.
inline constexpr int kLogImageBlocked = 0;
inline constexpr int kLogImageAllowed = 1;
inline constexpr int kLogImageWhitelisted = 2;

TLogRow MakeLogRow(const TReportDetails& report);

class TLogListModel : public QAbstractTableModel {
 public:
  enum TColumn { colURL, colResult, colType, colFilter, colCount };

  // `images` (may be null) gives the decision images of the first column.
  explicit TLogListModel(const TImageList* images, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void Append(std::vector<TLogRow> rows);
  void Clear();
  const TLogRow& Row(int row) const { return FRows.at(static_cast<std::size_t>(row)); }

 private:
  const TImageList* FImages;
  std::vector<TLogRow> FRows;
};

}  // namespace veq
