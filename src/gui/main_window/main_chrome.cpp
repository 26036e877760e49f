// The main window's title bar, tray icon and menus.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWindow>

#include "foundation/net/internet_component.h"
#include "gui/controls/image.h"
#include "gui/data_module.h"
#include "gui/glyphs/glyph_image_list.h"
#include "gui/localization/localization.h"
#include "gui/main_window/main_form.h"
#include "gui/main_window/main_hooks.h"
#include "gui/main_window/main_texts.h"
#include "gui/main_window/site_links.h"
#include "gui/updates/updater.h"
#include "gui/veq_helper.h"

namespace veq {
namespace {

constexpr int kTitleBarHeight = 30;
// Height 26 at top 2 leaves 2 pixels below in the bar of 30; change the three values together.
constexpr int kButtonHeight = 26;
constexpr int kButtonTop = 2;
constexpr int kCloseWidth = 40;
// Positions in the list that BuildTitleBar gives to FMenuGlyphs; reordering that list changes
// which icon these select.
constexpr int kGlyphSettings = 1;
constexpr int kGlyphSupport = 5;

QFont TitleFont(const QFont& base) {
  QFont font = base;
  font.setFamily("Segoe UI");
  font.setPixelSize(12);
  return font;
}

// The parent owns the button. Without a focus policy, a click in the title bar leaves keyboard
// focus on the control that had it.
QPushButton* TitleButton(const char* name, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  button->setFlat(true);
  button->setFont(TitleFont(button->font()));
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

void OpenSettingsPage(int page) {
  // The hook may be unset, and then the request is silently dropped.
  if (MainWindowHooks().ShowSettingsPage) MainWindowHooks().ShowSettingsPage(page);
}

}  // namespace

// Needs titleBarPanel and appsSettingsButton to exist already. The glyph list comes first because
// the button icons are drawn from it, and the texts come last because applying them touches and
// lays out all three buttons.
void TForm3::BuildTitleBar() {
  FMenuGlyphs = new TVeqGlyphImageList(16, 16, this);
  FMenuGlyphs->SetGlyphFontName("FontAwesome");
  FMenuGlyphs->SetGlyphs({"$F015", "$F013", "$F0AE", "$F0B0", "$F05E", "$F1CD"});

  auto* logoGlyphs = new TVeqGlyphImageList(22, 22, this);
  logoGlyphs->SetGlyphFontName("FontAwesome");
  logoGlyphs->SetGlyphs({"$F132,$00027BF4"});
  imgTitleLogo = new TVeqImage(titleBarPanel);
  imgTitleLogo->setObjectName("imgTitleLogo");
  imgTitleLogo->setGeometry(8, 4, 22, 22);
  imgTitleLogo->SetImages(logoGlyphs);
  imgTitleLogo->SetImageIndex(0);
  imgTitleLogo->setCursor(Qt::PointingHandCursor);
  imgTitleLogo->OnClick = [] { OpenSiteLink(kSiteHome); };

  lblTitleApp = new QLabel(QString::fromUtf8("Tessaline  \u25BC"), titleBarPanel);
  lblTitleApp->setObjectName("lblTitleApp");
  lblTitleApp->setFont(TitleFont(lblTitleApp->font()));
  lblTitleApp->setCursor(Qt::PointingHandCursor);
  lblTitleApp->adjustSize();
  // Centres the label, so adjustSize has to come first: a height of 16 gives a top of 7.
  lblTitleApp->move(36, (kTitleBarHeight - lblTitleApp->height()) / 2);

  btnTitleSettings = TitleButton("btnTitleSettings", titleBarPanel);
  btnTitleSettings->setIcon(QIcon(QPixmap::fromImage(FMenuGlyphs->Image(kGlyphSettings))));
  connect(btnTitleSettings, &QPushButton::clicked, this, [] { OpenSettingsPage(kPageGeneral); });
  appsSettingsButton->setIcon(btnTitleSettings->icon());
  btnTitleSupport = TitleButton("btnTitleSupport", titleBarPanel);
  btnTitleSupport->setIcon(QIcon(QPixmap::fromImage(FMenuGlyphs->Image(kGlyphSupport))));
  connect(btnTitleSupport, &QPushButton::clicked, this, [this] {
    Track("page", "menuSupport / supportClick");
    OpenSiteLink(kSiteContact);
  });
  btnTitleClose = TitleButton("btnTitleClose", titleBarPanel);
  btnTitleClose->setText(QString::fromUtf8("\u2715"));
  // Closing goes through closeEvent, which normally only hides the window to the tray.
  connect(btnTitleClose, &QPushButton::clicked, this, [this] { close(); });
  ApplyTitleBarTexts();
}

// The button widths follow from their texts, so each change of text must end in a new layout.
void TForm3::ApplyTitleBarTexts() {
  btnTitleSettings->setText(QString::fromStdString(LocalizedText("TForm3.IDS_38", "Settings")));
  btnTitleSupport->setText(QString::fromStdString(LocalizedText("TForm3.IDS_39", "Support")));
  LayoutTitleBar();
}

// Also runs from eventFilter whenever the title bar is resized, which keeps the buttons at the
// right edge.
void TForm3::LayoutTitleBar() {
  // From the right edge leftwards: Close, Support, Settings.
  int right = titleBarPanel->width() - 8;
  for (QPushButton* button : {btnTitleClose, btnTitleSupport, btnTitleSettings}) {
    int width = kCloseWidth;
    if (button != btnTitleClose) {
      // A text 50 pixels wide takes 70 with its margins, and 90 with a 16 pixel icon and the gap
      // of 4.
      width = button->fontMetrics().horizontalAdvance(button->text()) + 20;
      if (!button->icon().isNull()) width += 4 + 16;
    }
    button->setGeometry(right - width, kButtonTop, width, kButtonHeight);
    // In a bar 600 wide, Close spans 552 to 592, and the next button then ends at 548, 4 pixels to
    // its left.
    right -= width + 4;
  }
}

// Builds the tray menu, the title menu and the tray icon, in that order, since the icon takes the
// finished tray menu as its context menu. The form is the parent of all of them and so destroys
// them.
void TForm3::BuildMenus() {
  taskbarPopup = new QMenu(this);
  taskbarPopup->setObjectName("taskbarPopup");
  // Adds one entry. The object name is more than a label: UpdateTrayMenu finds its entries by it,
  // and the caption localizer forms its keys from it. Passing the form as context ends the
  // connection when the form is destroyed.
  const auto item = [this](QMenu* menu, const char* name, const char* caption,
                           std::function<void()> action) {
    QAction* added = menu->addAction(QString::fromUtf8(caption));
    added->setObjectName(name);
    connect(added, &QAction::triggered, this, std::move(action));
    return added;
  };
  // Wraps an action so that its use is recorded before it runs. The two texts are kept as bare
  // pointers, so they must outlive the menu, as string literals do. Settings, Filter Log and both
  // quit entries are added without it.
  const auto tracked = [this](const char* category, const char* usage,
                              std::function<void()> action) {
    return [this, category, usage, action = std::move(action)] {
      Track(category, usage);
      action();
    };
  };
  item(taskbarPopup, "OpenTessaline", "Open Tessaline",
       tracked("page", "popup / openMainClick", [this] { ShowMainForm(); }));
  item(taskbarPopup, "Settings1", "Settings", [] { OpenSettingsPage(kPageGeneral); });
  item(taskbarPopup, "EnableTessaline", "Enable Tessaline",
       tracked("page", "popup / enableClick", [this] { SetLayersState(true); }));
  item(taskbarPopup, "DisableTessaline", "Disable Tessaline",
       tracked("page", "popup / disableClick", [this] { SetLayersState(false); }));
  item(taskbarPopup, "Applications1", "Applications",
       tracked("page", "popup / applicationsClick", [] { OpenSettingsPage(kPageApplications); }));
  item(taskbarPopup, "Filters1", "Filters",
       tracked("page", "popup / filtersClick", [] { OpenSettingsPage(kPageFilters); }));
  // Qt shows a doubled ampersand as one; a single one would mark a keyboard shortcut instead.
  item(taskbarPopup, "RulesExceptions1", "Rules && Exceptions",
       tracked("page", "popup / exceptionsClick", [] { OpenSettingsPage(kPageExceptions); }));
  item(taskbarPopup, "Support1", "Support",
       tracked("page", "popup / supportClick", [] { OpenSiteLink(kSiteContact); }));
  taskbarPopup->addSeparator();
  // Asks before quitting, just like "Quit" in the title menu, as both go through QuitIntent.
  item(taskbarPopup, "ExitTessaline", "Exit Tessaline", [this] { QuitIntent(); });
  // Refreshes Enable and Disable each time the menu is about to open, so nothing has to update
  // them while it is closed.
  connect(taskbarPopup, &QMenu::aboutToShow, this, [this] { UpdateTrayMenu(); });

  mainMenu = new QMenu(this);
  mainMenu->setObjectName("mainMenu");
  item(mainMenu, "CheckForUpdates", "Check for Updates",
       tracked("page", "popupMain / checkForUpdates", [this] {
         // Evaluated at the click, so the blocked count is the one of that moment. FPromoInternet
         // is dereferenced here and must be set by then.
         CheckForUpdatesFromMenu(FModule.IPCClient, FModule.Settings,
                                 FModule.Counters().requestsBlocked, *FPromoInternet);
       }));
  item(mainMenu, "Homepage", "Homepage",
       tracked("page", "popupMain / homepageClick", [] { OpenSiteLink(kSiteHome); }));
  item(mainMenu, "FAQ", "F.A.Q.",
       tracked("page", "popupMain / faqClick", [] { OpenSiteLink(kSiteFaq); }));
  item(mainMenu, "PrivacyPolicy", "Privacy Policy",
       tracked("page", "popupMain / privacyClick", [] { OpenSiteLink(kSitePrivacy); }));
  item(mainMenu, "TermsOfUse", "Terms of Use",
       tracked("page", "popupMain / termsClick", [] { OpenSiteLink(kSiteTerms); }));
  item(mainMenu, "About", "About",
       tracked("page", "popupMain / aboutClick", [] { OpenSettingsPage(kPageAbout); }));
  item(mainMenu, "FilterLog", "Filter Log", [] {
    if (MainWindowHooks().ShowFilterLog) MainWindowHooks().ShowFilterLog();
  });
  mainMenu->addSeparator();
  item(mainMenu, "Quit", "Quit", [this] { QuitIntent(); });

  trayIcon = new QSystemTrayIcon(this);
  trayIcon->setObjectName("trayIcon");
  auto* trayGlyphs = new TVeqGlyphImageList(32, 32, this);
  trayGlyphs->SetGlyphFontName("FontAwesome");
  trayGlyphs->SetGlyphs({"$F132,$00027BF4"});
  trayIcon->setIcon(QIcon(QPixmap::fromImage(trayGlyphs->Image(0))));
  // The task bar shows the window's own icon, with or without a tray.
  setWindowIcon(trayIcon->icon());
  trayIcon->setToolTip("Tessaline");
  trayIcon->setContextMenu(taskbarPopup);
  connect(trayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Other reasons are ignored; the context click is already served by the menu set
            // above.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
              ShowMainForm();
            }
          });
  connect(trayIcon, &QSystemTrayIcon::messageClicked, this, [this] { ShowMainForm(); });
  // Without a tray (offscreen, or a desktop without one) the icon stays hidden.
  if (QSystemTrayIcon::isSystemTrayAvailable()) trayIcon->show();
}

// At most one of the two entries is enabled: Enable while protection is off, Disable while it is
// on, and neither while the service locks this user out. The lookup relies on the object names
// given in BuildMenus, so rename them in both places.
void TForm3::UpdateTrayMenu() {
  const bool anyOn = FModule.Settings.GetProtectionEnabled();
  const bool reachable = !LockedOut(FModule.ServiceInfo());
  taskbarPopup->findChild<QAction*>("EnableTessaline")->setEnabled(reachable && !anyOn);
  taskbarPopup->findChild<QAction*>("DisableTessaline")->setEnabled(reachable && anyOn);
}

void TForm3::ShowBalloon(const std::string& title, const std::string& text) {
  // Where BuildMenus left the icon hidden for want of a tray, the balloon is dropped without a
  // trace, so it must not be the only carrier of important news.
  if (!trayIcon->isVisible() || !QSystemTrayIcon::supportsMessages()) return;
  trayIcon->showMessage(QString::fromStdString(title), QString::fromStdString(text),
                        QSystemTrayIcon::Information, 5000);
}

}  // namespace veq
