#pragma once
// The browsers the desktop knows: desktop entries whose Categories hold "WebBrowser", from the
// user's applications folder and the system's, kept current by a watch of those folders. A user
// entry hides a system entry with the same desktop-file id. Lives on the main thread.

#include <functional>
#include <string>
#include <vector>

#include "gui/applications/registry_monitor.h"

namespace veq {

// Where an entry was read: the user's folder or the system's.
enum class TRootKey { rkCurrentUser, rkLocalMachine };

struct TRegistryBrowserItem {
  TRootKey RootKey = TRootKey::rkLocalMachine;
  std::string KeyName;  // the desktop-file id, the identity of a browser
  std::string Name;
  std::string Description;
  std::string Path;      // the resolved program; empty when the entry names none
  std::string FileName;  // its file name, "opera" for every Opera
  std::string Icon;
};

class TBrowserMonitor {
 public:
  // Loads the browsers and starts watching.
  TBrowserMonitor();

  // Reads the folders again.
  void LoadBrowsers();
  // The user's entries first, then the system's, in folder order.
  const std::vector<TRegistryBrowserItem>& Browsers() const { return FBrowsers; }

  // After the watch saw changes and the browsers were read again.
  std::function<void()> OnBrowsersChanged;

 private:
  TRegistryMonitor FRegMonitor;
  std::vector<TRegistryBrowserItem> FBrowsers;
};

}  // namespace veq
