#include "gui/settings/ghost_frame.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <charconv>
#include <optional>
#include <string_view>

#include "foundation/settings/settings_component.h"
#include "gui/controls/scroll_box.h"
#include "gui/controls/toggle.h"
#include "gui/localization/localization.h"
#include "gui/localization/vcl_localizer.h"
#include "gui/settings/row_frames.h"

namespace veq {
namespace {

// The whole text as a number: leading blanks, an optional sign and digits, nothing else.
std::optional<std::int32_t> WholeNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string GhostText(const char* id, const char* defaultText) {
  return LocalizedText(std::string("TframeGhost.") + id, defaultText);
}

}  // namespace

TframeGhost::TframeGhost(QWidget* owner, TSettingsComponent& settings)
    : TVeqFrame("TframeGhost", owner),
      panelMainSwitch(new QWidget(this)),
      scrollBox(new TScrollBox(this)),
      mainSlider(nullptr),
      FSettings(settings),
      FContent(new QWidget(scrollBox)),
      FRows(new QVBoxLayout(FContent)) {
  panelMainSwitch->setObjectName("panelMainSwitch");
  panelMainSwitch->setFixedHeight(49);
  scrollBox->setObjectName("scrollBox");
  scrollBox->setFrameShape(QFrame::NoFrame);
  scrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollBox->setWidgetResizable(true);
  FRows->setContentsMargins(20, 0, 20, 0);
  FRows->setSpacing(0);
  FRows->addStretch();
  scrollBox->setWidget(FContent);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(panelMainSwitch);
  page->addWidget(scrollBox, 1);
  TVEQVclLocalizer::ApplyCaptions(this, "TframeGhost");

  const bool dark = FSettings.GetDarkTheme();
  mainSlider =
      new TframeSlider(panelMainSwitch, dark, FSettings.GetGhost().GetEnabled(), true,
                       GhostText("IDS_37", "Enable Ghost Mode"), "",
                       [this](bool value, TVeqToggle& toggle) { SetEnabledSlider(value, toggle); });
  mainSlider->setObjectName("mainSliderGhost1");
  auto* top = new QVBoxLayout(panelMainSwitch);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(mainSlider, 0, Qt::AlignTop);
  Ninja_Settings();
}

void TframeGhost::AddRow(QWidget* row) {
  row->setObjectName(QString("objx%1").arg(FContent->children().size()));
  FRows->insertWidget(FRows->count() - 1, row);  // above the closing stretch
}

void TframeGhost::Ninja_Settings() {
  TGhostSettings ghost = FSettings.GetGhost();
  const bool enabled = ghost.GetEnabled();
  const bool dark = FSettings.GetDarkTheme();
  // The handlers' accessor; the store outlives the page.
  TGhostSettings writer = ghost;

  const auto title = [&](const char* titleId, const char* titleText, const char* descrId,
                         const char* descrText) {
    AddRow(new TframeTitle(FContent, dark, GhostText(titleId, titleText),
                           GhostText(descrId, descrText), true));
  };
  const auto slider = [&](bool isOn, const char* titleId, const char* titleText,
                          const char* descrId, const char* descrText,
                          void (TGhostSettings::*write)(bool)) {
    AddRow(new TframeSlider(
        FContent, dark, isOn, enabled, GhostText(titleId, titleText), GhostText(descrId, descrText),
        [writer, write](bool value, TVeqToggle&) mutable { (writer.*write)(value); }));
  };
  const auto sliderEx = [&](bool isOn, const char* titleId, const char* titleText,
                            const char* descrId, const char* descrText, const std::string& text,
                            const std::string& hint, void (TGhostSettings::*write)(bool),
                            std::function<void(const std::string&)> onText) {
    AddRow(new TframeSliderEx(
        FContent, dark, isOn, enabled, GhostText(titleId, titleText), GhostText(descrId, descrText),
        text, hint, [writer, write](bool value, TVeqToggle&) mutable { (writer.*write)(value); },
        std::move(onText)));
  };
  const auto textWriter = [writer](void (TGhostSettings::*write)(const std::string&)) {
    return [writer, write](const std::string& text) mutable { (writer.*write)(text); };
  };

  title("IDS_0", "Web tracking", "IDS_1",
        "General anti-tracking methods applied while web browsing ");
  slider(ghost.GetDoNotTrack(), "IDS_2", "Send DNT header (Do Not Track) when opening websites",
         "IDS_3",
         "The DNT request header indicates the user's tracking preference. It lets users "
         "indicate whether they would prefer privacy rather than personalized content",
         &TGhostSettings::SetDoNotTrack);
  slider(ghost.GetRemoveGHeader(), "IDS_4", "Hide Google headers from HTTP requests", "IDS_5",
         "Google Chrome uses \"X-Client-Data\" headers to identify your browser",
         &TGhostSettings::SetRemoveGHeader);
  slider(ghost.GetHideSearchQueries(), "IDS_6", "Hide your search queries", "IDS_7",
         "Hide the search query you used to navigate through search results",
         &TGhostSettings::SetHideSearchQueries);
  sliderEx(ghost.GetStripTrackingParams(), "IDS_8", "Remove tracking parameters from URLs", "IDS_9",
           "A tracking parameter is a defined piece of code that's added "
           "to the end of a URL",
           ghost.GetTrackingParams(), GhostText("IDS_10", "Comma-separated list of parameters"),
           &TGhostSettings::SetStripTrackingParams, textWriter(&TGhostSettings::SetTrackingParams));
  sliderEx(ghost.GetHideReferrer(), "IDS_11", "Hide Referer", "IDS_12",
           "Modify your referer when opening third-party resources", ghost.GetHideReferrerString(),
           GhostText("IDS_13", "Enter a custom referer URL"), &TGhostSettings::SetHideReferrer,
           textWriter(&TGhostSettings::SetHideReferrerString));
  sliderEx(ghost.GetHideUserAgent(), "IDS_14", "Change User Agent", "IDS_15",
           "Prevent websites knowing your OS/Browser versions", ghost.GetHideUserAgentString(),
           GhostText("IDS_16", "Enter a custom user-agent"), &TGhostSettings::SetHideUserAgent,
           textWriter(&TGhostSettings::SetHideUserAgentString));
  sliderEx(ghost.GetDestroyCookies(), "IDS_17", "Automatically delete cookies", "IDS_18",
           "Destroy received cookies after specified minutes:",
           std::to_string(ghost.GetDestroyCookiesTime()), "120", &TGhostSettings::SetDestroyCookies,
           [writer](const std::string& text) mutable {
             // A text that is not a whole number keeps the last valid one stored.
             if (const auto minutes = WholeNumber(text)) writer.SetDestroyCookiesTime(*minutes);
           });
  sliderEx(ghost.GetHideIpAddress(), "IDS_19", "Change IP address", "IDS_20",
           "Modify the IP address sent by \"X-Forwarded-For\" and \"X-Real-IP\" headers. Enter "
           "any IP address:",
           ghost.GetHideIpAddressString(), "127.0.0.1", &TGhostSettings::SetHideIpAddress,
           textWriter(&TGhostSettings::SetHideIpAddressString));
  // The Windows tracking group (Chrome's reporting tool, the Advertising ID, Windows telemetry)
  // has no rows: those switches act on Windows alone. Their settings stay in the store as they
  // are.
}

void TframeGhost::SetEnabledSlider(bool isEnabled, TVeqToggle& owner) {
  FSettings.GetGhost().SetEnabled(isEnabled);
  const bool on = owner.SliderOn();
  for (QObject* child : FContent->children()) {
    if (auto* rowEx = dynamic_cast<TframeSliderEx*>(child)) {
      rowEx->sSlider1->setEnabled(on);
      rowEx->UpdateEditEnabled();
    } else if (auto* row = dynamic_cast<TframeSlider*>(child)) {
      row->sSlider1->setEnabled(on);
    }
  }
}

}  // namespace veq
