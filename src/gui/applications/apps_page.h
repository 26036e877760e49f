#pragma once
// The settings page "Applications_General": a row per application of the applications manager
// with its switch and delete button, and "Add Software ..." that shows the picker.

#include <vector>

#include "gui/veq_frame.h"

namespace veq {

class TPickApp;
class TScrollBox;
class TVeqButton;
class TVEQAppsManager;
class TframeFilteredApp;
struct TAppInfoItem;

class TframeApps : public TVeqFrame {
 public:
  TframeApps(QWidget* parent, TVEQAppsManager& manager, TPickApp& picker, bool dark);

  // All rows again from the manager, at the same scroll position.
  void RefreshApps();
  // A row at the bottom for an existing program that has no row yet.
  void AppendFilteredAppsFrame(const TAppInfoItem& app);

  const std::vector<TframeFilteredApp*>& Rows() const { return FRows; }
  TScrollBox* sScrollBox3() const { return FScrollBox; }
  TVeqButton* sButton1() const { return FAddButton; }

 private:
  TVEQAppsManager& FManager;
  bool FDark;
  TScrollBox* FScrollBox;
  QWidget* FContent;
  TVeqButton* FAddButton;
  std::vector<TframeFilteredApp*> FRows;
};

}  // namespace veq
