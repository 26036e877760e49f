/*
 * Runs the settings window: a navigation bar on the left, and on the right one page at a time,
 * built as rows in FRows. A click or a page message goes through SelectNav, which marks the entry
 * and places its sub menu, and then BuildPage, which calls the page's builder; the sub menus are
 * handed the builders as callbacks. Rows go in through PlaceRow and out through ClearSettings, and
 * later calls find a row by looking for its type in the layout. The main window reaches the form
 * by callbacks in MainWindowHooks, set in the constructor and cleared in the destructor.
 */
#include "gui/settings/settings_form.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "gui/applications/apps_page.h"
#include "gui/applications/pick_app.h"
#include "gui/controls/scroll_box.h"
#include "gui/controls/toggle.h"
#include "gui/data_module.h"
#include "gui/glyphs/glyph_image_list.h"
#include "gui/localization/localization.h"
#include "gui/localization/vcl_localizer.h"
#include "gui/main_window/main_form.h"
#include "gui/main_window/main_hooks.h"
#include "gui/settings/option_frames.h"
#include "gui/settings/settings_menus.h"
#include "gui/theme/theme.h"
#include "gui/veq_helper.h"
#include "platform/browsers/browser_utils.h"

namespace veq {
namespace {

TfrmSettings* gSettingsForm = nullptr;

// The entries are numbered 0 to 5 from the top, and NavCaption, BuildPage, HasSubMenu and kEntries
// rely on the same order; a new entry has to be fitted into each.
constexpr int kNavCount = 6;
constexpr const char* kNavGlyphs[kNavCount] = {"$F085", "$F0B0", "$F009",
                                               "$F2A8", "$F046", "$F015"};

// The page area: the wheel does not scroll it.
class THolderBox final : public TScrollBox {
 public:
  using TScrollBox::TScrollBox;

 protected:
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

}  // namespace

TfrmSettings::TfrmSettings(T_& module, QWidget* parent)
    : QWidget(parent),
      FModule(module),
      FNavImages(new TVeqGlyphImageList(30, 30, this)),
      FNavPanel(new QWidget(this)),
      FNavScroll(new TScrollBox(FNavPanel)),
      FNavContent(new QWidget(FNavScroll)),
      FNavLayout(new QVBoxLayout(FNavContent)),
      FNavSubHost(new QWidget(FNavContent)),
      FHolder(new THolderBox(this)),
      FPage(new QWidget(FHolder)),
      FRows(new QVBoxLayout(FPage)) {
  TVEQVclLocalizer::SetScreenPrefix(this, "TfrmSettings");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // The window is 810 wide and the bar 209, which leaves 601; less the page's margins of 10 on
  // each side, a row gets 581, about the 580 it is designed for.
  setFixedSize(810, 523);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  RestartBrowsers = [] { TBrowserUtils::restartBrowsers(); };
  AppsManager = []() -> TVEQAppsManager* {
    TForm3* form = TForm3::Instance();
    return form != nullptr ? form->AppsManager() : nullptr;
  };

  FNavPanel->setObjectName("navPanel");
  FNavPanel->setFixedWidth(209);
  FNavScroll->setObjectName("navScroll");
  FNavScroll->setFrameShape(QFrame::NoFrame);
  FNavScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FNavScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FNavScroll->setWidgetResizable(true);
  FNavLayout->setContentsMargins(0, 0, 0, 0);
  FNavLayout->setSpacing(0);
  FNavScroll->setWidget(FNavContent);
  auto* nav = new QVBoxLayout(FNavPanel);
  nav->setContentsMargins(0, 0, 0, 0);
  nav->addWidget(FNavScroll);
  FNavSubHost->setObjectName("navSubHost");

  FHolder->setObjectName("Holder");
  FHolder->setFrameShape(QFrame::NoFrame);
  FHolder->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FHolder->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FHolder->setWidgetResizable(true);
  FRows->setContentsMargins(10, 0, 10, 0);
  FRows->setSpacing(0);
  // This stretch stays the last item of FRows: PlaceRow inserts in front of it and Rows skips it.
  FRows->addStretch();
  FHolder->setWidget(FPage);
  auto* window = new QHBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 0);
  window->setSpacing(0);
  window->addWidget(FNavPanel);
  window->addWidget(FHolder, 1);

  // FormCreate.
  TVEQVclLocalizer::ApplyCaptions(this, "TfrmSettings");
  setWindowTitle(QString::fromStdString(LocalizedText("TfrmSettings.IDS_0", "Settings")));
  FNavImages->SetGlyphFontName("FontAwesome");
  QStringList glyphs;
  for (const char* glyph : kNavGlyphs) glyphs << glyph;
  // Images 6 to 11: the same icons in white, the selected entry's look.
  for (const char* glyph : kNavGlyphs) glyphs << QString(glyph) + ",clWhite";
  FNavImages->SetGlyphs(glyphs);
  ApplyImageListTheme(Dark(), *FNavImages);
  // A button holds a copy of its image, so the icons are set again when the list changes. The
  // callback is registered before BuildNavButtons, hence the test for null.
  FNavImages->RegisterChanges(this, [this] {
    for (int i = 0; i < kNavCount; ++i) {
      if (FNavButtons[i] == nullptr || FNavImageIndex[i] >= FNavImages->Count()) continue;
      FNavButtons[i]->setIcon(QPixmap::fromImage(FNavImages->Image(FNavImageIndex[i])));
    }
  });
  BuildNavButtons();
  FActiveNav = -1;

  MainWindowHooks().ShowSettingsPage = [this](int page) { ShowPanel(page, false, false); };
  MainWindowHooks().ThemeSettings = [this](bool dark) { ApplyTheme(dark); };
  MainWindowHooks().StateChanged = [this] {
    for (QWidget* row : Rows()) {
      if (auto* roots = dynamic_cast<TframeRootsProgress*>(row)) roots->Refresh(Dark());
    }
  };
  gSettingsForm = this;
}

TfrmSettings::~TfrmSettings() {
  // A form that has been replaced leaves the hooks alone, since they then belong to the newer one.
  // Cleared here, they cannot call into a form that is gone.
  if (gSettingsForm == this) {
    gSettingsForm = nullptr;
    MainWindowHooks().ShowSettingsPage = nullptr;
    MainWindowHooks().ThemeSettings = nullptr;
    MainWindowHooks().StateChanged = nullptr;
  }
  // FNavImages is a child and goes only after this body, so its callback into the form is taken
  // back first.
  FNavImages->UnRegisterChanges(this);
  // The picker's rows may ask for the page while it goes.
  if (FPicker) FPicker->GetAppsFrame = nullptr;
}

TfrmSettings* TfrmSettings::Instance() { return gSettingsForm; }

bool TfrmSettings::Dark() const { return FModule.Settings.GetDarkTheme(); }

void TfrmSettings::BuildNavButtons() {
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (int index = 0; index < kNavCount; ++index) {
    auto* button = new QPushButton(FNavContent);
    button->setObjectName(QString("navButton%1").arg(index));
    button->setFixedHeight(45);
    button->setCheckable(true);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(30, 30));
    FNavImageIndex[index] = index;
    button->setIcon(QPixmap::fromImage(FNavImages->Image(index)));
    group->addButton(button, index);
    connect(button, &QPushButton::clicked, this, [this, index] { NavButtonClick(index); });
    FNavLayout->addWidget(button);
    FNavButtons[index] = button;
  }
  ApplyNavCaptions();
  ApplyNavCaptionColors(Dark());
  FNavLayout->addWidget(FNavSubHost);
  FNavLayout->addStretch();
  FNavSubHost->hide();
}

namespace {

std::string NavCaption(int index) {
  static constexpr const char* kKeys[kNavCount][2] = {
      {"TfrmSettings.IDS_45", "General Settings"},    {"TfrmSettings.IDS_46", "Filters"},
      {"TfrmSettings.IDS_47", "Applications"},        {"TfrmSettings.IDS_53", "Ghost Mode"},
      {"TfrmSettings.IDS_48", "Rules && Exceptions"}, {"TfrmSettings.IDS_49", "About"}};
  return LocalizedText(kKeys[index][0], kKeys[index][1]);
}

}  // namespace

void TfrmSettings::ApplyNavCaptions() {
  for (int index = 0; index < kNavCount; ++index) {
    // The doubled ampersand shows as one.
    FNavButtons[index]->setText(QString::fromStdString(NavCaption(index)));
  }
}

// Each call replaces a button's whole style sheet, which is how the entry that was selected before
// loses its accent. With FActiveNav at -1 none is marked.
void TfrmSettings::ApplyNavCaptionColors(bool useDark) {
  const TThemePalette palette = GetThemePalette(useDark);
  for (int index = 0; index < kNavCount; ++index) {
    const bool selected = index == FActiveNav;
    FNavButtons[index]->setStyleSheet(
        QString("QPushButton { text-align: left; padding-left: 20px; border: none;"
                " color: %1; background: %2; }")
            .arg(selected ? QString("#FFFFFF") : palette.TextColor.name(),
                 selected ? palette.AccentColor.name() : QString("transparent")));
  }
}

void TfrmSettings::ApplyLanguage() {
  TVEQVclLocalizer::ApplyCaptions(this, "TfrmSettings");
  setWindowTitle(QString::fromStdString(LocalizedText("TfrmSettings.IDS_0", "Settings")));
  ApplyNavCaptions();
}

void TfrmSettings::ApplyTheme(bool dark) {
  ApplyImageListTheme(dark, *FNavImages);
  ApplyNavCaptionColors(dark);
  // dynamic_cast: without a meta-object of its own a toggle would match every widget.
  for (QWidget* widget : findChildren<QWidget*>()) {
    if (auto* toggle = dynamic_cast<TVeqToggle*>(widget)) ApplyToggleTheme(*toggle, dark);
  }
  update();
}

// Has to match EnsureSubMenu, which makes menus for these three: an entry added here alone would
// reach menu->resize with a null pointer.
bool TfrmSettings::HasSubMenu(int index) { return index == 0 || index == 1 || index == 4; }

void TfrmSettings::SelectNav(int index) {
  FActiveNav = index;
  for (int i = 0; i < kNavCount; ++i) {
    FNavButtons[i]->setChecked(i == index);
    // The white icons lie kNavCount further on: entry 3 shows image 3, and image 9 while selected.
    FNavImageIndex[i] = i == index ? i + kNavCount : i;
    FNavButtons[i]->setIcon(QPixmap::fromImage(FNavImages->Image(FNavImageIndex[i])));
  }
  ApplyNavCaptionColors(Dark());
  if (!HasSubMenu(index)) {
    FNavSubHost->hide();
    return;
  }
  EnsureSubMenu(index);
  for (int i = 0; i < kNavCount; ++i) {
    if (FNavSubFrames[i] != nullptr) FNavSubFrames[i]->setVisible(i == index);
  }
  TSettingsMenu* menu = FNavSubFrames[index];
  menu->ResetActive();
  // Directly below the selected button.
  FNavLayout->removeWidget(FNavSubHost);
  // The position is taken after the removal, which shifts the buttons. Going from entry 0 to 4,
  // the host leaves position 1, button 4 moves from 5 to 4, and the host goes in at 5, above the
  // last button; the old position would have put it below.
  FNavLayout->insertWidget(FNavLayout->indexOf(FNavButtons[index]) + 1, FNavSubHost);
  FNavSubHost->setFixedHeight(menu->height());
  FNavSubHost->setVisible(menu->height() > 0);
}

// A menu is made at the first visit and kept for later ones.
void TfrmSettings::EnsureSubMenu(int index) {
  if (FNavSubFrames[index] != nullptr) return;
  TSettingsPages pages;
  // Turns a builder method into a plain callback. The result copies `this` and the method pointer,
  // so it still works when this function has returned.
  const auto page = [this](void (TfrmSettings::*builder)()) {
    return [this, builder] { (this->*builder)(); };
  };
  pages.Main_General = page(&TfrmSettings::Main_General);
  pages.Main_OrvaneManager = page(&TfrmSettings::Main_OrvaneManager);
  pages.Main_Updates = page(&TfrmSettings::Main_Updates);
  pages.Main_Filtering = page(&TfrmSettings::Main_Filtering);
  pages.Main_Network = page(&TfrmSettings::Main_Network);
  pages.Main_Others = page(&TfrmSettings::Main_Others);
  pages.Filters_General = page(&TfrmSettings::Filters_General);
  pages.Filters_AdBlock = page(&TfrmSettings::Filters_AdBlock);
  pages.Filters_Privacy = page(&TfrmSettings::Filters_Privacy);
  pages.Filters_Security = page(&TfrmSettings::Filters_Security);
  pages.Filters_Annoyances = page(&TfrmSettings::Filters_Annoyances);
  pages.Exceptions_Domains = page(&TfrmSettings::Exceptions_Domains);
  pages.Exceptions_Rules = page(&TfrmSettings::Exceptions_Rules);
  TSettingsMenu* menu = nullptr;
  if (index == 0) menu = new TsettingGeneral(FNavSubHost, pages);
  if (index == 1) menu = new TframeMenuFilters(FNavSubHost, pages, FModule.Settings);
  if (index == 4) menu = new TframeMenuExceptions(FNavSubHost, pages);
  menu->resize(FNavPanel->width(), menu->height());
  menu->hide();
  FNavSubFrames[index] = menu;
}

// Does nothing until the Filters entry has been opened, as the cast of a null pointer gives null.
void TfrmSettings::SyncFilterMenuToggles() {
  if (auto* menu = dynamic_cast<TframeMenuFilters*>(FNavSubFrames[1])) menu->SyncToggles();
}

void TfrmSettings::BuildPage(int index) {
  switch (index) {
    case 0:
      Main_General();
      break;
    case 1:
      Filters_General();
      break;
    case 2:
      Applications_General();
      break;
    case 3:
      GhostMode_General();
      break;
    case 4:
      Exceptions_Domains();
      break;
    case 5:
      About_General();
      break;
    default:
      break;
  }
}

void TfrmSettings::NavButtonClick(int index) {
  SelectNav(index);
  BuildPage(index);
}

void TfrmSettings::WMShowPage(int message) {
  // Messages and entries are in different order: the first message opens entry 0, the fourth entry
  // 4, and the last, Ghost Mode, entry 3.
  static constexpr int kEntries[] = {0, 1, 2, 4, 5, 3};  // of 1325 to 1330
  if (message < kPageGeneral || message > kPageGhostMode) return;
  const int index = kEntries[message - kPageGeneral];
  SelectNav(index);
  BuildPage(index);
}

// firstShowForm decides whether the window is shown before or after a build. A page number out of
// range still shows the window, with the page it had.
void TfrmSettings::ShowPanel(int f, bool withAnimation, bool firstShowForm) {
  (void)withAnimation;  // carried by the message and not used further
  if (firstShowForm) show();
  WMShowPage(f);
  if (!firstShowForm) show();
  WMShowPage(f);
}

// The order matters: the language is set before captions are applied, and the page is built last
// so that its rows look their texts up in the new language. An empty setting counts as English.
// When a step throws, the steps before it stay in effect.
void TfrmSettings::WMLanguageChange() {
  try {
    std::string language = FModule.Settings.GetLanguage();
    if (language.empty()) language = "English";
    TVEQLocalization* localization = Localization();
    if (localization == nullptr) return;
    localization->SetLanguage(language);
    TVEQVclLocalizer::ApplyAll();
    if (TForm3* form = TForm3::Instance()) form->ApplyLanguage();
    ApplyLanguage();
    ShowPanel(kPageGeneral, false, false);
  } catch (const std::exception&) {
    // The current page stays.
  }
}

// Goes in pairs with EndUpdate around the building of a page.
void TfrmSettings::BeginUpdate() { DisableRedraw(FHolder); }

void TfrmSettings::EndUpdate() {
  // The rows get their places before painting is allowed again, so half-laid rows are not seen.
  FRows->activate();
  EnableRedraw(FHolder);
}

void TfrmSettings::ClearSettings() {
  // A copy of the list, because removeWidget shortens FRows while the loop runs.
  const std::vector<QWidget*> rows = Rows();
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    FRows->removeWidget(*row);
    (*row)->hide();
    // Off the page now; freed once the event that runs this has returned, as the row may be
    // the one whose handler asked for the new page.
    (*row)->setParent(this);
    (*row)->deleteLater();
  }
  FHolder->verticalScrollBar()->setValue(0);
  // Pending events run inside this call and may reach the form's own methods, so the old rows are
  // out of FRows by then.
  QCoreApplication::processEvents();
}

std::vector<QWidget*> TfrmSettings::Rows() const {
  std::vector<QWidget*> rows;
  for (int i = 0; i < FRows->count(); ++i) {
    if (QWidget* row = FRows->itemAt(i)->widget()) rows.push_back(row);
  }
  return rows;
}

void TfrmSettings::PlaceRow(QWidget* row) {
  row->setParent(FPage);
  row->setObjectName(QString("obj%1").arg(Rows().size() + 1));
  // A frame without a height of its own fills the rest of the page.
  const bool fills = row->minimumHeight() != row->maximumHeight();
  // With two rows and the stretch, the count is 3 and the new row goes in at 2. The closing
  // stretch has factor 0, so a row with factor 1 takes all the spare height.
  FRows->insertWidget(FRows->count() - 1, row, fills ? 1 : 0);  // above the closing stretch
  row->show();
}

void TfrmSettings::AddTitle(const std::string& title, const std::string& descr) {
  PlaceRow(new TframeTitle(FPage, Dark(), title, descr, false));
}

// The switch returned belongs to its row and is gone once ClearSettings has removed the row.
TVeqToggle* TfrmSettings::AddSlider(bool isOn, bool isEnabled, const std::string& title,
                                    const std::string& descr, TSliderChange onChange) {
  auto* row = new TframeSlider(FPage, Dark(), isOn, isEnabled, title, descr, std::move(onChange));
  PlaceRow(row);
  return row->sSlider1;
}

void TfrmSettings::AddLink(const std::string& title, std::function<void()> onClick) {
  PlaceRow(new TframeLink(FPage, title, std::move(onClick)));
}

void TfrmSettings::AddFrame(QWidget* x) { PlaceRow(x); }

// Null unless the page shown holds the applications row, so callers have to test it.
TframeApps* TfrmSettings::AppsFrame() const {
  for (QWidget* row : Rows()) {
    if (auto* apps = dynamic_cast<TframeApps*>(row)) return apps;
  }
  return nullptr;
}

void TfrmSettings::closeEvent(QCloseEvent* event) {
  // Closing only hides: with the event ignored the form lives on, with its hooks, sub menus and
  // page, and show() brings it back.
  hide();
  event->ignore();
  if (TForm3* form = TForm3::Instance(); form != nullptr && form->isVisible()) {
    form->activateWindow();
  }
}

}  // namespace veq
