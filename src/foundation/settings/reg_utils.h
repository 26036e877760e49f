#pragma once
// Typed access to the product's registry keys: the installation id, the HTTPS-filtering policy,
// values migrated from a user's hive, and the desktop program's start-up entry. Nothing here
// raises: missing keys, wrong types and refused writes read as absent or do nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/settings/registry_store.h"

namespace veq {

class IRegUtils {
 public:
  virtual ~IRegUtils() = default;
  virtual void setRegSetting(const std::string& settingName, const std::string& value) = 0;
  virtual void setRegSetting(const std::string& settingName, std::int32_t value) = 0;
  virtual void setRegSetting(const std::string& settingName, TDateTime value) = 0;
  virtual std::string getRegSetting(const std::string& settingName) = 0;
  virtual std::string getRegSetting(const std::string& settingName,
                                    const std::string& defaultValue) = 0;
  virtual TDateTime getRegSetting(const std::string& settingName, TDateTime defaultValue) = 0;
  virtual std::int32_t getRegSetting(const std::string& settingName, std::int32_t defaultValue) = 0;
  virtual void delRegSetting(const std::string& settingName) = 0;
  virtual bool getRegSettingEx(const std::string& name, std::string& value) = 0;
  virtual bool getRegSettingEx(const std::string& name, std::int32_t& value) = 0;
  virtual bool getRegSettingEx(const std::string& name, TDateTime& value) = 0;
};
using IRegUtilsPtr = std::shared_ptr<IRegUtils>;

// Key kinds: 0 the product key of the machine, 1 of the current user, 2 the policies key,
// 3 a user's product key (by user id).
enum TRegKeyKind { rkProduct = 0, rkUserProduct = 1, rkPolicies = 2, rkUsersProduct = 3 };

class TRegUtils : public IRegUtils {
 public:
  // Opens `key` of the root's hive, creating it unless `readOnly`.
  TRegUtils(TRegistryRoot root, bool readOnly, const std::string& key,
            const std::string& userId = {});

  void setRegSetting(const std::string& settingName, const std::string& value) override;
  void setRegSetting(const std::string& settingName, std::int32_t value) override;
  void setRegSetting(const std::string& settingName, TDateTime value) override;
  std::string getRegSetting(const std::string& settingName) override;
  std::string getRegSetting(const std::string& settingName,
                            const std::string& defaultValue) override;
  TDateTime getRegSetting(const std::string& settingName, TDateTime defaultValue) override;
  std::int32_t getRegSetting(const std::string& settingName, std::int32_t defaultValue) override;
  void delRegSetting(const std::string& settingName) override;
  bool getRegSettingEx(const std::string& name, std::string& value) override;
  bool getRegSettingEx(const std::string& name, std::int32_t& value) override;
  bool getRegSettingEx(const std::string& name, TDateTime& value) override;

  // Writes (or removes) the start-up entry of the desktop program, with its "/minimized"
  // argument, and the system-wide autostart entry "tessaline.desktop" that makes it real.
  static void RunAtAStartup(bool shouldRun);
  // True when systemd has a unit file for the service.
  static bool IsServiceRegistered(const std::string& serviceName);
  static constexpr std::int32_t GetRegAccessMode() { return 0x2011F; }

 private:
  void Write(const std::string& name, const TRegValue& value);
  std::optional<TRegValue> Read(const std::string& name);

  std::shared_ptr<IRegistryHive> hive_;
  std::string key_;
  bool readOnly_;
};

// Kinds 0 to 2; nullptr for any other kind.
IRegUtilsPtr OpenProductRegistry(int kind, bool readOnly);
// Kind 3 with a user id: that user's product key; kind 3 without one: nullptr; other kinds as
// OpenProductRegistry(kind, false).
IRegUtilsPtr OpenUserProductRegistry(int kind, const std::string& userId);

}  // namespace veq
