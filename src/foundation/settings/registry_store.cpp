#include "foundation/settings/registry_store.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/system/account.h"
#include "foundation/text/json_writer.h"
#include "foundation/text/text_case.h"

namespace veq {
namespace {

constexpr const char* kMachineHiveFile = "registry.json";
constexpr const char* kUserHiveFolder = "/.config/tessaline/";

// Key paths compare without regard to case or a trailing backslash.
std::string NormalizeKey(const std::string& keyPath) {
  std::string key = AsciiLowerCase(keyPath);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

// Hive contents: normalised key path -> (lower-cased value name -> (name as written, value)).
struct HiveData {
  std::map<std::string, std::map<std::string, std::pair<std::string, TRegValue>>> keys;
};

class MemoryHive : public IRegistryHive {
 public:
  bool KeyExists(const std::string& keyPath) override {
    std::lock_guard lock(lock_);
    const HiveData data = Load();
    return data.keys.count(NormalizeKey(keyPath)) != 0;
  }

  bool CreateKey(const std::string& keyPath) override {
    std::lock_guard lock(lock_);
    HiveData data = Load();
    if (data.keys.count(NormalizeKey(keyPath)) != 0) return true;
    data.keys[NormalizeKey(keyPath)];
    return Save(data);
  }

  std::optional<TRegValue> Read(const std::string& keyPath, const std::string& name) override {
    std::lock_guard lock(lock_);
    const HiveData data = Load();
    const auto key = data.keys.find(NormalizeKey(keyPath));
    if (key == data.keys.end()) return std::nullopt;
    const auto value = key->second.find(AsciiLowerCase(name));
    if (value == key->second.end()) return std::nullopt;
    return value->second.second;
  }

  bool Write(const std::string& keyPath, const std::string& name, const TRegValue& value) override {
    std::lock_guard lock(lock_);
    HiveData data = Load();
    data.keys[NormalizeKey(keyPath)][AsciiLowerCase(name)] = {name, value};
    return Save(data);
  }

  bool Delete(const std::string& keyPath, const std::string& name) override {
    std::lock_guard lock(lock_);
    HiveData data = Load();
    const auto key = data.keys.find(NormalizeKey(keyPath));
    if (key == data.keys.end() || key->second.erase(AsciiLowerCase(name)) == 0) return false;
    return Save(data);
  }

 protected:
  virtual HiveData Load() { return data_; }
  virtual bool Save(const HiveData& data) {
    data_ = data;
    return true;
  }

 private:
  std::mutex lock_;
  HiveData data_;
};

// The hive as {"<key path>": {"<value name>": {"type": ..., "data": ...}}}.
class FileHive : public MemoryHive {
 public:
  FileHive(std::string path, bool writable) : path_(std::move(path)), writable_(writable) {}

 protected:
  HiveData Load() override {
    HiveData data;
    const auto json = nlohmann::json::parse(TFileUtils::ReadTextFromFile(path_), nullptr, false);
    if (!json.is_object()) return data;
    for (const auto& [keyPath, values] : json.items()) {
      if (!values.is_object()) continue;
      auto& key = data.keys[NormalizeKey(keyPath)];
      for (const auto& [name, entry] : values.items()) {
        if (!entry.is_object() || !entry.contains("data")) continue;
        const std::string type = entry.value("type", "");
        const auto& raw = entry["data"];
        if (type == "string" && raw.is_string()) {
          key[AsciiLowerCase(name)] = {name, raw.get<std::string>()};
        } else if (type == "dword" && raw.is_number_unsigned() &&
                   raw.get<std::uint64_t>() <= 0xFFFFFFFFu) {
          key[AsciiLowerCase(name)] = {name, static_cast<std::uint32_t>(raw.get<std::uint64_t>())};
        } else if (type == "datetime" && raw.is_number()) {
          key[AsciiLowerCase(name)] = {name, TDateTime{raw.get<double>()}};
        }
      }
    }
    return data;
  }

  bool Save(const HiveData& data) override {
    if (!writable_) return false;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [keyPath, values] : data.keys) {
      auto& key = json[keyPath] = nlohmann::ordered_json::object();
      for (const auto& [lowered, entry] : values) {
        const auto& [name, value] = entry;
        if (const auto* text = std::get_if<std::string>(&value)) {
          key[name] = {{"type", "string"}, {"data", *text}};
        } else if (const auto* dword = std::get_if<std::uint32_t>(&value)) {
          key[name] = {{"type", "dword"}, {"data", *dword}};
        } else {
          key[name] = {{"type", "datetime"}, {"data", std::get<TDateTime>(value).Days}};
        }
      }
    }
    try {
      TFileUtils::WriteAllTextAtomic(path_, WriteJson(json, TJsonLayout::Indented));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  std::string path_;
  bool writable_;
};

class FileRegistryProvider : public IRegistryProvider {
 public:
  std::shared_ptr<IRegistryHive> Hive(TRegistryRoot root, const std::string& userId) override {
    switch (root) {
      case TRegistryRoot::LocalMachine:
        return MakeFileHive(Paths().ConfigDir + kMachineHiveFile, geteuid() == 0);
      case TRegistryRoot::CurrentUser:
        return UserHive(geteuid());
      case TRegistryRoot::Users: {
        char* end = nullptr;
        const unsigned long uid = std::strtoul(userId.c_str(), &end, 10);
        if (userId.empty() || *end != '\0') return nullptr;
        return UserHive(static_cast<uid_t>(uid));
      }
    }
    return nullptr;
  }

 private:
  static std::shared_ptr<IRegistryHive> UserHive(uid_t uid) {
    // The own hive follows $HOME, as every desktop program's settings do.
    const char* home = uid == geteuid() ? std::getenv("HOME") : nullptr;
    if (home != nullptr && home[0] == '/') {
      return MakeFileHive(std::string(home) + kUserHiveFolder + "registry.json", true);
    }
    const std::optional<TAccount> account = LookUpAccount(uid);
    if (!account || !account->Home.starts_with('/')) return nullptr;
    return MakeFileHive(account->Home + kUserHiveFolder + "registry.json", uid == geteuid());
  }
};

std::mutex gProviderLock;
std::shared_ptr<IRegistryProvider> gProvider;

}  // namespace

std::shared_ptr<IRegistryHive> MakeFileHive(std::string filePath, bool writable) {
  return std::make_shared<FileHive>(std::move(filePath), writable);
}

std::shared_ptr<IRegistryHive> MakeMemoryHive() { return std::make_shared<MemoryHive>(); }

std::shared_ptr<IRegistryProvider> MakeFileRegistryProvider() {
  return std::make_shared<FileRegistryProvider>();
}

std::shared_ptr<IRegistryProvider> RegistryProvider() {
  std::lock_guard lock(gProviderLock);
  if (!gProvider) gProvider = MakeFileRegistryProvider();
  return gProvider;
}

std::shared_ptr<IRegistryProvider> SetRegistryProvider(
    std::shared_ptr<IRegistryProvider> provider) {
  std::lock_guard lock(gProviderLock);
  return std::exchange(gProvider, std::move(provider));
}

}  // namespace veq
