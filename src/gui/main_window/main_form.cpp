#include "gui/main_window/main_form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/files/paths.h"
#include "foundation/net/internet_component.h"
#include "foundation/settings/reg_utils.h"
#include "foundation/system/process_utils.h"
#include "gui/applications/app_working_frame.h"
#include "gui/applications/apps_manager.h"
#include "gui/controls/button.h"
#include "gui/controls/html_label.h"
#include "gui/controls/image.h"
#include "gui/controls/scroll_box.h"
#include "gui/controls/toggle.h"
#include "gui/data_module.h"
#include "gui/effects/form_shadow.h"
#include "gui/glyphs/glyph_image_list.h"
#include "gui/https/https_agree_form.h"
#include "gui/https/roots_progress.h"
#include "gui/localization/localization.h"
#include "gui/localization/vcl_localizer.h"
#include "gui/main_window/main_hooks.h"
#include "gui/main_window/main_texts.h"
#include "gui/main_window/session_end.h"
#include "gui/number_format.h"
#include "gui/promotions/promo_banner.h"
#include "gui/promotions/promo_client.h"
#include "gui/promotions/promo_popup.h"
#include "gui/startup/program.h"
#include "gui/theme/theme.h"
#include "gui/usage/xperience.h"
#include "gui/veq_helper.h"

namespace veq {

bool SessionEnding = false;
bool PromoPopupOpen = false;

namespace {

constexpr int kClientWidth = 862;
constexpr int kClientHeight = 663;

TForm3* gMainForm = nullptr;

QLabel* TaggedLabel(const char* name, const QString& caption, QWidget* parent, int tag = 0) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->setProperty(kTagProperty, tag);
  return label;
}

QWidget* NamedPanel(const char* name, QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  panel->setAutoFillBackground(true);
  return panel;
}

void SetBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
}

void SetTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

QColor StatusColor(TStatusColor color, const TThemePalette& palette) {
  switch (color) {
    case TStatusColor::Success:
      return palette.SuccessColor;
    case TStatusColor::Danger:
      return palette.DangerColor;
    case TStatusColor::SecondaryText:
      break;
  }
  return palette.SecondaryTextColor;
}

// A "caption ... control" row added to `rows`: the row (the layout's parent) carries the hint,
// the control goes after the stretching caption.
QHBoxLayout* CaptionRow(const char* rowName, const char* captionName, const char* caption,
                        QWidget* section, QVBoxLayout* rows) {
  auto* row = new QWidget(section);
  row->setObjectName(rowName);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->addWidget(TaggedLabel(captionName, caption, row), 1);
  rows->addWidget(row);
  return layout;
}

// A "label ... switch" row of the protection section.
TVeqToggle* ToggleRow(const char* rowName, const char* labelName, const char* toggleName,
                      const char* caption, QWidget* section, QVBoxLayout* rows) {
  QHBoxLayout* layout = CaptionRow(rowName, labelName, caption, section, rows);
  auto* toggle = new TVeqToggle(layout->parentWidget());
  toggle->setObjectName(toggleName);
  toggle->setFixedSize(toggle->size());
  layout->addWidget(toggle);
  return toggle;
}

// A "caption ... value" row of the history section.
QLabel* CounterRow(const char* rowName, const char* captionName, const char* valueName,
                   const char* caption, QWidget* section, QVBoxLayout* rows) {
  QHBoxLayout* layout = CaptionRow(rowName, captionName, caption, section, rows);
  QLabel* value = TaggedLabel(valueName, "0", layout->parentWidget(), 1);
  QFont font = value->font();
  font.setBold(true);
  value->setFont(font);
  layout->addWidget(value);
  return value;
}

QVBoxLayout* Section(QWidget* section, const char* titleName, const char* title) {
  auto* rows = new QVBoxLayout(section);
  rows->setContentsMargins(16, 10, 16, 10);
  QLabel* heading = TaggedLabel(titleName, title, section);
  QFont font = heading->font();
  font.setPointSize(12);
  font.setBold(true);
  heading->setFont(font);
  rows->addWidget(heading);
  return rows;
}

// Our controls carry no meta-object of their own, so they are found by their C++ type.
template <typename T>
void CollectChildren(QObject* parent, bool recursive, QList<T*>& found) {
  for (QObject* child : parent->children()) {
    if (auto* match = dynamic_cast<T*>(child)) found.push_back(match);
    if (recursive) CollectChildren(child, true, found);
  }
}

template <typename T>
QList<T*> Children(QObject* parent, bool recursive) {
  QList<T*> found;
  CollectChildren(parent, recursive, found);
  return found;
}

}  // namespace

TForm3::TForm3(T_& module, TMainWindowOptions options)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      FModule(module),
      FOptions(std::move(options)) {
  setObjectName("Form3");
  TVEQVclLocalizer::SetScreenPrefix(this, "TForm3");
  setWindowTitle("Tessaline");
  resize(kClientWidth, kClientHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  TFormShadow::CreateShadow(this);
  if (FOptions.EcoMode) TProcessUtils::SetProcessEcoMode(true);
  FRegUtils = OpenProductRegistry(rkUserProduct, false);
  if (Localization() == nullptr) {
    SetLocalization(std::make_unique<TVEQLocalization>(Paths().DataDir + "locale/"));
  }
  Localization()->SetLanguage(FModule.Settings.GetLanguage());
  ApplyVclStyle(Dark());
  BuildContent();
  BuildTitleBar();
  BuildMenus();
  BuildPromotions();
  TVEQVclLocalizer::ApplyCaptions(this, "TForm3");
  FSessionEnd =
      std::make_unique<TSessionEndSignals>([this] { SessionEnd(); }, [] { SessionEnding = true; });
  qApp->installEventFilter(this);
  FModule.SetMainView(this);
  gMainForm = this;
}

TForm3::~TForm3() {
  FClosingDown = true;
  qApp->removeEventFilter(this);
  if (gMainForm == this) gMainForm = nullptr;
  if (FModule.MainView() == this) FModule.SetMainView(nullptr);
  FPromoTimer.stop();
  StopPromoFetch();
  FPromoPopup.reset();
  FPromoClient.reset();
  FAppsManager.reset();
}

TForm3* TForm3::Instance() { return gMainForm; }

bool TForm3::Dark() const { return FModule.Settings.GetDarkTheme(); }

void TForm3::Track(const std::string& category, const std::string& action) const {
  if (FOptions.Track) {
    FOptions.Track(category, action);
  } else {
    TXPerience::TrackExperience(FModule.Settings, FModule.Counters().requestsBlocked, category,
                                action);
  }
}

void TForm3::BuildContent() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  titleBarPanel = NamedPanel("titleBarPanel", this);
  titleBarPanel->setFixedHeight(30);
  root->addWidget(titleBarPanel);

  auto* content = NamedPanel("contentPanel", this);
  root->addWidget(content, 1);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 14, 20, 8);
  column->setSpacing(12);

  // The status block: the large shield, the title with its small glyph, the subtitle and the
  // buttons.
  statusPanel = new QWidget(content);
  statusPanel->setObjectName("statusPanel");
  auto* status = new QHBoxLayout(statusPanel);
  status->setContentsMargins(0, 0, 0, 0);
  FStatusGlyphs = new TVeqGlyphImageList(80, 80, this);
  FStatusGlyphs->SetGlyphFontName("FontAwesome");
  FStatusGlyphs->SetGlyphs({"$F132"});
  statusImage = new TVeqImage(statusPanel);
  statusImage->setObjectName("statusImage");
  statusImage->setFixedSize(90, 90);
  statusImage->SetImages(FStatusGlyphs);
  statusImage->SetImageIndex(0);
  status->addWidget(statusImage, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  auto* titleRow = new QHBoxLayout;
  FSmallStatusGlyphs = new TVeqGlyphImageList(24, 24, this);
  FSmallStatusGlyphs->SetGlyphFontName("FontAwesome");
  FSmallStatusGlyphs->SetGlyphs({"$F058", "$F06A"});
  statusSmallImage = new TVeqImage(statusPanel);
  statusSmallImage->setObjectName("statusSmallImage");
  statusSmallImage->setFixedSize(28, 28);
  statusSmallImage->SetImages(FSmallStatusGlyphs);
  titleRow->addWidget(statusSmallImage);
  statusTitle = TaggedLabel("statusTitle", "", statusPanel, 2);
  titleRow->addWidget(statusTitle, 1);
  texts->addLayout(titleRow);
  statusSubtitle = new TVeqHtmlLabel(statusPanel);
  statusSubtitle->setObjectName("statusSubtitle");
  statusSubtitle->setMinimumHeight(58);
  texts->addWidget(statusSubtitle, 1);
  auto* buttons = new QHBoxLayout;
  mainButton = new TVeqButton(statusPanel);
  mainButton->setObjectName("mainButton");
  mainButton->setFixedSize(120, 32);
  mainButton->SetCaption(
      QString::fromStdString(LocalizedText("TForm3.mainButton.Caption", "Fix Now")));
  mainButton->OnClick = [this] { SetLayersState(true); };
  buttons->addWidget(mainButton);
  fixHTTPSButton = new TVeqButton(statusPanel);
  fixHTTPSButton->setObjectName("fixHTTPSButton");
  fixHTTPSButton->setFixedSize(190, 32);
  fixHTTPSButton->SetOutline(true);
  fixHTTPSButton->OnClick = [this] { FModule.Settings.SetHTTPSFiltering(true); };
  buttons->addWidget(fixHTTPSButton);
  auto* infoGlyphs = new TVeqGlyphImageList(18, 18, this);
  infoGlyphs->SetGlyphFontName("FontAwesome");
  infoGlyphs->SetGlyphs({"$F05A"});
  fixHTTPSImage = new TVeqImage(statusPanel);
  fixHTTPSImage->setObjectName("fixHTTPSImage");
  fixHTTPSImage->setFixedSize(22, 22);
  fixHTTPSImage->SetImages(infoGlyphs);
  fixHTTPSImage->SetImageIndex(0);
  fixHTTPSImage->setCursor(Qt::PointingHandCursor);
  fixHTTPSImage->OnClick = [] { OpenSiteLink(kHttpsFilteringArticle); };
  buttons->addWidget(fixHTTPSImage);
  buttons->addStretch();
  texts->addLayout(buttons);
  auto* roots = new QHBoxLayout;
  httpsProgressBar = NewRootsProgressBar(statusPanel);
  httpsProgressBar->setObjectName("httpsProgressBar");
  roots->addWidget(httpsProgressBar, 0, Qt::AlignVCenter);
  httpsProgressLabel = TaggedLabel("httpsProgressLabel", "", statusPanel);
  httpsProgressLabel->setWordWrap(true);
  httpsProgressLabel->hide();
  roots->addWidget(httpsProgressLabel, 1);
  texts->addLayout(roots);
  status->addLayout(texts, 1);
  column->addWidget(statusPanel);

  // The protection switches beside the counters.
  auto* sections = new QHBoxLayout;
  sections->setSpacing(12);
  auto* protection = NamedPanel("protectionPanel", content);
  QVBoxLayout* toggles = Section(protection, "labelRealTime", "Real-Time Protection");
  sliderAdBlocking = ToggleRow("panelAdBlocking", "labelAdBlocking", "sliderAdBlocking",
                               "Ad Blocking", protection, toggles);
  sliderPrivacy = ToggleRow("panelPrivacy", "labelPrivacy", "sliderPrivacy", "Privacy Protection",
                            protection, toggles);
  sliderSecurity = ToggleRow("panelSecurity", "labelSecurity", "sliderSecurity", "Web Protection",
                             protection, toggles);
  sliderAnnoyances = ToggleRow("panelAnnoyances", "labelAnnoyances", "sliderAnnoyances",
                               "Annoyances Blocking", protection, toggles);
  sliderGhost =
      ToggleRow("panelGhost", "labelGhost", "sliderGhost", "Ghost Mode", protection, toggles);
  toggles->addStretch();
  TSettingsComponent& settings = FModule.Settings;
  sliderAdBlocking->OnClick = [this, &settings] {
    settings.SetAdBlocking(sliderAdBlocking->SliderOn());
  };
  sliderPrivacy->OnClick = [this, &settings] { settings.SetTrackers(sliderPrivacy->SliderOn()); };
  sliderSecurity->OnClick = [this, &settings] { settings.SetSecurity(sliderSecurity->SliderOn()); };
  sliderAnnoyances->OnClick = [this, &settings] {
    settings.SetAnnoyances(sliderAnnoyances->SliderOn());
  };
  sliderGhost->OnClick = [this, &settings] {
    settings.GetGhost().SetEnabled(sliderGhost->SliderOn());
  };
  sections->addWidget(protection, 1);

  auto* history = NamedPanel("historyPanel", content);
  QVBoxLayout* counters = Section(history, "labelHistory", "Protection History");
  labelAdsBlocked = CounterRow("panelAdsBlocked", "captionAdsBlocked", "labelAdsBlocked",
                               "Ads Blocked", history, counters);
  labelTrackersBlocked = CounterRow("panelTrackersBlocked", "captionTrackersBlocked",
                                    "labelTrackersBlocked", "Trackers Blocked", history, counters);
  labelThreatsBlocked = CounterRow("panelThreatsBlocked", "captionThreatsBlocked",
                                   "labelThreatsBlocked", "Threats Blocked", history, counters);
  labelBlockedContent = CounterRow("panelBlockedContent", "captionBlockedContent",
                                   "labelBlockedContent", "Blocked Content", history, counters);
  labelSavedTime = CounterRow("panelSavedTime", "captionSavedTime", "labelSavedTime", "Saved Time",
                              history, counters);
  counters->addStretch();
  sections->addWidget(history, 1);
  column->addLayout(sections);

  // The running protected applications.
  auto* appsHeader = new QHBoxLayout;
  QLabel* appsTitle = TaggedLabel("labelApplications", "Protected Applications", content);
  QFont appsFont = appsTitle->font();
  appsFont.setPointSize(12);
  appsFont.setBold(true);
  appsTitle->setFont(appsFont);
  appsHeader->addWidget(appsTitle, 1);
  appsSettingsButton = new QPushButton(content);
  appsSettingsButton->setObjectName("appsSettingsButton");
  appsSettingsButton->setFlat(true);
  appsSettingsButton->setCursor(Qt::PointingHandCursor);
  connect(appsSettingsButton, &QPushButton::clicked, this, [] {
    if (MainWindowHooks().ShowSettingsPage) MainWindowHooks().ShowSettingsPage(kPageApplications);
  });
  appsHeader->addWidget(appsSettingsButton);
  column->addLayout(appsHeader);
  auto* appsPanel = NamedPanel("appsPanel", content);
  appsPanel->setMinimumHeight(80);
  auto* appsLayout = new QVBoxLayout(appsPanel);
  appsLayout->setContentsMargins(1, 1, 1, 1);
  appsList = new TScrollBox(appsPanel);
  appsList->setObjectName("appsList");
  appsList->setFrameShape(QFrame::NoFrame);
  appsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  appsList->setWidgetResizable(true);
  appsContent = new QWidget(appsList);
  appsContent->setObjectName("appsContent");
  auto* rows = new QVBoxLayout(appsContent);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->setAlignment(Qt::AlignTop);
  appsList->setWidget(appsContent);
  appsLayout->addWidget(appsList);
  appsPlaceholder = TaggedLabel("appsPlaceholder", "", appsPanel);
  appsPlaceholder->setAlignment(Qt::AlignCenter);
  appsPlaceholder->setWordWrap(true);
  appsLayout->addWidget(appsPlaceholder);
  column->addWidget(appsPanel, 1);

  footerLabel = TaggedLabel("footerLabel", "", this);
  footerLabel->setAlignment(Qt::AlignCenter);
  footerLabel->setContentsMargins(0, 4, 0, 8);
  root->addWidget(footerLabel);
}

void TForm3::WMInitMainWindow() {
  const auto guarded = [](const auto& step) {
    try {
      step();
    } catch (const std::exception&) {
      // A failed step leaves the rest of the set-up running.
    }
  };
  guarded([&] { appsList->verticalScrollBar()->setRange(0, 0); });
  guarded([&] { footerLabel->setText(QString::fromStdString(MakerNoticeLine())); });
  guarded([&] {
    TSettingsComponent& settings = FModule.Settings;
    setTheme(settings.GetDarkTheme());
    TBlockedCounters& counters = FModule.Counters();
    counters.requestsBlocked = settings.GetRequestsBlocked();
    counters.bytesBlocked = settings.GetBytesBlocked();
    counters.trackersBlocked = settings.GetTrackersBlocked();
    counters.threatsBlocked = settings.GetThreatsBlocked();
    counters.sessionBlockedInitial =
        counters.requestsBlocked + counters.trackersBlocked + counters.threatsBlocked;
    counters.sessionBlocked = 0;
    OnCountersChanged();
  });
  guarded([&] { FModule.FilterManager.LoadFilters(); });
  guarded([&] {
    FAppsManager = std::make_unique<TVEQAppsManager>(FModule);
    FAppsManager->OnProtectionChanged = [this] { ManageAppsContainer(); };
    FAppsManager->PopulateApps();
    FAppsManager->StartMonitors();
  });
  guarded([&] { SetHints(); });
  guarded([&] {
    if (FModule.Settings.GetLanguage().empty()) FModule.Settings.SetLanguage(SystemLanguageName());
    ApplyTitleBarTexts();
  });
  guarded([&] { OnStateChange(); });
  guarded([&] { ManageAppsContainer(); });
  FModule.IPCClient.SetActive(true);
  FModule.StartGreeting();
}

void TForm3::SetHints() {
  const auto hint = [](QWidget* label, const std::string& text) {
    label->parentWidget()->setToolTip(QString::fromStdString(text));
  };
  hint(
      sliderAdBlocking,
      LocalizedText("TForm3.IDS_6",
                    "Blocks requests to ad networks, prevents ads in browsers and other software"));
  hint(sliderPrivacy,
       LocalizedText(
           "TForm3.IDS_18",
           "Blocks trackers, counters and analytics tools trying to monitor your activity"));
  hint(sliderSecurity,
       LocalizedText("TForm3.IDS_19",
                     "Prevents accessing dangerous websites, files or other resources"));
  hint(sliderAnnoyances,
       LocalizedText("TForm3.IDS_51",
                     "Blocks popups, cookie notices and other annoying website elements"));
  hint(sliderGhost,
       LocalizedText("TForm3.IDS_40",
                     "Prevents exposing privacy data through windows apps or browsers"));
  hint(labelSavedTime,
       LocalizedText("TForm3.IDS_41",
                     "The approximate time saved while waiting for websites to load"));
  ApplyCounterTexts();
}

void TForm3::OnStateChange() {
  TSettingsComponent& settings = FModule.Settings;
  const bool layers[] = {settings.GetAdBlocking(), settings.GetTrackers(), settings.GetSecurity(),
                         settings.GetAnnoyances()};
  sliderAdBlocking->SetSliderWithoutClick(layers[0]);
  sliderPrivacy->SetSliderWithoutClick(layers[1]);
  sliderSecurity->SetSliderWithoutClick(layers[2]);
  sliderAnnoyances->SetSliderWithoutClick(layers[3]);
  sliderGhost->SetSliderWithoutClick(settings.GetGhost().GetEnabled());

  QFont font = statusTitle->font();
  font.setPointSize(24);
  statusTitle->setFont(font);

  const int layersOn = static_cast<int>(std::count(std::begin(layers), std::end(layers), true));
  const bool dark = Dark();
  const TStatusView view = ProtectionStatusView(layersOn, FModule.ServiceInfo(), dark);
  // Locked out, nothing reaches the service and the switches' values are unreadable defaults:
  // offer no control that would pretend otherwise.
  const bool reachable = !LockedOut(FModule.ServiceInfo());
  for (TVeqToggle* slider :
       {sliderAdBlocking, sliderPrivacy, sliderSecurity, sliderAnnoyances, sliderGhost}) {
    slider->setVisible(reachable);
  }

  // While the roots go into the stores the switch is not done yet: the progress shows instead.
  const TRootsProgress& roots = FModule.ServiceInfo().Roots;
  const bool rootsWorking = roots.working && reachable;
  const bool httpsHintHidden =
      settings.GetHTTPSFiltering() || FirstRun || !reachable || rootsWorking;
  fixHTTPSButton->setVisible(!httpsHintHidden);
  fixHTTPSImage->setVisible(!httpsHintHidden);
  if (!httpsHintHidden) {
    fixHTTPSButton->SetCaption(
        QString::fromStdString(LocalizedText("TfrmWelcome.IDS_7", "Enable HTTPS Filtering")));
  }
  ShowRootsProgress(FModule.ServiceInfo(), dark, *httpsProgressBar, *httpsProgressLabel);
  if (MainWindowHooks().StateChanged) MainWindowHooks().StateChanged();

  // Counters of a stopped service are history, not live: not in the colour of success.
  const TThemePalette palette = GetThemePalette(dark);
  for (QLabel* counter : {labelAdsBlocked, labelTrackersBlocked, labelThreatsBlocked,
                          labelBlockedContent, labelSavedTime}) {
    SetTextColor(counter, FModule.ServiceInfo().Connected ? palette.SuccessColor
                                                          : palette.SecondaryTextColor);
  }
  DisableRedraw(statusPanel);
  try {
    statusTitle->setText(QString::fromStdString(view.Title));
    mainButton->setVisible(view.FixNow);
    const QColor color = StatusColor(view.Color, palette);
    SetTextColor(statusTitle, color);
    FStatusGlyphs->SetColor(color);
    FSmallStatusGlyphs->SetColor(color);
    statusSmallImage->SetImageIndex(view.Image);
    statusSubtitle->SetCaption(QString::fromStdString(view.Subtitle));
  } catch (...) {
    EnableRedraw(statusPanel);
    throw;
  }
  EnableRedraw(statusPanel);
}

void TForm3::SetLayersState(bool on) { FModule.Settings.SetProtectionEnabled(on); }

void TForm3::OnCountersChanged() { ApplyCounterTexts(); }

void TForm3::ApplyCounterTexts() {
  const TBlockedCounters& c = FModule.Counters();
  labelAdsBlocked->setText(QString::fromStdString(FormatCount(c.requestsBlocked)));
  labelTrackersBlocked->setText(QString::fromStdString(FormatCount(c.trackersBlocked)));
  labelThreatsBlocked->setText(QString::fromStdString(FormatCount(c.threatsBlocked)));
  labelBlockedContent->setText(QString::fromStdString(BlockedContentText(c.bytesBlocked)));
  labelSavedTime->setText(
      QString::fromStdString(SavedTimeText(c.sessionBlockedInitial + c.sessionBlocked)));
  const auto hint = [](QLabel* label, const std::string& first, const std::string& second,
                       const char* indent = "") {
    label->parentWidget()->setToolTip(QString::fromStdString(first + "\r\n" + indent + second));
  };
  hint(labelAdsBlocked, LocalizedText("TForm3.IDS_14", "Total ads blocked since installation:"),
       LocaleNumber(c.requestsBlocked));
  hint(labelTrackersBlocked,
       LocalizedText("TForm3.IDS_11", "Total trackers blocked since installation:"),
       LocaleNumber(c.trackersBlocked), " ");
  hint(labelThreatsBlocked,
       LocalizedText("TForm3.IDS_12", "Total threats blocked since installation:"),
       LocaleNumber(c.threatsBlocked), " ");
  hint(labelBlockedContent,
       LocalizedText("TForm3.IDS_13", "Total traffic blocked since installation:"),
       FormatByteSize(c.bytesBlocked));
}

void TForm3::ManageAppsContainer() {
  if (!FAppsManager) return;
  try {
    FAppsManager->ReloadWorkingState();
  } catch (const std::exception&) {
    // The rows keep their last state.
  }
  DisableRedraw(appsList);
  int rows = 0;
  try {
    QList<TframeAppWorking*> existing = Children<TframeAppWorking>(appsContent, false);
    rows = static_cast<int>(existing.size());
    for (const TAppInfoItem& app : FAppsManager->AppsList()) {
      if (app.FilePath.find("msedgewebview2.exe") != std::string::npos) continue;
      const auto found = std::find_if(existing.begin(), existing.end(), [&](TframeAppWorking* row) {
        return row->filepath() == app.FilePath;
      });
      if (found != existing.end()) {
        (*found)->SetWorking(app.IsWorking);
        (*found)->SetIsProtected(app.IsFiltered);
        continue;
      }
      auto* row = new TframeAppWorking(appsContent, app.IsWorking, app, Dark());
      row->setObjectName(QString("activeapps%1").arg(++rows));
      row->SetIsProtected(app.IsFiltered);
      row->show();
      existing.push_back(row);
    }
  } catch (const std::exception&) {
    // The rows made so far stay.
  }
  EnableRedraw(appsList);
  appsPlaceholder->setText(rows > 0 ? QString()
                                    : QString::fromStdString(LocalizedText(
                                          "TForm3.IDS_21",
                                          "No software found. Add software from the settings "
                                          "button above.")));
  appsPlaceholder->setVisible(rows == 0);
  appsList->setVisible(rows > 0);
}

void TForm3::ApplyTagColors(QWidget* root, bool dark) {
  const TThemePalette palette = GetThemePalette(dark);
  for (QObject* child : root->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget == nullptr || dynamic_cast<TPromoBanner*>(widget) != nullptr) continue;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      const int tag = label->property(kTagProperty).toInt();
      if (tag == 0) SetTextColor(label, palette.TextColor);
      if (tag == 1) SetTextColor(label, palette.SuccessColor);
    }
    ApplyTagColors(widget, dark);
  }
}

void TForm3::setTheme(bool dark) {
  ApplyVclStyle(dark);
  const TThemePalette palette = GetThemePalette(dark);
  if (titleBarPanel != nullptr) {
    SetBackground(titleBarPanel, palette.PanelColor);
    for (QPushButton* button : {btnTitleSettings, btnTitleSupport, btnTitleClose}) {
      QPalette p = button->palette();
      p.setColor(QPalette::ButtonText, palette.TextColor);
      button->setPalette(p);
    }
    if (FMenuGlyphs != nullptr) FMenuGlyphs->SetColor(palette.TextColor);
  }
  SetBackground(findChild<QWidget*>("contentPanel"), palette.BackgroundColor);
  SetBackground(findChild<QWidget*>("protectionPanel"), palette.BorderColor);
  SetBackground(findChild<QWidget*>("historyPanel"), palette.BorderColor);
  SetBackground(findChild<QWidget*>("appsPanel"), palette.PanelColor);
  SetBackground(this, palette.BackgroundColor);
  ApplyTagColors(this, dark);
  for (TframeAppWorking* row : Children<TframeAppWorking>(appsContent, false)) {
    row->SetIsProtected(row->IsProtected());
  }
  for (QWidget* window : QApplication::topLevelWidgets()) ApplyHtmlLabelsTheme(window, dark);
  if (MainWindowHooks().ThemeSettings) MainWindowHooks().ThemeSettings(dark);
  for (TVeqToggle* toggle :
       {sliderAdBlocking, sliderPrivacy, sliderSecurity, sliderAnnoyances, sliderGhost}) {
    ApplyToggleTheme(*toggle, dark);
  }
  for (TVeqGlyphImageList* list : Children<TVeqGlyphImageList>(this, true)) {
    if (list != FStatusGlyphs && list != FSmallStatusGlyphs && list != FMenuGlyphs) {
      list->SetColor(palette.IconColor);
    }
  }
  OnStateChange();
}

void TForm3::ApplyLanguage() {
  TVEQVclLocalizer::ApplyCaptions(this, "TForm3");
  mainButton->SetCaption(
      QString::fromStdString(LocalizedText("TForm3.mainButton.Caption", "Fix Now")));
  ApplyTitleBarTexts();
  SetHints();
  OnStateChange();
}

void TForm3::ShowMainForm() {
  // A window started minimized comes back up as well.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TForm3::ShowMinimizedForm() {
  if (trayIcon->isVisible()) return;
  showMinimized();
}

bool TForm3::IsMainFormVisible() const { return isVisible(); }

void TForm3::RefreshFilters() {
  if (MainWindowHooks().RefreshFilters) MainWindowHooks().RefreshFilters();
}

void TForm3::OnEngineError(const std::string&) { OnStateChange(); }

void TForm3::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Track("page", "main");
  // The rows were last brought up to date while the window was shown: a program may have
  // ended since.
  ManageAppsContainer();
}

}  // namespace veq
