#include "foundation/settings/reg_utils.h"

#include <filesystem>

#include "foundation/files/paths.h"
#include "foundation/files/system_files.h"
#include "foundation/system/system_folders.h"

namespace veq {
namespace {

constexpr const char* kProductKey = "SOFTWARE\\Velmora\\Tessaline\\";
constexpr const char* kPoliciesKey = "Software\\Policies\\Velmora\\Tessaline\\";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";
constexpr const char* kRunValue = "Tessaline";
constexpr const char* kAutostartFile = "tessaline.desktop";

// One argument of a desktop entry's Exec line.
std::string QuoteExecArgument(const std::string& argument) {
  std::string out = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

TRegUtils::TRegUtils(TRegistryRoot root, bool readOnly, const std::string& key,
                     const std::string& userId)
    : hive_(RegistryProvider()->Hive(root, userId)), key_(key), readOnly_(readOnly) {
  if (hive_ && !readOnly_) hive_->CreateKey(key_);
}

void TRegUtils::Write(const std::string& name, const TRegValue& value) {
  if (hive_ && !readOnly_) hive_->Write(key_, name, value);
}

std::optional<TRegValue> TRegUtils::Read(const std::string& name) {
  return hive_ ? hive_->Read(key_, name) : std::nullopt;
}

void TRegUtils::setRegSetting(const std::string& settingName, const std::string& value) {
  Write(settingName, value);
}

void TRegUtils::setRegSetting(const std::string& settingName, std::int32_t value) {
  Write(settingName, static_cast<std::uint32_t>(value));
}

void TRegUtils::setRegSetting(const std::string& settingName, TDateTime value) {
  Write(settingName, value);
}

std::string TRegUtils::getRegSetting(const std::string& settingName) {
  return getRegSetting(settingName, std::string());
}

std::string TRegUtils::getRegSetting(const std::string& settingName,
                                     const std::string& defaultValue) {
  std::string value;
  return getRegSettingEx(settingName, value) ? value : defaultValue;
}

TDateTime TRegUtils::getRegSetting(const std::string& settingName, TDateTime defaultValue) {
  TDateTime value;
  return getRegSettingEx(settingName, value) ? value : defaultValue;
}

std::int32_t TRegUtils::getRegSetting(const std::string& settingName, std::int32_t defaultValue) {
  std::int32_t value = 0;
  return getRegSettingEx(settingName, value) ? value : defaultValue;
}

void TRegUtils::delRegSetting(const std::string& settingName) {
  if (hive_ && !readOnly_) hive_->Delete(key_, settingName);
}

bool TRegUtils::getRegSettingEx(const std::string& name, std::string& value) {
  const auto stored = Read(name);
  if (!stored || !std::holds_alternative<std::string>(*stored)) return false;
  value = std::get<std::string>(*stored);
  return true;
}

bool TRegUtils::getRegSettingEx(const std::string& name, std::int32_t& value) {
  const auto stored = Read(name);
  if (!stored || !std::holds_alternative<std::uint32_t>(*stored)) return false;
  value = static_cast<std::int32_t>(std::get<std::uint32_t>(*stored));
  return true;
}

bool TRegUtils::getRegSettingEx(const std::string& name, TDateTime& value) {
  const auto stored = Read(name);
  if (!stored || !std::holds_alternative<TDateTime>(*stored)) return false;
  value = std::get<TDateTime>(*stored);
  return true;
}

void TRegUtils::RunAtAStartup(bool shouldRun) {
  try {
    TRegUtils run(TRegistryRoot::LocalMachine, false, kRunKey);
    const std::string entry = SystemFolders().AutostartDir + kAutostartFile;
    if (shouldRun) {
      run.setRegSetting(kRunValue, "\"" + Paths().GuiExeFile + "\" /minimized");
      WriteSystemFile(entry, "[Desktop Entry]\nType=Application\nName=Tessaline\nExec=" +
                                 QuoteExecArgument(Paths().GuiExeFile) +
                                 " /minimized\nTerminal=false\n");
    } else {
      std::string existing;
      if (run.getRegSettingEx(kRunValue, existing)) run.delRegSetting(kRunValue);
      std::error_code ignored;
      std::filesystem::remove(entry, ignored);
    }
  } catch (const std::exception&) {
  }
}

bool TRegUtils::IsServiceRegistered(const std::string& serviceName) {
  if (serviceName.empty() || serviceName.find('/') != std::string::npos) return false;
  for (const std::string& dir : SystemFolders().UnitDirs) {
    std::error_code error;
    if (std::filesystem::exists(dir + serviceName + ".service", error)) return true;
  }
  return false;
}

IRegUtilsPtr OpenProductRegistry(int kind, bool readOnly) {
  switch (kind) {
    case rkProduct:
      return std::make_shared<TRegUtils>(TRegistryRoot::LocalMachine, readOnly, kProductKey);
    case rkUserProduct:
      return std::make_shared<TRegUtils>(TRegistryRoot::CurrentUser, readOnly, kProductKey);
    case rkPolicies:
      return std::make_shared<TRegUtils>(TRegistryRoot::LocalMachine, readOnly, kPoliciesKey);
    default:
      return nullptr;
  }
}

IRegUtilsPtr OpenUserProductRegistry(int kind, const std::string& userId) {
  if (kind != rkUsersProduct) return OpenProductRegistry(kind, false);
  if (userId.empty()) return nullptr;
  return std::make_shared<TRegUtils>(TRegistryRoot::Users, false, kProductKey, userId);
}

}  // namespace veq
