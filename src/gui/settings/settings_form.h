#pragma once
// The settings window: a navigation column of six entries (three with a sub-menu) beside the
// page area. A page is no designed form: each opening empties the page area and a page builder
// stacks rows on it (titles, switches, links and whole frames) from the settings as they are
// now. Switch rows write their setting at once; the window itself sends only "SetFilterState"
// (anti-circumvention) and "ReinstallCertificate". Made once at start, hidden when closed.

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/settings/row_frames.h"

class QPushButton;
class QVBoxLayout;

namespace veq {

class T_;
class TPickApp;
class TScrollBox;
class TSettingsMenu;
class TVEQAppsManager;
class TVeqGlyphImageList;
class TVeqToggle;
class TframeApps;

class TfrmSettings : public QWidget {
 public:
  explicit TfrmSettings(T_& module, QWidget* parent = nullptr);
  ~TfrmSettings() override;

  // The window the program made; nullptr while there is none.
  static TfrmSettings* Instance();

  // Opens the window on the page of a window message (1325 to 1330), building it twice: once
  // before and once after the window is shown.
  void ShowPanel(int f, bool withAnimation, bool firstShowForm);
  // The page messages 1325 to 1330: selects the entry and builds its page.
  void WMShowPage(int message);
  // The language change (1425): the catalog of App/Language, every window's captions, and the
  // General page again. Run once the event that asked for it has returned.
  void WMLanguageChange();

  void ApplyLanguage();
  // White for the selected entry, the theme's text colour for the others.
  void ApplyNavCaptionColors(bool useDark);
  // The navigation glyphs, captions and the page's switches in the theme.
  void ApplyTheme(bool dark);

  void BeginUpdate();
  void EndUpdate();
  // Empties the page area; rows leave it at once and are freed once control returns to the
  // event loop, so a row whose own handler rebuilds the page outlives that handler.
  void ClearSettings();
  void AddTitle(const std::string& title, const std::string& descr);
  TVeqToggle* AddSlider(bool isOn, bool isEnabled, const std::string& title,
                        const std::string& descr, TSliderChange onChange);
  void AddLink(const std::string& title, std::function<void()> onClick);
  void AddFrame(QWidget* x);

  // The page builders.
  void Main_General();
  void Main_OrvaneManager();
  void Main_Updates();
  void Main_Network();
  void Main_Filtering();
  void Main_Others();
  void Filters_General();
  void Filters_AdBlock();
  void Filters_Privacy();
  void Filters_Security();
  void Filters_Annoyances();
  void Applications_General();
  void GhostMode_General();
  void Exceptions_Domains();
  void Exceptions_Rules();
  void About_General();

  // "Reinstall Certificate": sends the command and offers the browser restart; while the
  // service is not connected it says so and sends nothing.
  void ReinstallCertificate();

  // The rows of the page, top to bottom.
  std::vector<QWidget*> Rows() const;
  int ActiveNav() const { return FActiveNav; }
  QPushButton* NavButton(int index) const { return FNavButtons.at(index); }
  int NavImageIndex(int index) const { return FNavImageIndex.at(index); }
  TSettingsMenu* NavSubFrame(int index) const { return FNavSubFrames.at(index); }
  QWidget* navSubHost() const { return FNavSubHost; }
  TScrollBox* Holder() const { return FHolder; }
  TVeqGlyphImageList* navImages() const { return FNavImages; }
  // The applications page while it is shown, else nullptr.
  TframeApps* AppsFrame() const;

  // Restarts the user's browsers (TBrowserUtils::restartBrowsers by default).
  std::function<void()> RestartBrowsers;
  // The applications manager of the main window by default.
  std::function<TVEQAppsManager*()> AppsManager;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  static bool HasSubMenu(int index);
  void BuildNavButtons();
  void ApplyNavCaptions();
  void SelectNav(int index);
  void NavButtonClick(int index);
  void EnsureSubMenu(int index);
  void BuildPage(int index);
  void SyncFilterMenuToggles();
  void PlaceRow(QWidget* row);
  // A filter-list page of the groups, dimmed while its layer is off.
  void FiltersPage(const char* titleId, const char* title, const char* descrId, const char* descr,
                   std::vector<int> groups, bool layerOn);
  void HttpsSwitchChange(bool value, TVeqToggle& toggle);
  void AntiCircumventionChange(bool value);
  bool Dark() const;

  T_& FModule;
  TVeqGlyphImageList* FNavImages;
  QWidget* FNavPanel;
  TScrollBox* FNavScroll;
  QWidget* FNavContent;
  QVBoxLayout* FNavLayout;
  QWidget* FNavSubHost;
  TScrollBox* FHolder;
  QWidget* FPage;
  QVBoxLayout* FRows;
  std::array<QPushButton*, 6> FNavButtons{};
  std::array<int, 6> FNavImageIndex{};
  std::array<TSettingsMenu*, 6> FNavSubFrames{};
  int FActiveNav = -1;
  std::unique_ptr<TPickApp> FPicker;
};

}  // namespace veq
