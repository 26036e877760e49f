#pragma once
// The four step frames of the welcome wizard: the skin choice, HTTPS filtering, the in-page
// manager and "All Done!". Each changes its setting at once through the data module's settings,
// which send it to the service.

#include <string>

#include "gui/veq_frame.h"

class QLabel;
class QToolButton;

namespace veq {

class T_;
class TVeqHtmlLabel;
class TVeqImage;
class TVeqToggle;

// Step 0: "Default" or "Dark", exactly one down; App/DarkTheme follows the click.
class TframeWelcome : public TVeqFrame {
 public:
  TframeWelcome(T_& module, QWidget* parent);
  QToolButton* sSpeedButton1;
  QToolButton* sSpeedButton2;
};

// Step 1: the HTTPS switch, on at first. Switching it off asks first; No puts it back on.
class TfrmHttps : public TVeqFrame {
 public:
  TfrmHttps(T_& module, QWidget* parent);
  TVeqHtmlLabel* shtmLabel;
  QLabel* sLabel1;
  TVeqToggle* sSlider1;

 private:
  void SliderClick();
  T_& FModule;
};

// Step 2: the in-page manager's switch, at App/OrvaneManager.
class TfrmOrvaneManager : public TVeqFrame {
 public:
  TfrmOrvaneManager(T_& module, QWidget* parent);
  QLabel* sLabel1;
  TVeqToggle* sSlider1;
};

// Step 3.
class TfrmAllDone : public TVeqFrame {
 public:
  explicit TfrmAllDone(QWidget* parent);
};

}  // namespace veq
