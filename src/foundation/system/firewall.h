#pragma once
// The system's allow rules for its own programs. The rules live in a recording store (a JSON
// file in the config folder); the host firewall itself is never changed.

#include <memory>
#include <string>
#include <vector>

namespace veq {

enum class TFirewallDirection { Inbound = 1, Outbound = 2 };

struct TFirewallRule {
  std::string Name;
  std::string ApplicationName;
  TFirewallDirection Direction = TFirewallDirection::Inbound;
  std::string Grouping;
  std::string Description;
  bool Enabled = true;
  bool EdgeTraversal = false;
};

class IFirewallStore {
 public:
  virtual ~IFirewallStore() = default;
  virtual std::vector<TFirewallRule> Rules() = 0;
  virtual void Add(const TFirewallRule& rule) = 0;
  // Removes the first rule of that name, if any.
  virtual void Remove(const std::string& name) = 0;
};

// The recording store in a JSON file, replaced atomically on every change.
std::shared_ptr<IFirewallStore> MakeJsonFirewallStore(const std::string& filePath);

class TFirewallUtils {
 public:
  // Adds the outbound rules of the desktop and service programs unless they exist. No inbound
  // rule is added: the local server is reached over loopback only. Errors are swallowed.
  static void AddToFirewall();
  // Removes "Tessaline" once and "Tessaline Service" twice (an inbound rule of an older store
  // included). Errors are swallowed.
  static void RemoveFromFirewall();

  // Replaces the store and returns the previous one; nullptr restores the file in the config
  // folder. For tests.
  static std::shared_ptr<IFirewallStore> SetStore(std::shared_ptr<IFirewallStore> store);
};

}  // namespace veq
