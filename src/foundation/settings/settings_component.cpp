#include "foundation/settings/settings_component.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/files/save_retry.h"
#include "foundation/files/unique_fd.h"
#include "foundation/guid.h"
#include "foundation/settings/reg_utils.h"
#include "foundation/text/json_reader.h"
#include "foundation/text/json_writer.h"
#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"
#include "foundation/thread_timer.h"

namespace veq {
namespace {

using enum TSettingDataType;
using Json = nlohmann::ordered_json;
using OrderedJson = nlohmann::ordered_json;

// A value sits two levels down in the settings file, under its category and name.
constexpr size_t kMaxValueDepth = kMaxJsonDepth - 2;

std::string MakeKey(const std::string& category, const std::string& name) {
  std::string key(category.size() + 1 + name.size(), '.');
  std::transform(category.begin(), category.end(), key.begin(), AsciiLower);
  std::transform(name.begin(), name.end(), key.begin() + category.size() + 1, AsciiLower);
  return key;
}

// Looks the key up as MakeKey makes it, in a buffer on the stack when it fits: the filter reads
// settings on every request.
template <typename Map>
auto FindKey(Map& settings, const std::string& category, const std::string& name) {
  std::array<char, 96> buffer;
  const std::size_t size = category.size() + 1 + name.size();
  if (size > buffer.size()) return settings.find(MakeKey(category, name));
  std::transform(category.begin(), category.end(), buffer.begin(), AsciiLower);
  buffer[category.size()] = '.';
  std::transform(name.begin(), name.end(), buffer.begin() + category.size() + 1, AsciiLower);
  return settings.find(std::string_view(buffer.data(), size));
}

// The data type and value a JSON value is loaded as.
std::pair<TSettingDataType, TSettingVariant> FromJsonValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return {sdtBoolean, value.get<bool>()};
    case Json::value_t::number_integer:
      return {sdtInteger, value.get<std::int64_t>()};
    case Json::value_t::number_unsigned:
      if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
        return {sdtInteger, static_cast<std::int64_t>(value.get<std::uint64_t>())};
      }
      return {sdtFloat, value.get<double>()};
    case Json::value_t::number_float:
      return {sdtFloat, value.get<double>()};
    case Json::value_t::object:
    case Json::value_t::array:
      if (JsonDeeperThan(value, kMaxValueDepth)) throw JsonTooDeepException(kMaxValueDepth);
      return {value.is_object() ? sdtJson : sdtString, WriteJson(value)};
    case Json::value_t::string:
      return {sdtString, value.get<std::string>()};
    default:
      return {sdtString, std::string()};
  }
}

// A setting as written to the file and to exports.
OrderedJson ToJsonValue(const TSettingValue& setting) {
  switch (setting.DataType) {
    case sdtInteger:
      return VariantAsInt64(setting.Value);
    case sdtBoolean:
      return VariantAsBoolean(setting.Value);
    case sdtFloat:
    case sdtDateTime:
      return VariantAsFloat(setting.Value);
    case sdtJson: {
      auto parsed = ReadJson<OrderedJson>(VariantToText(setting.Value), false, kMaxValueDepth);
      return parsed.is_object() ? parsed : OrderedJson::object();
    }
    default:
      return VariantToText(setting.Value);
  }
}

std::string ReadFileBytes(const std::string& path) {
  const TUniqueFd file(path, O_RDONLY);
  if (!file.Valid()) throw VeqOSException(errno, "Cannot open file " + path);
  std::string bytes;
  if (const int error = file.ReadAll(bytes); error != 0) {
    throw VeqOSException(error, "Cannot read file " + path);
  }
  return bytes;
}

// "%s (file=%s size=%d head=%s)": the first 16 bytes as upper-case hex, read again.
std::string DescribeReadError(const std::string& message, const std::string& path) {
  try {
    const std::string bytes = ReadFileBytes(path);
    std::string head;
    constexpr char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < bytes.size() && i < 16; ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      head += kHex[b >> 4];
      head += kHex[b & 0xF];
    }
    return message + " (file=" + path + " size=" + std::to_string(bytes.size()) + " head=" + head +
           ")";
  } catch (const std::exception&) {
    return message;
  }
}

std::mutex gUUIDLock;
std::string gUUIDCache;
std::function<std::string()> gUUIDGenerator = NewGuidText;

}  // namespace

// --- TSettingsBatch ---

void TSettingsBatch::SetValue(const std::string& category, const std::string& name,
                              TSettingVariant value, TSettingDataType dataType) {
  const std::string key = MakeKey(category, name);
  TSettingValue change = TSettingValue::Create(
      category, name, ValueForType(std::move(value), dataType), dataType, false);
  for (auto& [pendingKey, pending] : FModifiedSettings) {
    if (pendingKey == key) {
      pending = std::move(change);
      return;
    }
  }
  FModifiedSettings.emplace_back(key, std::move(change));
}

TSettingVariant TSettingsBatch::GetValue(const std::string& category,
                                         const std::string& name) const {
  const std::string key = MakeKey(category, name);
  for (const auto& [pendingKey, pending] : FModifiedSettings) {
    if (pendingKey == key) return pending.Value;
  }
  return FOwner != nullptr ? FOwner->GetValue(category, name, {}) : TSettingVariant{};
}

void TSettingsBatch::Apply() {
  if (FOwner == nullptr) return;
  const auto changes = std::move(FModifiedSettings);
  FModifiedSettings.clear();
  for (const auto& [key, change] : changes) {
    FOwner->SetValue(change.Category, change.Name, change.Value, change.DataType, true);
  }
}

// --- TSettingsComponent ---

TSettingsComponent::TSettingsComponent(std::uint32_t highFrequencySaveInterval)
    : FUUID(GetUUID()),
      FVersion(TFileUtils::GetBuildInfoAsString()),
      FSettingsFilePath(Paths().SettingsFile),
      FHighFrequencySaveInterval(highFrequencySaveInterval),
      FHighFrequencyTimer(std::make_unique<TThreadTimer>(
          static_cast<int>(highFrequencySaveInterval), [this] { FlushHighFrequency(); },
          "HighFrequencyTimer")) {
  FHighFrequencyTimer->SetEnabled(true);
}

TSettingsComponent::~TSettingsComponent() { FHighFrequencyTimer->SetEnabled(false); }

std::string TSettingsComponent::SettingsFilePath() const {
  std::lock_guard lock(FLock);
  return FSettingsFilePath;
}

void TSettingsComponent::SetSettingsFilePath(const std::string& path) {
  {
    std::lock_guard lock(FLock);
    if (path == FSettingsFilePath) return;
    FSettingsFilePath = path;
  }
  std::error_code error;
  if (std::filesystem::exists(path, error)) LoadSettings();
}

bool TSettingsComponent::AutoSave() const {
  std::lock_guard lock(FLock);
  return FAutoSave;
}

void TSettingsComponent::SetAutoSave(bool value) {
  std::lock_guard lock(FLock);
  FAutoSave = value;
}

void TSettingsComponent::SetSaveRetry(TSaveRetry* retry) {
  std::lock_guard lock(FLock);
  FSaveRetry = retry;
}

std::uint32_t TSettingsComponent::HighFrequencySaveInterval() const {
  std::lock_guard lock(FLock);
  return FHighFrequencySaveInterval;
}

void TSettingsComponent::SetHighFrequencySaveInterval(std::uint32_t milliseconds) {
  std::lock_guard lock(FLock);
  FHighFrequencySaveInterval = milliseconds;
  FHighFrequencyTimer->SetInterval(static_cast<int>(milliseconds));
}

const TSettingValue* TSettingsComponent::StoreIfChanged(const std::string& category,
                                                        const std::string& name,
                                                        TSettingVariant value,
                                                        TSettingDataType dataType,
                                                        bool highFrequency) {
  value = ValueForType(std::move(value), dataType);
  const std::string key = MakeKey(category, name);
  const auto found = FSettings.find(key);
  if (found != FSettings.end() &&
      SettingValuesEqual(found->second.Value, value, found->second.DataType)) {
    return nullptr;
  }
  if (!highFrequency) FGhostValues.reset();
  return &(FSettings[key] =
               TSettingValue::Create(category, name, std::move(value), dataType, highFrequency));
}

void TSettingsComponent::SetValue(const std::string& category, const std::string& name,
                                  TSettingVariant value, TSettingDataType dataType, bool notify) {
  std::optional<TSettingValue> changed;
  {
    std::lock_guard lock(FLock);
    // A copy: the store may change again before the event is raised.
    if (const TSettingValue* stored =
            StoreIfChanged(category, name, std::move(value), dataType, false)) {
      changed = *stored;
    }
  }
  if (changed && notify) Changed(category, name, *changed);
}

void TSettingsComponent::Changed(const std::string& category, const std::string& name,
                                 const TSettingValue& value) {
  if (OnSettingChanged) OnSettingChanged(*this, category, name, value);
  if (AutoSave()) SaveSettings();
}

void TSettingsComponent::SetHighFrequencyValue(const std::string& category, const std::string& name,
                                               TSettingVariant value, TSettingDataType dataType) {
  std::lock_guard lock(FLock);
  if (StoreIfChanged(category, name, std::move(value), dataType, true) == nullptr) return;
  FDirtyHighFrequencySettings = true;
  // Under the lock, against StopFlushTimer: once its flag is set nothing starts the timer, so
  // disabling it never waits on a tick that waits for this lock.
  if (!FFlushTimerStopped && !FHighFrequencyTimer->Enabled()) FHighFrequencyTimer->SetEnabled(true);
}

std::int64_t TSettingsComponent::IncrementValue(const std::string& category,
                                                const std::string& name, std::int64_t delta,
                                                std::int64_t defaultValue, bool notify) {
  std::int64_t sum;
  std::optional<TSettingValue> changed;
  {
    std::lock_guard lock(FLock);
    sum = VariantAsInt64(GetValue(category, name, defaultValue)) + delta;
    if (const TSettingValue* stored = StoreIfChanged(category, name, sum, sdtInteger, false)) {
      changed = *stored;
    }
  }
  if (changed && notify) Changed(category, name, *changed);
  return sum;
}

std::int64_t TSettingsComponent::IncrementHighFrequencyValue(const std::string& category,
                                                             const std::string& name,
                                                             std::int64_t delta,
                                                             std::int64_t defaultValue) {
  std::lock_guard lock(FLock);
  const std::int64_t value = VariantAsInt64(GetValue(category, name, defaultValue)) + delta;
  SetHighFrequencyValue(category, name, value, sdtInteger);
  return value;
}

void TSettingsComponent::StopFlushTimer() {
  {
    std::lock_guard lock(FLock);
    FFlushTimerStopped = true;
  }
  FHighFrequencyTimer->SetEnabled(false);  // outside the lock: its tick takes it
  FlushHighFrequency();
}

void TSettingsComponent::StartFlushTimer() {
  {
    std::lock_guard lock(FLock);
    FFlushTimerStopped = false;
  }
  FHighFrequencyTimer->SetEnabled(true);
}

void TSettingsComponent::FlushHighFrequency() {
  bool dirty;
  {
    std::lock_guard lock(FLock);
    dirty = FDirtyHighFrequencySettings;
  }
  if (dirty) SaveSettings();
}

TSettingVariant TSettingsComponent::GetValue(const std::string& category, const std::string& name,
                                             const TSettingVariant& defaultValue) const {
  std::lock_guard lock(FLock);
  const auto found = FindKey(FSettings, category, name);
  return found != FSettings.end() ? found->second.Value : defaultValue;
}

std::string TSettingsComponent::GetValueAsString(const std::string& category,
                                                 const std::string& name,
                                                 const std::string& defaultValue) const {
  return VariantAsString(GetValue(category, name, defaultValue));
}

std::int32_t TSettingsComponent::GetValueAsInteger(const std::string& category,
                                                   const std::string& name,
                                                   std::int32_t defaultValue) const {
  return VariantAsInteger(GetValue(category, name, defaultValue));
}

std::int64_t TSettingsComponent::GetValueAsInt64(const std::string& category,
                                                 const std::string& name,
                                                 std::int64_t defaultValue) const {
  return VariantAsInt64(GetValue(category, name, defaultValue));
}

bool TSettingsComponent::GetValueAsBoolean(const std::string& category, const std::string& name,
                                           bool defaultValue) const {
  return VariantAsBoolean(GetValue(category, name, defaultValue));
}

double TSettingsComponent::GetValueAsFloat(const std::string& category, const std::string& name,
                                           double defaultValue) const {
  return VariantAsFloat(GetValue(category, name, defaultValue));
}

TDateTime TSettingsComponent::GetValueAsDateTime(const std::string& category,
                                                 const std::string& name,
                                                 TDateTime defaultValue) const {
  std::lock_guard lock(FLock);
  const auto found = FSettings.find(MakeKey(category, name));
  if (found == FSettings.end() || found->second.DataType != sdtDateTime) return defaultValue;
  return VariantAsDateTime(found->second.Value);
}

nlohmann::json TSettingsComponent::GetValueAsJson(const std::string& category,
                                                  const std::string& name) const {
  std::lock_guard lock(FLock);
  const auto found = FSettings.find(MakeKey(category, name));
  if (found == FSettings.end() || found->second.DataType != sdtJson) return nullptr;
  auto parsed = ReadJson<nlohmann::json>(VariantToText(found->second.Value), false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

bool TSettingsComponent::HasSetting(const std::string& category, const std::string& name) const {
  std::lock_guard lock(FLock);
  return FSettings.count(MakeKey(category, name)) != 0;
}

void TSettingsComponent::RemoveSetting(const std::string& category, const std::string& name) {
  {
    std::lock_guard lock(FLock);
    if (FSettings.erase(MakeKey(category, name)) == 0) return;
    FGhostValues.reset();
  }
  if (AutoSave()) SaveSettings();
}

void TSettingsComponent::ClearCategory(const std::string& category) {
  {
    std::lock_guard lock(FLock);
    const size_t removed = std::erase_if(FSettings, [&](const auto& entry) {
      return EqualsIgnoreAsciiCase(entry.second.Category, category);
    });
    if (removed == 0) return;
    FGhostValues.reset();
  }
  if (AutoSave()) SaveSettings();
}

void TSettingsComponent::Clear() {
  {
    std::lock_guard lock(FLock);
    FSettings.clear();
    FGhostValues.reset();
  }
  if (AutoSave()) SaveSettings();
}

bool TSettingsComponent::LoadSettings() {
  const bool result = DoLoadSettings();
  if (OnSettingsLoaded) OnSettingsLoaded(*this, result);
  return result;
}

bool TSettingsComponent::SaveSettings() {
  const bool result = DoSaveSettings();
  ReportSave(result);
  if (OnSettingsSaved) OnSettingsSaved(*this, result);
  return result;
}

void TSettingsComponent::ReportSave(bool saved) {
  TSaveRetry* retry;
  std::string path;
  std::string failure;
  {
    std::lock_guard lock(FLock);
    retry = FSaveRetry;
    path = FSettingsFilePath;
    failure = FSaveFailure.empty() ? "it could not be written" : FSaveFailure;
  }
  // Outside the lock: the retry tells its host, which takes locks of its own.
  if (retry == nullptr || path.empty()) return;
  if (saved) {
    retry->Saved(path);
  } else {
    retry->Failed(path, failure, [this] { SaveSettings(); });
  }
}

bool TSettingsComponent::DoLoadSettings() {
  const std::string path = SettingsFilePath();
  std::error_code error;
  if (path.empty() || !std::filesystem::exists(path, error)) return false;
  std::string text;
  try {
    text = DecodeText(ReadFileBytes(path));
  } catch (const std::exception& e) {
    throw CustomVeqException(DescribeReadError(e.what(), path));
  }
  const Json root = ReadJson<Json>(text, false);
  if (root.is_discarded()) return false;
  try {
    std::lock_guard lock(FLock);
    FSettings.clear();
    FGhostValues.reset();
    if (!root.is_object()) return true;
    for (const auto& [category, members] : root.items()) {
      if (!members.is_object()) continue;
      for (const auto& [name, value] : members.items()) {
        auto [type, typed] = FromJsonValue(value);
        SetValue(category, name, std::move(typed), type, false);
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TSettingsComponent::DoSaveSettings() {
  std::lock_guard lock(FLock);
  if (FSettingsFilePath.empty()) return false;
  std::error_code error;
  const auto folder = std::filesystem::path(FSettingsFilePath).parent_path();
  if (!folder.empty() && !std::filesystem::exists(folder, error)) {
    std::filesystem::create_directories(folder, error);
    if (error) {
      FSaveFailure = "Can't create " + folder.string() + ": " + error.message();
      return false;
    }
  }
  try {
    OrderedJson root = OrderedJson::object();
    for (const auto& [key, setting] : FSettings)
      root[setting.Category][setting.Name] = ToJsonValue(setting);
    TFileUtils::WriteAllTextAtomic(FSettingsFilePath, WriteJson(root, TJsonLayout::Indented));
  } catch (const std::exception& e) {
    FSaveFailure = e.what();
    return false;
  }
  FSaveFailure.clear();
  FDirtyHighFrequencySettings = false;
  const auto now = std::chrono::system_clock::now();
  for (auto& [key, setting] : FSettings) {
    if (setting.HighFrequency) setting.LastSyncTime = now;
  }
  return true;
}

TSettingsBatch& TSettingsComponent::BatchEdit() {
  std::lock_guard lock(FLock);
  if (!FBatch) FBatch = std::make_unique<TSettingsBatch>(this);
  return *FBatch;
}

std::string TSettingsComponent::ExportToJson(const std::vector<std::string>& categories) const {
  try {
    std::lock_guard lock(FLock);
    OrderedJson root = OrderedJson::object();
    for (const auto& [key, setting] : FSettings) {
      const bool listed =
          categories.empty() ||
          // Clang 14 cannot capture a structured binding: the lambda takes a reference.
          std::any_of(categories.begin(), categories.end(),
                      [&category = setting.Category](const std::string& c) {
                        return EqualsIgnoreAsciiCase(c, category);
                      });
      if (listed) root[setting.Category + "." + setting.Name] = ToJsonValue(setting);
    }
    return WriteJson(root);
  } catch (const std::exception&) {
    return "{}";
  }
}

void TSettingsComponent::ImportFromJson(const std::string& jsonText) {
  try {
    const Json root = ReadJson<Json>(jsonText);
    if (!root.is_object()) return;
    for (const auto& [member, value] : root.items()) {
      const size_t dot = member.find('.');
      if (dot == std::string::npos) continue;
      auto [type, typed] = FromJsonValue(value);
      SetValue(member.substr(0, dot), member.substr(dot + 1), std::move(typed), type, true);
    }
  } catch (const std::exception&) {
    // What was applied before the error stays applied.
  }
}

std::string TSettingsComponent::GetUUID() {
  std::lock_guard lock(gUUIDLock);
  if (!gUUIDCache.empty()) return gUUIDCache;
  std::string uuid;
  if (const auto reader = OpenProductRegistry(rkProduct, true)) uuid = reader->getRegSetting("UID");
  if (uuid.empty()) {
    try {
      uuid = gUUIDGenerator ? gUUIDGenerator() : std::string();
    } catch (const std::exception&) {
      uuid.clear();
    }
    if (uuid.empty()) return {};
    if (const auto writer = OpenProductRegistry(rkProduct, false))
      writer->setRegSetting("UID", uuid);
  }
  gUUIDCache = uuid;
  return uuid;
}

std::function<std::string()> TSettingsComponent::SetUUIDGenerator(
    std::function<std::string()> generator) {
  std::lock_guard lock(gUUIDLock);
  return std::exchange(gUUIDGenerator, generator ? std::move(generator) : NewGuidText);
}

void TSettingsComponent::ClearUUIDCache() {
  std::lock_guard lock(gUUIDLock);
  gUUIDCache.clear();
}

// --- one-setting record ---

bool SettingValueFromJson(const nlohmann::ordered_json& obj, TSettingValue& setting) {
  if (!obj.is_object()) return false;
  const auto member = [&](const char* name) -> const Json* {
    const auto it = obj.find(name);
    return it != obj.end() ? &*it : nullptr;
  };
  const Json* typeJson = member("type");
  const std::int64_t type =
      typeJson != nullptr && typeJson->is_number() ? typeJson->get<std::int64_t>() : 0;
  if (type < 0 || type > 5) return false;
  const Json* value = member("value");
  const Json empty;
  const Json& v = value != nullptr ? *value : empty;
  if (JsonDeeperThan(v, kMaxValueDepth)) return false;
  TSettingVariant typed;
  switch (static_cast<TSettingDataType>(type)) {
    case sdtString:
      typed = v.is_string() ? v.get<std::string>() : v.is_null() ? std::string() : v.dump();
      break;
    case sdtInteger:
      typed = v.is_number() ? v.get<std::int64_t>() : std::int64_t{0};
      break;
    case sdtBoolean:
      typed = v.is_boolean() && v.get<bool>();
      break;
    case sdtFloat:
      typed = v.is_number() ? v.get<double>() : 0.0;
      break;
    case sdtDateTime:
      typed = Iso8601ToDateTime(v.is_string() ? v.get<std::string>() : std::string());
      break;
    case sdtJson:
      if (!v.is_object()) return false;
      typed = WriteJson(v);
      break;
  }
  const Json* category = member("category");
  const Json* name = member("name");
  setting = TSettingValue::Create(
      category != nullptr && category->is_string() ? category->get<std::string>() : "",
      name != nullptr && name->is_string() ? name->get<std::string>() : "", std::move(typed),
      static_cast<TSettingDataType>(type), false);
  return true;
}

nlohmann::ordered_json SettingValueToJson(const TSettingValue& setting) {
  OrderedJson value;
  switch (setting.DataType) {
    case sdtDateTime:
      value = DateTimeToIso8601(VariantAsDateTime(setting.Value));
      break;
    default:
      value = ToJsonValue(setting);
  }
  return {{"category", setting.Category},
          {"name", setting.Name},
          {"type", static_cast<int>(setting.DataType)},
          {"value", value}};
}

}  // namespace veq
