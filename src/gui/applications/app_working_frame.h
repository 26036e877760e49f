#pragma once
// One row of the main window's list of protected applications: icon, title and, while the
// program runs, whether it is protected. Working rows stay at the top of the list.

#include <string>

#include "gui/veq_frame.h"

class QLabel;

namespace veq {

class TEllipsisLabel;
class TVeqImage;
struct TAppInfoItem;

class TframeAppWorking : public TVeqFrame {
 public:
  static constexpr int kHeight = 40;

  // `owner` holds the rows in a vertical box layout (made when it has none); the row goes to
  // the top when working, else to the end.
  TframeAppWorking(QWidget* owner, bool isWorking, const TAppInfoItem& app, bool dark);

  bool Working() const { return FisWorking; }
  void SetWorking(bool value);
  bool IsProtected() const { return FIsProtected; }
  void SetIsProtected(bool value);
  const std::string& filepath() const { return Ffilepath; }

  TEllipsisLabel* sLabel1() const { return FTitle; }
  QLabel* sLabel2() const { return FState; }

 private:
  void Place();

  bool FisWorking = false;
  std::string Ffilepath;
  bool FIsProtected = false;
  bool FDark;
  TVeqImage* FIcon;
  TEllipsisLabel* FTitle;
  QLabel* FState;
};

}  // namespace veq
