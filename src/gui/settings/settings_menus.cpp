/*
 * Stacks clickable labels in fixed vertical steps and ties each to a page builder handed in by the
 * settings window. A derived constructor adds its entries in display order and then calls Finish,
 * which sets captions, height and the first selection from the entries present. The filters menu
 * goes on after Finish to put a switch beside four of its labels. A switch click writes the
 * setting first, then selects the label and builds the page, so the page sees the new value.
 * SyncToggles goes the other way and copies the settings into the switches.
 */
#include "gui/settings/settings_menus.h"

#include "foundation/settings/settings_component.h"
#include "gui/controls/toggle.h"
#include "gui/controls/web_label.h"
#include "gui/glyphs/color_text.h"
#include "gui/localization/vcl_localizer.h"
#include "gui/theme/theme.h"

namespace veq {
namespace {

// Serves as both the label height and the step between labels, so entries touch without gaps and
// the menu height is a plain multiple of it.
constexpr int kEntryHeight = 33;
constexpr int kEntryLeft = 50;
constexpr int kMenuWidth = 209;
constexpr int kMenuRightGap = 14;  // right of an entry, or of a layer switch
constexpr int kSwitchWidth = 34;
constexpr int kSwitchGap = 8;  // between an entry and its layer switch

}  // namespace

TSettingsMenu::TSettingsMenu(const std::string& screenPrefix, QWidget* owner)
    : TVeqFrame(screenPrefix, owner) {
  resize(kMenuWidth, 0);
}

// The position comes from the number of entries already stored, so the label must be placed before
// it is pushed: the third entry finds two stored and lands at y = 66. Its width is 209 - 50 - 14 =
// 145.
TVeqWebLabel* TSettingsMenu::AddEntry(const char* name, const char* caption,
                                      std::function<void()> buildPage) {
  auto* label = new TVeqWebLabel(this);
  label->setObjectName(name);
  label->setText(caption);
  label->setGeometry(kEntryLeft, static_cast<int>(FEntries.size()) * kEntryHeight,
                     kMenuWidth - kEntryLeft - kMenuRightGap, kEntryHeight);
  label->SetHoverColor(ColorFromText("$0078FF"));
  label->OnClick = [this, label, buildPage = std::move(buildPage)] {
    SetActiveItem(label);
    if (buildPage) buildPage();
  };
  FEntries.push_back(label);
  return label;
}

// Needs the complete list, because the height is the entry count times 33: six entries give 198,
// two give 66. An entry added later would lie below the fixed height.
void TSettingsMenu::Finish() {
  TVEQVclLocalizer::ApplyCaptions(this, TVEQVclLocalizer::ScreenPrefix(this));
  setFixedHeight(static_cast<int>(FEntries.size()) * kEntryHeight);
  ResetActive();
}

// The check matters because front() on an empty vector is undefined behaviour.
void TSettingsMenu::ResetActive() {
  if (!FEntries.empty()) SetActiveItem(FEntries.front());
}

void TSettingsMenu::SetActiveItem(TVeqWebLabel* label) { SelectWebLabel(this, label); }

TsettingGeneral::TsettingGeneral(QWidget* owner, const TSettingsPages& pages)
    : TSettingsMenu("TsettingGeneral", owner) {
  // The order of these calls sets the order on screen, not the number in the object name:
  // sSpeedButton6 stands above sSpeedButton5 here.
  AddEntry("sSpeedButton1", "Program", pages.Main_General);
  AddEntry("sSpeedButton3", "Orvane Manager", pages.Main_OrvaneManager);
  AddEntry("sSpeedButton2", "Updates", pages.Main_Updates);
  AddEntry("sSpeedButton6", "Filtering", pages.Main_Filtering);
  AddEntry("sSpeedButton5", "Network", pages.Main_Network);
  AddEntry("sSpeedButton4", "Others", pages.Main_Others);
  Finish();
}

TframeMenuFilters::TframeMenuFilters(QWidget* owner, const TSettingsPages& pages,
                                     TSettingsComponent& settings)
    : TSettingsMenu("TframeMenuFilters", owner), FSettings(settings) {
  AddEntry("sSpeedButton1", "Settings", pages.Filters_General);
  TVeqWebLabel* adBlock = AddEntry("sSpeedButton2", "Ad Blocking", pages.Filters_AdBlock);
  TVeqWebLabel* privacy = AddEntry("sSpeedButton4", "Privacy", pages.Filters_Privacy);
  TVeqWebLabel* security = AddEntry("sSpeedButton3", "Security", pages.Filters_Security);
  TVeqWebLabel* annoyances = AddEntry("sSpeedButton5", "Annoyances", pages.Filters_Annoyances);
  Finish();
  // The first entry, "Settings", gets no switch. Switches are not entries, so adding them after
  // Finish leaves the height right.
  FToggleAdBlock = AddLayerToggle(
      adBlock, settings.GetAdBlocking(), [&settings](bool on) { settings.SetAdBlocking(on); },
      pages.Filters_AdBlock);
  FToggleSecurity = AddLayerToggle(
      security, settings.GetSecurity(), [&settings](bool on) { settings.SetSecurity(on); },
      pages.Filters_Security);
  FTogglePrivacy = AddLayerToggle(
      privacy, settings.GetTrackers(), [&settings](bool on) { settings.SetTrackers(on); },
      pages.Filters_Privacy);
  FToggleAnnoyances = AddLayerToggle(
      annoyances, settings.GetAnnoyances(), [&settings](bool on) { settings.SetAnnoyances(on); },
      pages.Filters_Annoyances);
}

TVeqToggle* TframeMenuFilters::AddLayerToggle(TVeqWebLabel* label, bool checked,
                                              std::function<void(bool on)> write,
                                              std::function<void()> buildPage) {
  auto* toggle = new TVeqToggle(this);
  ApplyToggleTheme(*toggle, FSettings.GetDarkTheme());
  toggle->resize(kSwitchWidth, 14);
  toggle->SetSliderWithoutClick(checked);
  // The write must come before buildPage: the builder reads the layer setting again to decide
  // whether the page is dimmed. With the order reversed, switching ad blocking off would still
  // build the page as if it were on.
  toggle->OnClick = [this, toggle, label, write = std::move(write),
                     buildPage = std::move(buildPage)] {
    write(toggle->SliderOn());
    SetActiveItem(label);
    if (buildPage) buildPage();
  };
  FToggles.emplace_back(toggle, label);
  PlaceToggles();
  return toggle;
}

// Computes everything from the current width and the label's unchanged x and y, so repeated calls
// give the same result. At width 209 a switch sits at x = 209 - 34 - 14 = 161 and its label
// shrinks to 161 - 8 - 50 = 103, which keeps the label from reaching under the switch. A switch 14
// high is placed (33 - 14) / 2 = 9 below the label's top.
void TframeMenuFilters::PlaceToggles() {
  for (const auto& [toggle, label] : FToggles) {
    toggle->move(width() - kSwitchWidth - kMenuRightGap,
                 label->y() + (label->height() - toggle->height()) / 2);
    label->resize(toggle->x() - kSwitchGap - label->x(), label->height());
  }
}

// Keeps the switches at the right edge when the menu's width changes; before any switch exists the
// loop has nothing to do.
void TframeMenuFilters::resizeEvent(QResizeEvent* event) {
  TSettingsMenu::resizeEvent(event);
  PlaceToggles();
}

// Going through the click handler instead would write each setting back and build four pages in a
// row.
void TframeMenuFilters::SyncToggles() {
  FToggleAdBlock->SetSliderWithoutClick(FSettings.GetAdBlocking());
  FToggleSecurity->SetSliderWithoutClick(FSettings.GetSecurity());
  FTogglePrivacy->SetSliderWithoutClick(FSettings.GetTrackers());
  FToggleAnnoyances->SetSliderWithoutClick(FSettings.GetAnnoyances());
}

TframeMenuExceptions::TframeMenuExceptions(QWidget* owner, const TSettingsPages& pages)
    : TSettingsMenu("TframeMenuExceptions", owner) {
  AddEntry("sSpeedButton1", "Whitelisted Domains", pages.Exceptions_Domains);
  AddEntry("sSpeedButton2", "Custom Rules", pages.Exceptions_Rules);
  Finish();
}

}  // namespace veq
