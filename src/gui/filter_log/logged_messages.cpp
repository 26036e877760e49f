/*
 * Stores reports and feeds the bound list model from either the full store or the subset matching
 * the search term. Add only stores; rows appear when PopulateList runs, which takes the list's row
 * count as its mark of what is already shown. ViewSize and ViewAt choose the source, so the
 * readers of the view agree on what an index means.
 */
#include "gui/filter_log/logged_messages.h"

#include <mutex>

#include "gui/filter_log/log_list_model.h"

namespace veq {

TLoggedMessages::TLoggedMessages(TLogListModel& list) : FacList(list) {}

void TLoggedMessages::Add(TReportDetails item) {
  std::unique_lock lock(FLock);
  FLogs.push_back(std::move(item));
  if (!FSearchTerm.empty() && FLogs.back().URL.find(FSearchTerm) != std::string::npos) {
    // Positions stay valid because entries are only appended, and ClearData empties both vectors
    // together.
    FLogsFiltered.push_back(FLogs.size() - 1);
  }
}

bool TLoggedMessages::Get(int itemIndex, TReportDetails& value) const {
  std::shared_lock lock(FLock);
  if (itemIndex < 0 || static_cast<std::size_t>(itemIndex) >= ViewSize()) return false;
  value = ViewAt(static_cast<std::size_t>(itemIndex));
  return true;
}

void TLoggedMessages::ClearData() {
  std::unique_lock lock(FLock);
  FLogs.clear();
  FLogsFiltered.clear();
  FacList.Clear();
}

void TLoggedMessages::PopulateList() {
  std::shared_lock lock(FLock);
  const std::size_t shown = static_cast<std::size_t>(FacList.rowCount());
  const std::size_t size = ViewSize();
  if (shown >= size) return;
  std::vector<TLogRow> rows;
  rows.reserve(size - shown);
  // With 5 rows shown and 8 entries in the view, this adds entries 5 to 7.
  for (std::size_t i = shown; i < size; ++i) rows.push_back(MakeLogRow(ViewAt(i)));
  FacList.Append(std::move(rows));
}

std::string TLoggedMessages::SearchTerm() const {
  std::shared_lock lock(FLock);
  return FSearchTerm;
}

void TLoggedMessages::SetSearchTerm(const std::string& value) {
  {
    // The block releases the exclusive lock before PopulateList takes its own, as shared_mutex is
    // not recursive. The list is cleared because old rows would count as shown and hold back
    // matches of the new term.
    std::unique_lock lock(FLock);
    if (value == FSearchTerm) return;
    FacList.Clear();
    FSearchTerm = value;
    FLogsFiltered.clear();
    if (!FSearchTerm.empty()) {
      for (std::size_t i = 0; i < FLogs.size(); ++i) {
        if (FLogs[i].URL.find(FSearchTerm) != std::string::npos) FLogsFiltered.push_back(i);
      }
    }
  }
  PopulateList();
}

std::size_t TLoggedMessages::Count() const {
  std::shared_lock lock(FLock);
  return FLogs.size();
}

std::size_t TLoggedMessages::FilteredCount() const {
  std::shared_lock lock(FLock);
  return ViewSize();
}

std::size_t TLoggedMessages::ViewSize() const {
  return FSearchTerm.empty() ? FLogs.size() : FLogsFiltered.size();
}

// With matches at positions 2 and 7, view index 1 gives FLogs[7]. The reference must not be used
// once FLock is released.
const TReportDetails& TLoggedMessages::ViewAt(std::size_t index) const {
  return FSearchTerm.empty() ? FLogs[index] : FLogs[FLogsFiltered[index]];
}

}  // namespace veq
