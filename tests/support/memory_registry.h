#pragma once
// Memory hives in place of the registry files for the length of a test.

#include <map>
#include <memory>
#include <string>

#include "foundation/settings/registry_store.h"
#include "tests/support/scoped_seam.h"

namespace veq::test {

class MemoryRegistry : public IRegistryProvider {
 public:
  std::shared_ptr<IRegistryHive> Hive(TRegistryRoot root, const std::string& userId) override {
    auto& hive = hives_[static_cast<int>(root) * 1000 + (userId.empty() ? 0 : std::stoi(userId))];
    if (!hive) hive = MakeMemoryHive();
    return hive;
  }

 private:
  std::map<int, std::shared_ptr<IRegistryHive>> hives_;
};

// Installs a MemoryRegistry and restores the previous provider afterwards.
class ScopedMemoryRegistry {
 public:
  std::shared_ptr<IRegistryHive> Machine() {
    return registry_->Hive(TRegistryRoot::LocalMachine, {});
  }

 private:
  std::shared_ptr<MemoryRegistry> registry_ = std::make_shared<MemoryRegistry>();
  ScopedSeam<std::shared_ptr<IRegistryProvider>> installed_{&SetRegistryProvider, registry_};
};

}  // namespace veq::test
