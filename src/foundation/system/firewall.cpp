#include "foundation/system/firewall.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"

namespace veq {
namespace {

constexpr const char* kGrouping = "Tessaline";
constexpr const char* kDescription = "Allow Tessaline network traffic";
constexpr const char* kStoreFileName = "firewall_rules.json";

class JsonFirewallStore : public IFirewallStore {
 public:
  explicit JsonFirewallStore(std::string path) : path_(std::move(path)) {}

  std::vector<TFirewallRule> Rules() override {
    std::lock_guard lock(lock_);
    return Load();
  }

  void Add(const TFirewallRule& rule) override {
    std::lock_guard lock(lock_);
    std::vector<TFirewallRule> rules = Load();
    rules.push_back(rule);
    Save(rules);
  }

  void Remove(const std::string& name) override {
    std::lock_guard lock(lock_);
    std::vector<TFirewallRule> rules = Load();
    for (auto it = rules.begin(); it != rules.end(); ++it) {
      if (it->Name == name) {
        rules.erase(it);
        Save(rules);
        return;
      }
    }
  }

 private:
  // A missing or unreadable file is an empty store.
  std::vector<TFirewallRule> Load() const {
    std::vector<TFirewallRule> rules;
    const auto json = nlohmann::json::parse(TFileUtils::ReadTextFromFile(path_), nullptr, false);
    if (!json.is_array()) return rules;
    for (const auto& item : json) {
      if (!item.is_object()) continue;
      TFirewallRule rule;
      rule.Name = item.value("name", "");
      rule.ApplicationName = item.value("application", "");
      rule.Direction = item.value("direction", 1) == 2 ? TFirewallDirection::Outbound
                                                       : TFirewallDirection::Inbound;
      rule.Grouping = item.value("grouping", "");
      rule.Description = item.value("description", "");
      rule.Enabled = item.value("enabled", true);
      rule.EdgeTraversal = item.value("edgeTraversal", false);
      rules.push_back(std::move(rule));
    }
    return rules;
  }

  void Save(const std::vector<TFirewallRule>& rules) const {
    nlohmann::json json = nlohmann::json::array();
    for (const TFirewallRule& rule : rules) {
      json.push_back({{"name", rule.Name},
                      {"application", rule.ApplicationName},
                      {"direction", static_cast<int>(rule.Direction)},
                      {"grouping", rule.Grouping},
                      {"description", rule.Description},
                      {"enabled", rule.Enabled},
                      {"edgeTraversal", rule.EdgeTraversal},
                      {"action", "allow"}});
    }
    TFileUtils::WriteAllTextAtomic(path_, json.dump(1));
  }

  std::string path_;
  std::mutex lock_;
};

std::mutex gStoreLock;
std::shared_ptr<IFirewallStore> gStore;

std::shared_ptr<IFirewallStore> Store() {
  std::lock_guard lock(gStoreLock);
  if (!gStore) gStore = MakeJsonFirewallStore(Paths().ConfigDir + kStoreFileName);
  return gStore;
}

bool RuleExists(const std::vector<TFirewallRule>& rules, const std::string& name, bool outbound) {
  for (const TFirewallRule& rule : rules) {
    if (rule.Grouping == kGrouping && rule.Name == name &&
        (rule.Direction == TFirewallDirection::Outbound) == outbound) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::shared_ptr<IFirewallStore> MakeJsonFirewallStore(const std::string& filePath) {
  return std::make_shared<JsonFirewallStore>(filePath);
}

void TFirewallUtils::AddToFirewall() {
  try {
    const auto store = Store();
    const struct {
      const char* name;
      const std::string& program;
    } outbound[] = {{"Tessaline", Paths().GuiExeFile},
                    {"Tessaline Service", Paths().ServiceExeFile}};
    for (const auto& wanted : outbound) {
      if (RuleExists(store->Rules(), wanted.name, true)) continue;
      TFirewallRule rule;
      rule.Name = wanted.name;
      rule.ApplicationName = wanted.program;
      rule.Direction = TFirewallDirection::Outbound;
      rule.Grouping = kGrouping;
      rule.Description = kDescription;
      store->Add(rule);
    }
  } catch (const std::exception&) {
    // A store that cannot be written leaves things as they were.
  }
}

void TFirewallUtils::RemoveFromFirewall() {
  try {
    const auto store = Store();
    for (const char* name : {"Tessaline", "Tessaline Service", "Tessaline Service"}) {
      store->Remove(name);
    }
  } catch (const std::exception&) {
  }
}

std::shared_ptr<IFirewallStore> TFirewallUtils::SetStore(std::shared_ptr<IFirewallStore> store) {
  std::lock_guard lock(gStoreLock);
  return std::exchange(gStore, std::move(store));
}

}  // namespace veq
