// The settings window on each of its pages, reached through the navigation and the sub-menus as
// the user reaches them. The window reads a registry, lists and settings of our own in a
// temporary data folder.

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "foundation/files/paths.h"
#include "foundation/records/published_addresses.h"
#include "gui/applications/apps_manager.h"
#include "gui/controls/scroll_box.h"
#include "gui/controls/web_label.h"
#include "gui/data_module.h"
#include "gui/ipc/pipe_access.h"
#include "gui/main_window/main_hooks.h"
#include "gui/settings/ghost_frame.h"
#include "gui/settings/settings_form.h"
#include "gui/settings/settings_menus.h"
#include "ipc/ipc_wire.h"
#include "tests/gui/gallery/gallery.h"
#include "tests/support/file_io.h"

namespace veq::gallery {

namespace {

constexpr const char* kSettingsRegistry = R"({
  "groups": [],
  "tags": [{"tagId": 1, "keyword": "orvane"}, {"tagId": 2, "keyword": "default:enabled"},
           {"tagId": 3, "keyword": "default:visible"}],
  "filters": [
    {"filterId": 1, "name": "Tessaline Base", "groupId": 1, "tags": [1, 2, 3],
     "description": "Removes ads from websites in English and many other languages.",
     "subscriptionUrl": "https://lists.example/1.txt"},
    {"filterId": 6, "name": "Tessaline Tracking Protection", "groupId": 2, "tags": [1, 2, 3],
     "description": "Blocks trackers and analytics.", "subscriptionUrl": "https://lists.example/6.txt"},
    {"filterId": 8, "name": "Malware Domains", "groupId": 3, "tags": [3],
     "description": "Known malicious hosts.", "subscriptionUrl": "https://lists.example/8.txt"},
    {"filterId": 9, "name": "Cookie Notices", "groupId": 5, "tags": [3],
     "description": "Hides cookie banners.", "subscriptionUrl": "https://lists.example/9.txt"}
  ]
})";

// The paths of this gallery's data folder; set again for each entry, as other entries use
// folders of their own.
std::string DataRoot() {
  static QTemporaryDir dir;
  const std::string root = dir.path().toStdString() + "/";
  qputenv("TESSALINE_DATA_DIR", QByteArray::fromStdString(root + "data"));
  qputenv("TESSALINE_RUN_DIR", QByteArray::fromStdString(root + "run"));
  TVEQPath::Initialize();
  [[maybe_unused]] static const bool written = [] {
    test::WriteFile(Paths().DefaultFiltersFile, kSettingsRegistry);
    test::WriteFile(Paths().WhitelistFile, "news.example\nshop.example\n");
    test::WriteFile(Paths().CustomRulesFile, "||ads.example^\nexample.org##.banner\n");
    // The user's own list, on by default as every list the user adds.
    test::WriteFile(Paths().CustomFiltersFile, R"({"1000": {"filterId": 1000, "name": "My List",
      "description": "The user's own list.", "subscriptionUrl": "https://mine.example/list.txt",
      "groupId": 1, "defaultEnabled": true, "defaultVisible": true, "enabled": true,
      "custom": true}})");
    return true;
  }();
  return root;
}

// The data module, an empty applications manager and the window, freed with the window.
class TSettingsHolder : public QObject {
 public:
  explicit TSettingsHolder(bool dark) : Module(DefaultPipePath()) {
    Module.Start();
    Module.Settings.SetAnonymousData(false);
    Module.Settings.SetDarkTheme(dark);
    Module.Settings.GetGhost().SetHideReferrer(true);
    Module.Settings.GetGhost().SetHideReferrerString("https://www.example/");
    Module.FilterManager.LoadFilters();
    Manager = std::make_unique<TVEQAppsManager>(Module);
  }
  T_ Module;
  std::unique_ptr<TVEQAppsManager> Manager;
};

// The core's state as a started service sends it, with the explicit proxy's addresses.
constexpr const char* kStartedState =
    R"({"enabledFiltersCount":3,"loadedRulesCount":12000,"lastFilterChecked":1781000000,)"
    R"("enabled":true,"proxyAddresses":["http://127.0.0.1:7860","http://[::1]:7860"],)"
    R"("listSource":2})";

// The window on the page of `message`, then the sub-menu entry `entry` (empty: none), then
// `then` (none: nothing more). With `state` and `roots` the module has received them from the
// service first ("StateSetTo", "RootsProgress").
std::function<std::unique_ptr<QWidget>(bool)> SettingsPage(
    int message, int nav, const char* entry, std::function<void(TfrmSettings&)> then = nullptr,
    const char* state = nullptr, const char* roots = nullptr) {
  return [=](bool dark) -> std::unique_ptr<QWidget> {
    DataRoot();
    auto holder = std::make_unique<TSettingsHolder>(dark);
    if (state != nullptr) holder->Module.IPCClientCommand("StateSetTo", state);
    if (roots != nullptr) {
      // Switched on, as the roots go into the stores.
      holder->Module.Settings.SetHTTPSFiltering(true);
      holder->Module.IPCClientCommand("RootsProgress", roots);
    }
    auto window = std::make_unique<TfrmSettings>(holder->Module);
    TVEQAppsManager* manager = holder->Manager.get();
    window->AppsManager = [manager] { return manager; };
    holder->setParent(window.get());
    holder.release();
    window->ShowPanel(message, false, false);
    if (*entry != '\0') {
      for (TVeqWebLabel* label : window->NavSubFrame(nav)->Entries()) {
        if (label->text() == entry && label->OnClick) label->OnClick();
      }
    }
    if (then) then(*window);
    return window;
  };
}

// The Ghost page scrolled to its end, laid out as shown.
void GhostEnd(TfrmSettings& window) {
  window.show();
  QApplication::processEvents();
  for (QWidget* row : window.Rows()) {
    if (auto* ghost = dynamic_cast<TframeGhost*>(row)) {
      QScrollBar* bar = ghost->scrollBox->verticalScrollBar();
      bar->setValue(bar->maximum());
    }
  }
}

// The Network page of a user outside the service's group: no state from the pipe, the addresses
// the service published for everyone, and no proxy choice. The module reads the user's standing
// when it is made.
std::unique_ptr<QWidget> NetworkOutsideTheGroup(bool dark) {
  const TPipeAccessFactsSource before = SetPipeAccessFactsSource([] {
    return TPipeAccessFacts{.Uid = 1001, .Groups = {1001}, .Group = 990, .UserName = "alice"};
  });
  std::unique_ptr<QWidget> window = SettingsPage(kPageGeneral, 0, "", [](TfrmSettings& settings) {
    std::filesystem::create_directories(Paths().RunDir);
    PublishProxyAddresses({"http://127.0.0.1:7860", "http://[::1]:7860"});
    for (TVeqWebLabel* label : settings.NavSubFrame(0)->Entries()) {
      if (label->text() == "Network" && label->OnClick) label->OnClick();
    }
  })(dark);
  SetPipeAccessFactsSource(before);
  return window;
}

}  // namespace

std::vector<TGalleryEntry> SettingsGallery() {
  const QSize size(810, 523);
  return {
      {"settings-general", size, SettingsPage(kPageGeneral, 0, "")},
      {"settings-orvane", size, SettingsPage(kPageGeneral, 0, "Orvane Manager")},
      {"settings-updates", size, SettingsPage(kPageGeneral, 0, "Updates")},
      {"settings-filtering", size, SettingsPage(kPageGeneral, 0, "Filtering")},
      {"settings-filtering-roots-adding", size,
       SettingsPage(kPageGeneral, 0, "Filtering", nullptr, kStartedState, kRootsAdding)},
      {"settings-filtering-roots-failed", size,
       SettingsPage(kPageGeneral, 0, "Filtering", nullptr, kStartedState, kRootsFailed)},
      {"settings-network", size, SettingsPage(kPageGeneral, 0, "Network", nullptr, kStartedState)},
      {"settings-network-outside", size, NetworkOutsideTheGroup},
      {"settings-others", size, SettingsPage(kPageGeneral, 0, "Others")},
      {"settings-filters", size, SettingsPage(kPageFilters, 1, "")},
      {"settings-adblock", size, SettingsPage(kPageFilters, 1, "Ad Blocking")},
      {"settings-privacy", size, SettingsPage(kPageFilters, 1, "Privacy")},
      {"settings-security", size, SettingsPage(kPageFilters, 1, "Security")},
      {"settings-annoyances", size, SettingsPage(kPageFilters, 1, "Annoyances")},
      {"settings-applications", size, SettingsPage(kPageApplications, 2, "")},
      {"settings-ghost", size, SettingsPage(kPageGhostMode, 3, "")},
      {"settings-ghost-end", size, SettingsPage(kPageGhostMode, 3, "", GhostEnd)},
      {"settings-domains", size, SettingsPage(kPageExceptions, 4, "")},
      {"settings-rules", size, SettingsPage(kPageExceptions, 4, "Custom Rules")},
      {"settings-about", size, SettingsPage(kPageAbout, 5, "")}};
}

}  // namespace veq::gallery
