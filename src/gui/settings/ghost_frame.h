#pragma once
// The Ghost Mode page: the master switch Ghost/Enabled above the web tracking options of the
// Ghost category. Every control writes its setting the moment it changes; with the master off
// the options are shown, greyed, with their stored values.

#include "gui/veq_frame.h"

class QVBoxLayout;

namespace veq {

class TScrollBox;
class TSettingsComponent;
class TVeqToggle;
class TframeSlider;

class TframeGhost : public TVeqFrame {
 public:
  // Builds the page from the settings as they are now.
  TframeGhost(QWidget* owner, TSettingsComponent& settings);

  // The master switch's handler: writes Ghost/Enabled alone, then enables every option switch
  // while `owner` is on, and each edit while its own switch is on too.
  void SetEnabledSlider(bool isEnabled, TVeqToggle& owner);

  QWidget* panelMainSwitch;
  TScrollBox* scrollBox;
  TframeSlider* mainSlider;

 private:
  void Ninja_Settings();
  void AddRow(QWidget* row);

  TSettingsComponent& FSettings;
  QWidget* FContent;
  QVBoxLayout* FRows;
};

}  // namespace veq
