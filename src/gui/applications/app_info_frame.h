#pragma once
// One program of the picker: its icon, name and description, and "Add".

#include <string>

#include "gui/veq_frame.h"

namespace veq {

class TEllipsisLabel;
class TPickApp;
class TVeqButton;
class TVeqImage;

class TAppInfo : public TVeqFrame {
 public:
  static constexpr int kHeight = 68;

  TAppInfo(QWidget* parent, TPickApp& picker, const std::string& exePath, const std::string& name,
           const std::string& company, const std::string& icon);

  const std::string& ExePath() const { return FExePath; }
  TEllipsisLabel* sLabel1() const { return FName; }
  TEllipsisLabel* sLabel2() const { return FCompany; }
  TVeqButton* sButton1() const { return FAddButton; }
  // "Added", disabled.
  void ShowAdded(const std::string& key);

 private:
  TPickApp& FPicker;
  std::string FExePath;
  TVeqImage* FIcon;
  TEllipsisLabel* FName;
  TEllipsisLabel* FCompany;
  TVeqButton* FAddButton;
};

}  // namespace veq
