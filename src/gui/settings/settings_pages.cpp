// The settings window's page builders and the handlers of their rows.

#include "foundation/files/paths.h"
#include "foundation/filters/filter_details.h"
#include "foundation/records/ipc_records.h"
#include "foundation/records/published_addresses.h"
#include "gui/applications/apps_page.h"
#include "gui/applications/pick_app.h"
#include "gui/controls/toggle.h"
#include "gui/data_module.h"
#include "gui/diagnostics/gui_debug.h"
#include "gui/filters/exceptions_frame.h"
#include "gui/filters/filters_frame.h"
#include "gui/https/https_agree_form.h"
#include "gui/https/https_exclusions_form.h"
#include "gui/localization/localization.h"
#include "gui/main_window/main_texts.h"
#include "gui/seams/prompter.h"
#include "gui/settings/ghost_frame.h"
#include "gui/settings/option_frames.h"
#include "gui/settings/settings_form.h"

namespace veq {
namespace {

// Used both to read the list's state for the switch and to send the change, so the two always
// concern the same filter list.
constexpr int kAntiCircumventionList = 21;

// Puts the window's name before the id, so "IDS_19" is looked up as "TfrmSettings.IDS_19", with
// the English text passed along as the default.
std::string SettingsText(const char* id, const char* defaultText) {
  return LocalizedText(std::string("TfrmSettings.") + id, defaultText);
}

// Runs a page builder between BeginUpdate and EndUpdate; a failing step leaves the rows added
// until then.
template <typename Body>
void Build(TfrmSettings& window, Body body) {
  // The body runs before this returns, so a caller may capture its own locals by reference. A
  // return inside the body leaves only the body, and EndUpdate still follows, as it does after a
  // caught exception; the pair must stay balanced on both paths.
  window.BeginUpdate();
  try {
    window.ClearSettings();
    body();
  } catch (const std::exception&) {
  }
  window.EndUpdate();
}

}  // namespace

void TfrmSettings::Main_General() {
  Build(*this, [this] {
    // The row handlers capture this reference and run long after the builder has returned. That is
    // valid because a captured reference is bound to the settings object in FModule, not to the
    // local name.
    TSettingsComponent& settings = FModule.Settings;
    AddTitle(
        SettingsText("IDS_19", "Program Settings"),
        SettingsText("IDS_20", "Manage general settings for default behaviour of the software"));
    AddSlider(settings.GetLaunchAtStartup(), true, SettingsText("IDS_21", "Launch at sign-in"),
              SettingsText("IDS_22", "Launch Tessaline on system start-up"),
              [&settings](bool value, TVeqToggle&) { settings.SetLaunchAtStartup(value); });
    AddSlider(settings.GetShowNotifications(), true, SettingsText("IDS_23", "Show Notifications"),
              SettingsText("IDS_24", "Show all notifications in the notification area"),
              [&settings](bool value, TVeqToggle&) { settings.SetShowNotifications(value); });
    // The main window's hint filter reads the setting at every hint, so this takes effect
    // program-wide at once.
    AddSlider(settings.GetShowHints(), true, SettingsText("IDS_25", "Show Hints"),
              SettingsText("IDS_26", "Show hints while hovering over elements of interest"),
              [&settings](bool value, TVeqToggle&) { settings.SetShowHints(value); });
    // The choice's own event must return before the page it sits on is rebuilt.
    AddFrame(new TframeLanguage(FPage, settings, [this] {
      // The window is the context object of the queued call, so Qt discards the call if the window
      // is destroyed before the event loop gets to it.
      QMetaObject::invokeMethod(
          this, [this] { WMLanguageChange(); }, Qt::QueuedConnection);
    }));
    AddLink("Export debug logs...", [] { TGUIDebug::CollectDebugLogs(); });
  });
}

void TfrmSettings::Main_OrvaneManager() {
  Build(*this, [this] {
    TSettingsComponent& settings = FModule.Settings;
    AddTitle(
        SettingsText("IDS_27", "Orvane Manager"),
        SettingsText("IDS_28", "Orvane Manager will help you fine-tune every website you visit"));
    AddSlider(settings.GetOrvaneManager(), true, SettingsText("IDS_29", "Enable Orvane Manager"),
              SettingsText("IDS_30", "Show \"Orvane Manager\" while browsing websites"),
              [&settings](bool value, TVeqToggle&) { settings.SetOrvaneManager(value); });
    // Both switches are passed as enabled whatever their values, so auto-hide can be set while the
    // manager itself is off. Neither handler rebuilds the page.
    AddSlider(settings.GetOrvaneManagerAutoHide(), true,
              SettingsText("IDS_31", "Auto-Hide Orvane Manager"),
              SettingsText("IDS_32",
                           "Automatically hide \"Orvane Manager\" icon after website has loaded"),
              [&settings](bool value, TVeqToggle&) { settings.SetOrvaneManagerAutoHide(value); });
  });
}

void TfrmSettings::Main_Updates() {
  Build(*this, [this] {
    TSettingsComponent& settings = FModule.Settings;
    AddTitle(SettingsText("IDS_33", "Update Settings"),
             SettingsText("IDS_34", "Manage software and filter updates"));
    AddSlider(
        settings.GetAutoUpdate(), true, SettingsText("IDS_35", "Automatic Updates"),
        SettingsText("IDS_36",
                     "Allow Tessaline to update silently in the background if a new version is "
                     "detected"),
        [&settings](bool value, TVeqToggle&) { settings.SetAutoUpdate(value); });
    // The frame is given the settings object itself, so its choices need no handler here.
    AddFrame(new TframeUpdates(FPage, settings));
  });
}

void TfrmSettings::Main_Network() {
  Build(*this, [this] {
    AddTitle(SettingsText("IDS_37", "Network Settings"),
             SettingsText("IDS_38", "Change proxy settings"));
    // A user outside the service's group gets no state: the service publishes them for all.
    std::vector<std::string> addresses = FModule.ServiceInfo().State.proxyAddresses;
    if (addresses.empty()) addresses = ReadPublishedProxyAddresses();
    // How the service itself goes online: a user the pipe refuses could pick a way that never
    // reaches it, so none is offered, as the main window offers no switch.
    const bool proxyChoice = !LockedOut(FModule.ServiceInfo());
    // The address row is added in both cases and is told whether a choice is offered. A locked-out
    // user therefore gets the title and the addresses, while others also get the proxy settings
    // row.
    AddFrame(new TframeProxyAddress(FPage, addresses, proxyChoice));
    if (proxyChoice) AddFrame(new TframeProxySettings(FPage, FModule.Settings));
  });
}

void TfrmSettings::Main_Filtering() {
  Build(*this, [this] {
    TSettingsComponent& settings = FModule.Settings;
    AddTitle(SettingsText("IDS_54", "Filtering"),
             SettingsText("IDS_55", "Manage filtering settings and exceptions"));
    // The only switch on this page that uses the toggle argument: its handler may have to put the
    // switch back when the user declines. The other handlers write the value as it comes.
    AddSlider(settings.GetHTTPSFiltering(), true, SettingsText("IDS_57", "Filter HTTPS protocol"),
              SettingsText("IDS_58", "Remove ads and trackers from secure (https://) pages"),
              [this](bool value, TVeqToggle& toggle) { HttpsSwitchChange(value, toggle); });
    AddFrame(new TframeRootsProgress(FPage, FModule, Dark()));
    AddSlider(
        settings.GetBankingExcluded(), true, SettingsText("IDS_50", "Allow important websites"),
        SettingsText("IDS_51",
                     "Exclude banking, payment gateways and sensitive websites from filtering"),
        [&settings](bool value, TVeqToggle&) { settings.SetBankingExcluded(value); });
    AddLink(SettingsText("IDS_60", "Manage domain exclusions..."), [] {
      // Without a dialog instance the click does nothing.
      if (TfrmHTTPSExclusions* dialog = TfrmHTTPSExclusions::Instance()) {
        Prompter().ExecDialog(*dialog);
      }
    });
    AddLink(SettingsText("IDS_61", "Reinstall Certificate"), [this] { ReinstallCertificate(); });
  });
}

void TfrmSettings::Main_Others() {
  Build(*this, [this] {
    TSettingsComponent& settings = FModule.Settings;
    AddTitle(SettingsText("IDS_39", "Miscellaneous Settings"),
             SettingsText("IDS_40", "Other settings available for Tessaline"));
    AddSlider(
        settings.GetAnonymousData(), true, SettingsText("IDS_41", "Send Anonymous Usage Data"),
        SettingsText("IDS_42",
                     "Help us make Tessaline even better. Send anonymous data about software UI "
                     "usage, crashes or bugs"),
        [&settings](bool value, TVeqToggle&) { settings.SetAnonymousData(value); });
    // The setting's change event re-themes every window.
    AddSlider(settings.GetDarkTheme(), true, SettingsText("IDS_43", "Enable Dark Theme"),
              SettingsText("IDS_44",
                           "Dark mode theme is very convenient for eye strain during the night"),
              [&settings](bool value, TVeqToggle&) { settings.SetDarkTheme(value); });
  });
}

void TfrmSettings::Filters_General() {
  Build(*this, [this] {
    TSettingsComponent& settings = FModule.Settings;
    AddTitle(SettingsText("IDS_1", "Filter Settings"),
             SettingsText("IDS_2", "Control default operation of filters"));
    AddSlider(
        settings.GetAutoLanguage(), true,
        SettingsText("IDS_3", "Automatically activate language-specific filters"),
        SettingsText("IDS_4", "Tessaline automatically adds filters based on website language"),
        [&settings](bool value, TVeqToggle&) { settings.SetAutoLanguage(value); });
    // This switch shows the state of a filter list and not a value of the settings component, so
    // it is read from the filter manager on each opening.
    const IFilterPtr list = FModule.FilterManager.GetFilter(kAntiCircumventionList);
    // A list the manager does not have counts as off; the null test must come first, before
    // GetEnabled is called. The switch stays usable in that case.
    AddSlider(list != nullptr && list->GetEnabled(), true,
              SettingsText("IDS_5", "Enable Anti-Circumvention "),
              SettingsText("IDS_6",
                           "Tessaline will try to fight against the detection of ad blockers, the "
                           "reinsertion of ads and other malicious techniques"),
              [this](bool value, TVeqToggle&) { AntiCircumventionChange(value); });
  });
}

// Shared by the four layer pages, which differ only in texts, filter groups and layer setting. The
// caller reads layerOn at the moment of the call, so a menu switch that has just written its
// setting gets a page in the new state.
void TfrmSettings::FiltersPage(const char* titleId, const char* title, const char* descrId,
                               const char* descr, std::vector<int> groups, bool layerOn) {
  Build(*this, [&] {
    AddTitle(SettingsText(titleId, title), SettingsText(descrId, descr));
    // The groups arrive as int and the frame takes std::int32_t, hence the copy through iterators.
    AddFrame(new TframeFilters(FModule, std::vector<std::int32_t>(groups.begin(), groups.end()),
                               layerOn, FPage));
  });
  // Stands outside the build, so the menu's switches are brought in line even when building the
  // rows failed part way.
  SyncFilterMenuToggles();
}

void TfrmSettings::Filters_AdBlock() {
  // The only one of these pages that shows two groups, 1 and 4, under a single layer switch.
  FiltersPage("IDS_7", "Ad Blocking", "IDS_8", "Filters that block ads on websites", {1, 4},
              FModule.Settings.GetAdBlocking());
}

void TfrmSettings::Filters_Privacy() {
  // The layer behind this page is the trackers setting, the same one the Privacy switch of the
  // sub-menu writes; the two must stay paired or the page would be dimmed by another layer's
  // state.
  FiltersPage("IDS_9", "Privacy Filters", "IDS_10", "Stop websites from tracking you", {2},
              FModule.Settings.GetTrackers());
}

void TfrmSettings::Filters_Security() {
  FiltersPage("IDS_11", "Security Filters", "IDS_12",
              "Prevent malicious links, crypto miners, adult sites and more", {3},
              FModule.Settings.GetSecurity());
}

void TfrmSettings::Filters_Annoyances() {
  FiltersPage("IDS_64", "Annoyances", "IDS_65",
              "Block popups, cookie notices, anti-adblock warnings and other annoyances", {5},
              FModule.Settings.GetAnnoyances());
}

// The manager is asked for on each opening, so a page opened too early shows only its title and a
// later opening fills it.
void TfrmSettings::Applications_General() {
  Build(*this, [this] {
    AddTitle(SettingsText("IDS_13", "Filter Application"),
             SettingsText("IDS_14", "Select which applications to filter"));
    TVEQAppsManager* manager = AppsManager ? AppsManager() : nullptr;
    if (manager == nullptr) return;  // before the main window's set-up
    // Created on the first opening that has a manager and kept for later ones. It holds on to the
    // manager of that first time, while the page frame is made anew on each opening.
    if (!FPicker) {
      FPicker = std::make_unique<TPickApp>(*manager);
      // Looks the frame up at the time of use instead of storing a pointer, because the frame is
      // freed when the page is cleared. The result is nullptr while another page is shown, so
      // users of this callback must expect that.
      FPicker->GetAppsFrame = [this] { return AppsFrame(); };
    }
    AddFrame(new TframeApps(FPage, *manager, *FPicker, Dark()));
  });
}

void TfrmSettings::GhostMode_General() {
  Build(*this, [this] {
    AddTitle(SettingsText("IDS_53", "Ghost Mode"),
             SettingsText("IDS_56", "Protect your privacy on the Internet, become invisible"));
    AddFrame(new TframeGhost(FPage, FModule.Settings));
  });
}

void TfrmSettings::Exceptions_Domains() {
  Build(*this, [this] {
    AddTitle(SettingsText("IDS_15", "Whitelisted Domains"),
             SettingsText("IDS_16",
                          "The ads on the websites added to this Whitelist will not be blocked"));
    // Whitelist and custom rules share one frame class; the file and the flag tell them apart,
    // true here and false for the rules.
    AddFrame(new TframeExceptions(FModule, Paths().WhitelistFile, true, FPage));
  });
}

void TfrmSettings::Exceptions_Rules() {
  Build(*this, [this] {
    AddTitle(SettingsText("IDS_17", "Custom Filter Rules"),
             SettingsText("IDS_18", "Enter filter rules to apply to websites"));
    AddFrame(new TframeExceptions(FModule, Paths().CustomRulesFile, false, FPage));
  });
}

void TfrmSettings::About_General() {
  // No title row is added here; the frame is the whole page.
  Build(*this, [this] { AddFrame(new TframeAbout(FPage, FModule.Settings)); });
}

// The switch has already moved when this runs, but the setting has not changed yet. Turning on
// needs the consent dialog and turning off needs a confirmation; the setting is written only after
// agreement, otherwise the switch goes back to where it was.
void TfrmSettings::HttpsSwitchChange(bool value, TVeqToggle& toggle) {
  TSettingsComponent& settings = FModule.Settings;
  if (value) {
    TfHttpsAgree* consent = TfHttpsAgree::Instance();
    // A missing dialog is treated like a refusal, so HTTPS filtering is not turned on without
    // consent.
    if (consent != nullptr && Prompter().ExecDialog(*consent)) {
      settings.SetHTTPSFiltering(true);
    } else {
      // Must not count as a click: that would call this handler again with false, and a user who
      // had just declined consent would be asked whether to disable HTTPS filtering.
      toggle.SetSliderWithoutClick(false);
    }
    return;
  }
  if (Prompter().AskYesCancel(
          "Tessaline",
          SettingsText("IDS_59",
                       "Disabling HTTPS protocol will prevent Tessaline from working on sites "
                       "like YouTube, Twitter and others. Are you sure?"))) {
    settings.SetHTTPSFiltering(false);
  } else {
    // The setting is still on at this point, so only the picture needs correcting; a click here
    // would open the consent dialog.
    toggle.SetSliderWithoutClick(true);
  }
}

// Goes to the service as a command with a one-element list of filter states, and no setting is
// written. The next opening of the page takes its switch position from the filter manager again.
void TfrmSettings::AntiCircumventionChange(bool value) {
  const TFilterSubscription state =
      TFilterSubscription::Create(kAntiCircumventionList, value, true);
  FModule.IPCClient.SendTypedCommand("SetFilterState", TSetFilterStates::Create({state}));
}

// The connection is tested first, so the question about browsers is reached only after the command
// has been handed to the client. The command goes out before the question, so answering no skips
// the restart and does not undo the reinstall.
void TfrmSettings::ReinstallCertificate() {
  // The client drops a command silently while it is not connected: telling the user it worked
  // would be false.
  if (!FModule.IPCClient.GetIsConnected()) {
    Prompter().ShowMessage(
        TMessageKind::mkInformation, "Tessaline",
        LocalizedText("TframeFilters.ServiceUnavailable",
                      "The filtering service is unavailable. Please try again when it is "
                      "connected."));
    return;
  }
  FModule.IPCClient.SendCommand("ReinstallCertificate");
  if (Prompter().AskYesNo(
          "Tessaline",
          SettingsText("IDS_63",
                       "Certificate reinstalled successfully. Would you like to restart all "
                       "opened browsers?"))) {
    // The callback is a public, replaceable member; calling an empty std::function would throw, so
    // a yes without a callback does nothing.
    if (RestartBrowsers) RestartBrowsers();
  }
}

}  // namespace veq
