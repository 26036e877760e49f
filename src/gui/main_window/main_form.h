#pragma once
// TForm3, the desktop program's main window: a frameless window with its own title bar that
// lives in the tray while hidden. It shows the protection status with the five protection
// switches, the blocked counters, the running protected applications and the HTTPS hint; it
// holds the tray icon and both menus, hides on close, quits with or without the service, runs
// the first-run step and shows the maker's promotions. The data module reaches it through
// IMainView. Everything runs on the main thread.

#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "gui/main_view.h"

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;

namespace veq {

class IRegUtils;
class T_;
class TframeAppWorking;
class TfrmPromoPopup;
class TPromoBanner;
class TPromoClient;
class TScrollBox;
class TSessionEndSignals;
class TVEQAppsManager;
class TVEQInternetComponent;
class TVeqButton;
class TVeqGlyphImageList;
class TVeqHtmlLabel;
class TVeqImage;
class TVeqToggle;
struct TPromoData;

// Set once the session ends (log-off, shut-down, SIGTERM or SIGHUP): closing then quits.
extern bool SessionEnding;
// Set while a promotion popup is open.
extern bool PromoPopupOpen;

// The labels' "Tag" property picks their theme colour: 0 text, 1 success, others kept.
inline constexpr char kTagProperty[] = "Tag";

// What tests shorten or replace.
struct TMainWindowOptions {
  std::chrono::milliseconds PromoFirstTick{510000};
  std::chrono::milliseconds PromoInterval{86400000};
  std::chrono::milliseconds BlockingStartedDelay{300000};
  // The download component of the promotions and the update check; null: the window's own.
  TVEQInternetComponent* Internet = nullptr;
  // The process's idle priority, which tests leave off.
  bool EcoMode = true;
  // Usage events; empty: TXPerience with the module's settings and the blocked counter.
  std::function<void(const std::string& category, const std::string& action)> Track;
};

class TForm3 : public QWidget, public IMainView {
 public:
  // Builds the window hidden and becomes the module's main view; nothing is loaded until
  // WMInitMainWindow.
  explicit TForm3(T_& module, TMainWindowOptions options = {});
  ~TForm3() override;

  // The main window, or nullptr while there is none.
  static TForm3* Instance();

  // IMainView.
  void OnStateChange() override;
  void setTheme(bool dark) override;
  void OnCountersChanged() override;
  void ShowMainForm() override;
  void ShowBalloon(const std::string& title, const std::string& text) override;
  void RefreshFilters() override;
  void OnEngineError(const std::string& message) override;
  bool IsMainFormVisible() const override;
  void ManageAppsContainer() override;

  // A start with "/minimized": the window waits behind the tray icon where one shows, else it
  // shows minimized, so that a desktop without a tray still lists it.
  void ShowMinimizedForm();
  // Window message 1803: counters, theme, filter registry, applications, hints, state, then the
  // pipe client and the greeting. Each step fails alone.
  void WMInitMainWindow();
  // Window message 1802, for the first argument of the command line; only "/first" acts.
  void WMShowMyOtherForm(const std::string& firstArgument);
  // The four RealTime switches at once.
  void SetLayersState(bool on);
  void ApplyLanguage();
  // Asks whether the service keeps running, then quits; Cancel keeps everything.
  void QuitIntent();
  // What the tray menu enables before it pops up.
  void UpdateTrayMenu();

  TVEQAppsManager* AppsManager() const { return FAppsManager.get(); }
  TPromoClient& PromoClient() const { return *FPromoClient; }
  QTimer& PromoTimer() { return FPromoTimer; }
  TfrmPromoPopup* PromoPopup() const { return FPromoPopup.get(); }
  void PromoTimerTick();
  // The offer of the client, or none, on the banner; the window grows or shrinks by its height.
  void UpdatePromoBanner();

  // The title bar.
  QWidget* titleBarPanel = nullptr;
  TVeqImage* imgTitleLogo = nullptr;
  QLabel* lblTitleApp = nullptr;
  QPushButton* btnTitleSettings = nullptr;
  QPushButton* btnTitleSupport = nullptr;
  QPushButton* btnTitleClose = nullptr;
  // The status block.
  QWidget* statusPanel = nullptr;
  QLabel* statusTitle = nullptr;
  TVeqHtmlLabel* statusSubtitle = nullptr;
  TVeqButton* mainButton = nullptr;
  TVeqImage* statusImage = nullptr;       // large, in the status colour
  TVeqImage* statusSmallImage = nullptr;  // the check or the exclamation
  TVeqButton* fixHTTPSButton = nullptr;
  TVeqImage* fixHTTPSImage = nullptr;
  // The root certificates' change after a switch of HTTPS filtering: a busy bar while it runs,
  // and what it says, the stores that failed among it.
  QProgressBar* httpsProgressBar = nullptr;
  QLabel* httpsProgressLabel = nullptr;
  // The protection switches.
  TVeqToggle* sliderAdBlocking = nullptr;
  TVeqToggle* sliderPrivacy = nullptr;
  TVeqToggle* sliderSecurity = nullptr;
  TVeqToggle* sliderAnnoyances = nullptr;
  TVeqToggle* sliderGhost = nullptr;
  // The counters; their panels carry the hints.
  QLabel* labelAdsBlocked = nullptr;
  QLabel* labelTrackersBlocked = nullptr;
  QLabel* labelThreatsBlocked = nullptr;
  QLabel* labelBlockedContent = nullptr;
  QLabel* labelSavedTime = nullptr;
  // The running protected applications.
  TScrollBox* appsList = nullptr;
  QWidget* appsContent = nullptr;
  QLabel* appsPlaceholder = nullptr;
  QPushButton* appsSettingsButton = nullptr;
  QLabel* footerLabel = nullptr;
  // The tray and the menus.
  QSystemTrayIcon* trayIcon = nullptr;
  QMenu* taskbarPopup = nullptr;
  QMenu* mainMenu = nullptr;
  TPromoBanner* promoBanner = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildContent();
  void BuildTitleBar();
  void LayoutTitleBar();
  void BuildMenus();
  void BuildPromotions();
  QWidget* HintPanel(QWidget* panel) const;
  void SetHints();
  void ApplyTitleBarTexts();
  void ApplyCounterTexts();
  void ApplyTagColors(QWidget* root, bool dark);
  void Track(const std::string& category, const std::string& action) const;
  bool Dark() const;
  void EndProgram();
  void SessionEnd();
  void PromoUpdated(const TPromoData* promo);
  void ShowPromoPopup();
  // Waits for a running fetch, serving its steps on the main thread.
  void StopPromoFetch();
  void PromoBannerClosed(const std::string& promoId);

  T_& FModule;
  TMainWindowOptions FOptions;
  std::shared_ptr<IRegUtils> FRegUtils;
  std::unique_ptr<TVEQAppsManager> FAppsManager;
  TVeqGlyphImageList* FStatusGlyphs = nullptr;
  TVeqGlyphImageList* FSmallStatusGlyphs = nullptr;
  TVeqGlyphImageList* FMenuGlyphs = nullptr;
  std::unique_ptr<TVEQInternetComponent> FOwnInternet;
  TVEQInternetComponent* FPromoInternet = nullptr;
  std::unique_ptr<TPromoClient> FPromoClient;
  QTimer FPromoTimer;
  std::unique_ptr<TfrmPromoPopup> FPromoPopup;
  std::thread FPromoFetch;
  std::atomic<bool> FPromoFetchDone = false;
  bool FClosingDown = false;  // set first by the destructor
  std::unique_ptr<TSessionEndSignals> FSessionEnd;
  bool FQuitting = false;
};

}  // namespace veq
