#pragma once
// Memory hives in place of the registry files for the length of a test.

#include <map>
#include <memory>
#include <string>

#include "foundation/settings/registry_store.h"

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

// Installs a MemoryRegistry and restores the real one afterwards.
class ScopedMemoryRegistry {
 public:
  ScopedMemoryRegistry() : registry_(std::make_shared<MemoryRegistry>()) {
    SetRegistryProvider(registry_);
  }
  ~ScopedMemoryRegistry() { SetRegistryProvider(nullptr); }
  ScopedMemoryRegistry(const ScopedMemoryRegistry&) = delete;
  ScopedMemoryRegistry& operator=(const ScopedMemoryRegistry&) = delete;

  std::shared_ptr<IRegistryHive> Machine() {
    return registry_->Hive(TRegistryRoot::LocalMachine, {});
  }

 private:
  std::shared_ptr<MemoryRegistry> registry_;
};

}  // namespace veq::test
