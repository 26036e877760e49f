#pragma once
// A filter page of the settings window (Ad Blocking, Privacy, Security, Annoyances): one row per
// visible list of the page's registry groups, read through the desktop program's filter manager,
// and "Add Custom Filter". Every change goes to the service; the page keeps no state of its own
// and is rebuilt from the registry by RefreshFilters. Every live page is on a list, so that the
// main window can refresh them all once the service has added a custom list.

#include <cstdint>
#include <string>
#include <vector>

#include "gui/veq_frame.h"

class QVBoxLayout;

namespace veq {

class IFilter;
class T_;
class TfilterFrameRow;
class TScrollBox;
class TVeqButton;
class TVeqGlyphImageList;
struct TFilterDetails;

class TframeFilters : public TVeqFrame {
 public:
  // `groups`: the registry group ids shown; `groupEnabled`: the page's protection layer is on
  // (rows are dimmed otherwise). Builds the rows at once.
  TframeFilters(T_& module, std::vector<std::int32_t> groups, bool groupEnabled,
                QWidget* parent = nullptr);
  ~TframeFilters() override;

  // Reloads the registry files and rebuilds every row.
  void RefreshFilters();
  // RefreshFilters on every live page.
  static void RefreshAll();

  // One row; the maker's lists go above every row added before, the others below all rows.
  void AppendFilterFrame(const IFilter& filter);
  // Drops the list from the desktop program's filter manager and its rows from the page at
  // once; the row objects go once control returns to the event loop.
  void RemoveFilterFrame(std::int32_t category);
  // "Add Custom Filter": the add-filter dialog, then AddCustomFilter with its list.
  void sButton6Click();
  // Sends "AddFilter" for the list (filter id 0, the page's first group, switched on) unless
  // its address is known already (any letter case) or the service is not connected, which are
  // told to the user.
  void AddCustomFilter(const TFilterDetails& filter);

  // The rows as shown, top to bottom.
  std::vector<TfilterFrameRow*> Rows() const;

 private:
  T_& FModule;
  std::vector<std::int32_t> FGroups;
  bool FGroupEnabled;
  TVeqGlyphImageList* FImages;
  TScrollBox* sScrollBox2;
  QVBoxLayout* FRowLayout;
  TVeqButton* sButton6;
};

}  // namespace veq
