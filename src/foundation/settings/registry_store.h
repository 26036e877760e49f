#pragma once
// The registry the system keeps on Linux: hives of typed values (string, DWORD, date-time) under
// case-insensitive key paths, one JSON file per hive, replaced atomically on every write. The
// machine hive lives in the config folder; a user's hive in that user's ~/.config/tessaline/.
// Tests swap in memory hives.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "foundation/settings/setting_value.h"

namespace veq {

// A registry value: a string, a DWORD or an 8-byte binary date-time.
using TRegValue = std::variant<std::string, std::uint32_t, TDateTime>;

class IRegistryHive {
 public:
  virtual ~IRegistryHive() = default;
  virtual bool KeyExists(const std::string& keyPath) = 0;
  // Creates the key when missing; false when the hive cannot be written.
  virtual bool CreateKey(const std::string& keyPath) = 0;
  virtual std::optional<TRegValue> Read(const std::string& keyPath, const std::string& name) = 0;
  virtual bool Write(const std::string& keyPath, const std::string& name,
                     const TRegValue& value) = 0;
  virtual bool Delete(const std::string& keyPath, const std::string& name) = 0;
};

// A hive in a JSON file. A missing or corrupt file reads as empty and is recreated by the next
// write; a read-only hive refuses every write.
std::shared_ptr<IRegistryHive> MakeFileHive(std::string filePath, bool writable);
// A hive in memory (tests).
std::shared_ptr<IRegistryHive> MakeMemoryHive();

enum class TRegistryRoot { LocalMachine, CurrentUser, Users };

// Finds the hive of a root ("Users" with a user id). Swappable for tests.
class IRegistryProvider {
 public:
  virtual ~IRegistryProvider() = default;
  // nullptr when the hive is out of reach (no such user).
  virtual std::shared_ptr<IRegistryHive> Hive(TRegistryRoot root, const std::string& userId) = 0;
};

// The real hives: the machine hive in ConfigDir, a user's hive under their home folder. A user's
// hive is written only by a process of that user, never through another account's home.
std::shared_ptr<IRegistryProvider> MakeFileRegistryProvider();

std::shared_ptr<IRegistryProvider> RegistryProvider();
// Replaces the provider and returns the previous one; nullptr restores the files. For tests.
std::shared_ptr<IRegistryProvider> SetRegistryProvider(std::shared_ptr<IRegistryProvider> provider);

}  // namespace veq
