#pragma once
// What the main window does with the service's messages and the local setting changes that the
// data module handles; the main window implements it. Calls come on the main thread.

#include <string>

namespace veq {

class IMainView {
 public:
  virtual ~IMainView() = default;
  // The protection state may have changed: a protection switch, HTTPS filtering, "StateSetTo".
  virtual void OnStateChange() = 0;
  virtual void setTheme(bool dark) = 0;
  // The blocked counters of the data module changed ("AllBlocked").
  virtual void OnCountersChanged() = 0;
  virtual void ShowMainForm() = 0;
  // A tray balloon, shown at once.
  virtual void ShowBalloon(const std::string& title, const std::string& text) = 0;
  // The filter-list pages reload their lists after a custom list was added.
  virtual void RefreshFilters() = 0;
  // The core failed to start; `message` is the service's text.
  virtual void OnEngineError(const std::string& message) = 0;
  // Whether the main window is shown now.
  virtual bool IsMainFormVisible() const = 0;
  // Refreshes the running protected applications the main window lists.
  virtual void ManageAppsContainer() = 0;
};

}  // namespace veq
