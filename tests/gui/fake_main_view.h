/*
 * Turns each void call into a line of text in one shared list, arguments included, so a test can
 * compare both the calls and their order at once.
 */
#pragma once
// A main view that records what the data module asks of it, for desktop tests.

#include <string>
#include <vector>

#include "gui/main_view.h"

namespace veq::test {

class FakeMainView : public IMainView {
 public:
  void OnStateChange() override { calls.push_back("OnStateChange"); }
  void setTheme(bool dark) override {
    calls.push_back(dark ? "setTheme(dark)" : "setTheme(light)");
  }
  void OnCountersChanged() override { calls.push_back("OnCountersChanged"); }
  void ShowMainForm() override { calls.push_back("ShowMainForm"); }
  void ShowBalloon(const std::string& title, const std::string& text) override {
    calls.push_back("ShowBalloon(" + title + "|" + text + ")");
  }
  void RefreshFilters() override { calls.push_back("RefreshFilters"); }
  void OnEngineError(const std::string& message) override {
    calls.push_back("OnEngineError(" + message + ")");
  }

  // Not recorded, and independent of ShowMainForm, which leaves visible as it is; a test sets the
  // answer itself.
  bool IsMainFormVisible() const override { return visible; }
  void ManageAppsContainer() override { calls.push_back("ManageAppsContainer"); }

  std::vector<std::string> calls;
  bool visible = false;
};

}  // namespace veq::test
