#pragma once
// The filter log's details pane for the selected report: the General panel (deciding rule, its
// list, action, result and URL), the Filter Inspector with the rules considered, and the request
// and response headers. Rebuilt whole for each selection, with painting off meanwhile.

#include <QScrollArea>
#include <vector>

class QTreeWidget;

namespace veq {

struct TReportDetails;
class TframeLogInfo;
class TLogSection;
class TVEQFilterManager;

class TLogDetails : public QScrollArea {
 public:
  TLogDetails(bool dark, QWidget* parent = nullptr);

  // Fills the panels from `report`; `filters` names the deciding rule's list.
  void ShowReport(const TReportDetails& report, const TVEQFilterManager& filters);

  // The rows of the General panel, top to bottom.
  std::vector<TframeLogInfo*> InfoRows() const;

  TLogSection* genPanel;
  TLogSection* genFilter;
  TLogSection* resPanel;
  QTreeWidget* acf;
  QTreeWidget* acres;

 private:
  void FillGeneral(const TReportDetails& report, const TVEQFilterManager& filters);
  void FillInspector(const TReportDetails& report);
  void FillHeaders(const TReportDetails& report);
};

}  // namespace veq
