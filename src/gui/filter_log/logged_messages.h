#pragma once
// TLoggedMessages, the filter log's store: every report received, in arrival order, without a
// cap, and the view of the entries whose URL holds the search term (case-sensitive). The list
// follows the view by appending rows on PopulateList; only a new search term or ClearData
// empties it. Used on the main thread; the lock still guards every access.

#include <cstddef>
#include <shared_mutex>
#include <string>
#include <vector>

#include "foundation/records/report_details.h"

namespace veq {

class TLogListModel;

class TLoggedMessages {
 public:
  // An empty store bound to the list.
  explicit TLoggedMessages(TLogListModel& list);

  void Add(TReportDetails item);
  // The entry at `itemIndex` of the view; false when there is none.
  bool Get(int itemIndex, TReportDetails& value) const;
  // Both lists and the list's rows emptied.
  void ClearData();
  // Appends a row for every entry of the view the list does not show yet.
  void PopulateList();

  std::string SearchTerm() const;
  // A changed term empties the list, filters the entries again and lists the matching ones.
  void SetSearchTerm(const std::string& value);

  // Entries stored and in the view.
  std::size_t Count() const;
  std::size_t FilteredCount() const;

 private:
  // Called with FLock held.
  std::size_t ViewSize() const;
  const TReportDetails& ViewAt(std::size_t index) const;

  TLogListModel& FacList;
  mutable std::shared_mutex FLock;
  std::vector<TReportDetails> FLogs;
  // Positions in FLogs of the entries that match a non-empty term; unused while it is empty,
  // when the view is FLogs itself.
  std::vector<std::size_t> FLogsFiltered;
  std::string FSearchTerm;
};

}  // namespace veq
