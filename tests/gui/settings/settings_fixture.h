#pragma once
// The settings window's tests: the filter pages' data module against the service with the test
// core (a registry of our own, a prompter that answers at once), the window made on it with a
// recording browser restart, and the rows of its page read back as short descriptions.

#include <QLabel>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "gui/applications/apps_page.h"
#include "gui/controls/scroll_box.h"
#include "gui/controls/web_label.h"
#include "gui/filters/exceptions_frame.h"
#include "gui/filters/filters_frame.h"
#include "gui/main_window/main_hooks.h"
#include "gui/settings/ghost_frame.h"
#include "gui/settings/option_frames.h"
#include "gui/settings/row_frames.h"
#include "gui/settings/settings_form.h"
#include "gui/settings/settings_menus.h"
#include "tests/gui/filters/filters_fixture.h"

namespace veq::test {

// One row as "kind:text": the title of a title, switch or link row, the kind alone for frames.
inline std::string DescribeRow(QWidget* row) {
  if (auto* title = dynamic_cast<TframeTitle*>(row)) {
    return "title:" + title->sLabel1->text().toStdString();
  }
  if (auto* sliderEx = dynamic_cast<TframeSliderEx*>(row)) {
    return "switch+text:" + sliderEx->sTitle->text().toStdString();
  }
  if (auto* slider = dynamic_cast<TframeSlider*>(row)) {
    return "switch:" + slider->sTitle->text().toStdString();
  }
  if (auto* link = dynamic_cast<TframeLink*>(row))
    return "link:" + link->link->text().toStdString();
  if (dynamic_cast<TframeLanguage*>(row) != nullptr) return "language";
  if (dynamic_cast<TframeUpdates*>(row) != nullptr) return "updates";
  if (dynamic_cast<TframeProxySettings*>(row) != nullptr) return "proxy";
  if (dynamic_cast<TframeProxyAddress*>(row) != nullptr) return "proxy address";
  if (dynamic_cast<TframeRootsProgress*>(row) != nullptr) return "roots";
  if (dynamic_cast<TframeAbout*>(row) != nullptr) return "about";
  if (dynamic_cast<TframeFilters*>(row) != nullptr) return "filters";
  if (dynamic_cast<TframeExceptions*>(row) != nullptr) return "exceptions";
  if (dynamic_cast<TframeApps*>(row) != nullptr) return "apps";
  if (dynamic_cast<TframeGhost*>(row) != nullptr) return "ghost";
  return "unknown";
}

class SettingsTest : public FiltersTest {
 protected:
  SettingsTest() {
    // The module started before the test's registry was written.
    module_->FilterManager.LoadFilters();
    window_ = std::make_unique<TfrmSettings>(*module_);
    window_->RestartBrowsers = [this] { ++restarts_; };
  }
  ~SettingsTest() override { window_.reset(); }

  std::vector<std::string> RowDescriptions() const {
    std::vector<std::string> rows;
    for (QWidget* row : window_->Rows()) rows.push_back(DescribeRow(row));
    return rows;
  }
  // The switch of the page's row with this title.
  TVeqToggle* Switch(const std::string& title) const {
    for (QWidget* row : window_->Rows()) {
      auto* slider = dynamic_cast<TframeSlider*>(row);
      if (slider != nullptr && slider->sTitle->text().toStdString() == title) {
        return slider->sSlider1;
      }
    }
    return nullptr;
  }
  template <typename Frame>
  Frame* PageFrame() const {
    for (QWidget* row : window_->Rows()) {
      if (auto* frame = dynamic_cast<Frame*>(row)) return frame;
    }
    return nullptr;
  }
  // Everything sent before it has reached the core once the marker has.
  bool Flush() {
    const std::size_t markers = Count("Marker");
    module_->IPCClient.SendCommand("Marker", "{}");
    return AwaitCount("Marker", markers + 1);
  }
  // The "SetSetting" records the core received, as category/name=value.
  std::vector<std::string> Written() const {
    std::vector<std::string> written;
    for (const nlohmann::json& setting : Received("SetSetting")) {
      written.push_back(setting["category"].get<std::string>() + "/" +
                        setting["name"].get<std::string>() + "=" + setting["value"].dump());
    }
    return written;
  }
  static void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
  // The sub-menu entry with this caption.
  TVeqWebLabel* Entry(int nav, const std::string& caption) const {
    for (TVeqWebLabel* entry : window_->NavSubFrame(nav)->Entries()) {
      if (entry->text().toStdString() == caption) return entry;
    }
    return nullptr;
  }

  std::unique_ptr<TfrmSettings> window_;
  int restarts_ = 0;
};

}  // namespace veq::test
