#include "gui/applications/browser_monitor.h"

#include <algorithm>
#include <set>

#include "gui/applications/desktop_entries.h"

namespace veq {
namespace {

bool IsBrowser(const TDesktopEntry& entry) {
  return std::find(entry.Categories.begin(), entry.Categories.end(), "WebBrowser") !=
         entry.Categories.end();
}

TRegistryBrowserItem BrowserItem(TRootKey root, const TDesktopEntry& entry) {
  TRegistryBrowserItem item{root, entry.Id, entry.Name, entry.Comment, entry.Path, {}, entry.Icon};
  if (!item.Path.empty()) item.FileName = item.Path.substr(item.Path.rfind('/') + 1);
  // Opera's builds start under several names; its processes are all "opera".
  if (item.Name.find("Opera") != std::string::npos) item.FileName = "opera";
  return item;
}

}  // namespace

TBrowserMonitor::TBrowserMonitor() {
  FRegMonitor.OnChange = [this] {
    LoadBrowsers();
    if (OnBrowsersChanged) OnBrowsersChanged();
  };
  LoadBrowsers();
  FRegMonitor.SetActive(true);
}

void TBrowserMonitor::LoadBrowsers() {
  std::vector<TRegistryBrowserItem> browsers;
  std::set<std::string> ids;
  std::vector<std::string> watched;
  auto read = [&](TRootKey root, const std::string& folder) {
    watched.push_back(folder);
    for (const TDesktopEntry& entry : ReadDesktopEntries(folder)) {
      // Every entry of the id hides the later folders' ones, browser or not.
      if (!ids.insert(entry.Id).second) continue;
      if (!IsBrowser(entry)) continue;
      browsers.push_back(BrowserItem(root, entry));
      // A folder watch misses edits made in place.
      watched.push_back(entry.FilePath);
    }
  };
  read(TRootKey::rkCurrentUser, UserApplicationsFolder());
  for (const std::string& folder : SystemApplicationsFolders())
    read(TRootKey::rkLocalMachine, folder);

  FBrowsers = std::move(browsers);
  FRegMonitor.SetMonitoredPaths(watched);
}

}  // namespace veq
