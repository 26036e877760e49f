#pragma once
// The filter pages' tests: the data module on the service's temporary folders with a registry of
// our own, a prompter that answers at once, no usage events, and the main view's refresh going to
// every filter page as the main window's does.

#include <memory>
#include <string>

#include "foundation/files/paths.h"
#include "gui/filters/filters_frame.h"
#include "gui/main_window/main_hooks.h"
#include "gui/seams/prompter.h"
#include "tests/gui/fake_prompter.h"
#include "tests/gui/module_service_fixture.h"
#include "tests/support/file_io.h"

namespace veq::test {

// Ad Blocking (groups 1 and 4): the maker's lists 1 and 3, the others 2, 4 (German) and 5; list 6
// belongs to Privacy and list 7 is hidden.
constexpr const char* kTestRegistry = R"({
  "groups": [],
  "tags": [{"tagId": 1, "keyword": "orvane"}, {"tagId": 2, "keyword": "default:enabled"},
           {"tagId": 3, "keyword": "default:visible"}, {"tagId": 4, "keyword": "lang:de"}],
  "filters": [
    {"filterId": 1, "name": "Maker Base", "description": "The base list", "groupId": 1,
     "subscriptionUrl": "https://lists.example/1.txt", "tags": [1, 2, 3]},
    {"filterId": 2, "name": "Other A", "groupId": 1,
     "subscriptionUrl": "https://lists.example/2.txt", "tags": [3]},
    {"filterId": 3, "name": "Maker Extra", "groupId": 1,
     "subscriptionUrl": "https://lists.example/3.txt", "tags": [1, 3]},
    {"filterId": 4, "name": "German", "groupId": 4,
     "subscriptionUrl": "https://lists.example/4.txt", "tags": [3, 4]},
    {"filterId": 5, "name": "Other B", "groupId": 1,
     "subscriptionUrl": "https://lists.example/5.txt", "tags": [3]},
    {"filterId": 6, "name": "Privacy", "groupId": 2,
     "subscriptionUrl": "https://lists.example/6.txt", "tags": [3]},
    {"filterId": 7, "name": "Hidden", "groupId": 1,
     "subscriptionUrl": "https://lists.example/7.txt", "tags": []}
  ]
})";

class RefreshingMainView : public FakeMainView {
 public:
  void RefreshFilters() override {
    FakeMainView::RefreshFilters();
    TframeFilters::RefreshAll();
  }
  // The settings' rows that show the service's state follow, as after the main window's.
  void OnStateChange() override {
    FakeMainView::OnStateChange();
    if (MainWindowHooks().StateChanged) MainWindowHooks().StateChanged();
  }
};

class FiltersTest : public ModuleServiceTest {
 protected:
  FiltersTest() {
    WriteFile(Paths().DefaultFiltersFile, kTestRegistry);
    module_->Settings.SetAnonymousData(false);
    module_->SetMainView(&refreshingView_);
    previousPrompter_ = SetPrompter(prompter_);
  }
  ~FiltersTest() override {
    SetPrompter(previousPrompter_);
    module_->SetMainView(nullptr);
  }

  // The user's own list `id` in the custom-list file, shown on group 1, on by default as the
  // filter manager adds every list of the user's.
  static void WriteCustomList(int id, const std::string& url, const std::string& homepage) {
    WriteFile(Paths().CustomFiltersFile, nlohmann::json{{std::to_string(id),
                                                         {{"filterId", id},
                                                          {"name", "Custom " + std::to_string(id)},
                                                          {"subscriptionUrl", url},
                                                          {"homepage", homepage},
                                                          {"groupId", 1},
                                                          {"defaultEnabled", true},
                                                          {"defaultVisible", true},
                                                          {"custom", true}}}}
                                             .dump());
  }

  // Connected, with the test core's start ended.
  void Connect() {
    StartAndConnect();
    ASSERT_TRUE(AwaitCount("InitClient", 1));
  }

  RefreshingMainView refreshingView_;
  std::shared_ptr<FakePrompter> prompter_ = std::make_shared<FakePrompter>();
  IPrompterPtr previousPrompter_;
  ScopedEnv httpProxy_{"http_proxy", nullptr};
};

}  // namespace veq::test
