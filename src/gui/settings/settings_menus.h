#pragma once
// The sub-menus under the settings window's navigation entries: General ("Program", "Orvane
// Manager", ...), Filters with a switch per protection layer, and Rules & Exceptions. The
// selected entry is underlined; a click selects it and has the window build its page.

#include <functional>
#include <vector>

#include "gui/veq_frame.h"

namespace veq {

class TSettingsComponent;
class TVeqToggle;
class TVeqWebLabel;

class TSettingsMenu : public TVeqFrame {
 public:
  // Underlines the first entry without building a page.
  void ResetActive();
  void SetActiveItem(TVeqWebLabel* label);
  const std::vector<TVeqWebLabel*>& Entries() const { return FEntries; }

 protected:
  TSettingsMenu(const std::string& screenPrefix, QWidget* owner);
  // An entry at the bottom; a click selects it and calls `buildPage`.
  TVeqWebLabel* AddEntry(const char* name, const char* caption, std::function<void()> buildPage);
  // Captions, height and the first entry selected; once every entry is added.
  void Finish();

 private:
  std::vector<TVeqWebLabel*> FEntries;
};

// The page builders the entries call, on the settings window.
struct TSettingsPages {
  std::function<void()> Main_General, Main_OrvaneManager, Main_Updates, Main_Filtering,
      Main_Network, Main_Others, Filters_General, Filters_AdBlock, Filters_Privacy,
      Filters_Security, Filters_Annoyances, Exceptions_Domains, Exceptions_Rules;
};

class TsettingGeneral : public TSettingsMenu {
 public:
  TsettingGeneral(QWidget* owner, const TSettingsPages& pages);
};

class TframeMenuFilters : public TSettingsMenu {
 public:
  TframeMenuFilters(QWidget* owner, const TSettingsPages& pages, TSettingsComponent& settings);

  // The four switches to the RealTime settings as they are now, without their clicks.
  void SyncToggles();

  TVeqToggle* FToggleAdBlock;
  TVeqToggle* FToggleSecurity;
  TVeqToggle* FTogglePrivacy;
  TVeqToggle* FToggleAnnoyances;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A layer's switch writes its RealTime setting, selects its entry and builds its page.
  TVeqToggle* AddLayerToggle(TVeqWebLabel* label, bool checked, std::function<void(bool on)> write,
                             std::function<void()> buildPage);
  void PlaceToggles();

  TSettingsComponent& FSettings;
  std::vector<std::pair<TVeqToggle*, TVeqWebLabel*>> FToggles;
};

class TframeMenuExceptions : public TSettingsMenu {
 public:
  TframeMenuExceptions(QWidget* owner, const TSettingsPages& pages);
};

}  // namespace veq
