#pragma once
// What the main window opens in windows made after it: the settings window's pages, the filter
// log, the filter-list pages' reload and the first-run splash. Those windows fill the hooks when
// they are made; an empty hook does nothing (the splash's raises, which ends the first-run state).

#include <functional>

class QWidget;

namespace veq {

// The settings window's pages by their window message.
inline constexpr int kPageGeneral = 1325;
inline constexpr int kPageFilters = 1326;
inline constexpr int kPageApplications = 1327;
inline constexpr int kPageExceptions = 1328;
inline constexpr int kPageAbout = 1329;
inline constexpr int kPageGhostMode = 1330;

struct TMainWindowHooks {
  std::function<void(int page)> ShowSettingsPage;
  // The settings window takes the theme: its navigation glyphs, captions and switches.
  std::function<void(bool dark)> ThemeSettings;
  std::function<void()> ShowFilterLog;
  // The filter-list pages reload their lists.
  std::function<void()> RefreshFilters;
  // The main window's state changed (a service message, a local switch): the settings' rows that
  // show the service's state follow it.
  std::function<void()> StateChanged;
  // Shows the "Finalizing setup..." splash over the blurred, disabled `owner`; the splash removes
  // the blur and enables the owner when it ends.
  std::function<void(QWidget& owner)> ShowSplash;
};

// The program-wide hooks, used on the main thread.
TMainWindowHooks& MainWindowHooks();

}  // namespace veq
