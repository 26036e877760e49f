// The desktop program's commands with any payload, run by the core service over a data folder of
// the scratch folder: a list changes only to exactly what a well-formed command says (a whole
// user-rules or allowlist replacement, or the one application, list or exclusion a removal
// names), a replacement that does not fit is reported, and no setting is lost or nameless.
// Input: the command name, a NUL byte, the payload text. The state carries over from one input
// to the next, as it would in a running service.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/service/core_service.h"
#include "foundation/files/paths.h"
#include "foundation/filters/filter_files.h"
#include "foundation/text/text_case.h"
#include "fuzz/fuzz_input.h"

namespace {

using Json = nlohmann::json;

std::atomic<int> gErrors{0};
veq::TCoreService* gCore = nullptr;

void WriteFile(const std::string& path, std::string_view text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), text.size());
}

// The registry of three lists, their files and their states.
void WriteLists() {
  using namespace veq;
  Json registry = {{"groups", Json::array()}, {"tags", Json::array()}, {"filters", Json::array()}};
  std::vector<TFilterSubscription> states;
  for (int id = 1; id <= 3; ++id) {
    registry["filters"].push_back({{"filterId", id},
                                   {"name", "list " + std::to_string(id)},
                                   {"groupId", id},
                                   {"subscriptionUrl", ""},
                                   {"timeUpdated", "2024-01-01"}});
    states.push_back({id, true, true});
    TFilterDetails details;
    details.filterId = id;
    WriteFile(details.path(), "||list.example^\n");
  }
  WriteFile(Paths().DefaultFiltersFile, registry.dump());
  WriteSubscriptionsFile(Paths().FilterSubscriptionsFile, states);
}

// A member of an object; null for anything else.
const Json& At(const Json& value, const char* name) {
  static const Json kNull;
  if (!value.is_object()) return kNull;
  const auto found = value.find(name);
  return found != value.end() ? *found : kNull;
}

// The entries of a whole-list replacement the core must take: an object with the one member,
// an array of single-line texts within the bounds; none for anything else.
std::optional<std::vector<std::string>> Replacement(const Json& payload, const char* name,
                                                    std::size_t maxBytes) {
  if (!payload.is_object() || payload.size() != 1 || !payload.contains(name)) return std::nullopt;
  const Json& array = payload[name];
  if (!array.is_array() || array.size() > 100000) return std::nullopt;
  std::vector<std::string> entries;
  for (const Json& entry : array) {
    if (!entry.is_string()) return std::nullopt;
    const auto& text = entry.get_ref<const std::string&>();
    if (text.size() > maxBytes ||
        text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return std::nullopt;
    }
    entries.push_back(text);
  }
  return entries;
}

// What a sorted list lost.
template <class Item>
std::vector<Item> Lost(const std::vector<Item>& before, const std::vector<Item>& after) {
  std::vector<Item> lost;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(lost));
  return lost;
}

struct TState {
  std::vector<std::string> rules, sites;
  // Sorted.
  std::vector<std::string> apps, exclusions, settings;
  std::vector<std::int32_t> lists;
};

TState StateOf(veq::TCoreService& core) {
  using namespace veq;
  TState state;
  state.rules = core.UserRules().GetItems();
  state.sites = core.Whitelist().GetItems();
  state.apps = core.FilteredApps().GetPaths();
  std::sort(state.apps.begin(), state.apps.end());
  state.exclusions = core.HttpsRules().FilterRulesByTerm("");
  for (const auto& filter : core.FilterManager().GetAllFilters()) {
    state.lists.push_back(filter->GetFilterId());
  }
  std::sort(state.lists.begin(), state.lists.end());
  // Setting names ignore case; the store keeps the case of the last write.
  const Json settings = Json::parse(core.Settings().ExportToJson({}));
  for (const auto& [key, value] : settings.items()) state.settings.push_back(AsciiLowerCase(key));
  std::sort(state.settings.begin(), state.settings.end());
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace veq;
  // Whatever a command writes stays in the scratch folder.
  const std::string& scratch = fuzz::ScratchDir();
  setenv("TESSALINE_SYSTEM_ROOT", (scratch + "root").c_str(), 1);
  setenv("HOME", (scratch + "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (scratch + "home/.config").c_str(), 1);
  TVEQPath::Initialize(scratch + "data/", scratch + "app/");
  WriteLists();
  // Never freed: the process ends with it.
  gCore = new TCoreService([](std::string_view command, std::string_view) {
    if (command == "error" || command == "AddFilterResult") ++gErrors;
  });
  gCore->StopTimers();
  gCore->Logger().SetActive(false);
  // The appliers of setting changes reach the system (certificates, policies): not fuzzed here.
  gCore->Settings().OnSettingChanged = nullptr;
  gCore->Settings().SetSettingsFilePath(Paths().SettingsFile);
  gCore->Engine().Shutdown(0);
  TVEQFilterManager& lists = gCore->FilterManager();
  lists.SetUpdateUrl("");
  lists.SetInternetComponent(nullptr);
  lists.LoadFilters();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  const auto pieces = fuzz::SplitInput(data, size, 2);
  const std::string command(pieces[0]);
  const std::string text(pieces[1]);
  // The certificate repair takes no payload and imports a root certificate.
  if (command == "ReinstallCertificate") return 0;

  TCoreService& core = *gCore;
  const TState before = StateOf(core);
  const int errors = gErrors.load();
  core.HandleIpcCommand(command, text);
  const TState after = StateOf(core);
  const Json payload = Json::parse(text, nullptr, false);

  if (command == "SetCustomRules") {
    const auto rules = Replacement(payload, "rules", 16 * 1024);
    fuzz::Require(after.rules == (rules ? *rules : before.rules),
                  "the user rules become exactly a well-formed replacement, else stay");
    fuzz::Require(rules || gErrors.load() > errors, "a refused replacement is reported");
  } else {
    fuzz::Require(after.rules == before.rules, "only SetCustomRules changes the user rules");
  }
  if (command == "SetWhitelistRules") {
    const auto sites = Replacement(payload, "domains", 2048);
    fuzz::Require(after.sites == (sites ? *sites : before.sites),
                  "the allowlist becomes exactly a well-formed replacement, else stays");
    fuzz::Require(sites || gErrors.load() > errors, "a refused replacement is reported");
  } else {
    fuzz::Require(after.sites == before.sites, "only SetWhitelistRules changes the allowlist");
  }

  const auto lostApps = Lost(before.apps, after.apps);
  fuzz::Require(lostApps.empty() || (command == "EditFilteredApp" && lostApps.size() == 1 &&
                                     At(payload, "action") == 1 &&
                                     At(At(payload, "app"), "fullPath") == lostApps[0]),
                "an application goes only by a deletion that names it");
  const auto lostLists = Lost(before.lists, after.lists);
  fuzz::Require(lostLists.empty() || (command == "RemoveFilter" && lostLists.size() == 1 &&
                                      At(payload, "category") == lostLists[0]),
                "a filter list goes only by a removal that names it");
  const auto lostExclusions = Lost(before.exclusions, after.exclusions);
  fuzz::Require(
      lostExclusions.empty() || (command == "SetHTTPSExclusion" && lostExclusions.size() == 1 &&
                                 At(payload, "isAdded") == false),
      "an HTTPS exclusion goes only by a removal");
  fuzz::Require(Lost(before.settings, after.settings).empty(), "no setting is lost");
  for (const std::string& key : after.settings) {
    fuzz::Require(!key.starts_with('.') && !key.ends_with('.'), "every setting has its names");
  }
  return 0;
}
