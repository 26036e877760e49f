// Settings as JSON: the settings file, an import and a "SetSetting" record. Bad text is refused
// with a clear error or ignored, and what the store exports reads back to itself.

#include <nlohmann/json.hpp>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/files/paths.h"
#include "foundation/settings/settings_component.h"
#include "foundation/text/json_reader.h"
#include "fuzz/fuzz_input.h"

// The machine hive, where the store keeps its identifier, goes to the scratch folder.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  veq::TVEQPath::Initialize(veq::fuzz::ScratchDir(), veq::fuzz::ScratchDir());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  {
    TSettingsComponent store;
    store.SetAutoSave(false);
    store.SetSettingsFilePath(fuzz::WriteScratchFile("app.json", text));
    store.ImportFromJson(std::string(text));
    const std::string exported = store.ExportToJson({});
    fuzz::Require(nlohmann::json::accept(exported), "an export is JSON");
    TSettingsComponent copy;
    copy.SetAutoSave(false);
    copy.ImportFromJson(exported);
    fuzz::Require(copy.ExportToJson({}) == exported, "an export imports as itself");
  }

  try {
    const auto record = ReadJson<nlohmann::ordered_json>(text);
    TSettingValue setting;
    if (SettingValueFromJson(record, setting)) {
      const std::string written = SettingValueToJson(setting).dump();
      TSettingValue again;
      fuzz::Require(SettingValueFromJson(ReadJson<nlohmann::ordered_json>(written), again),
                    "a written setting reads back");
      fuzz::Require(SettingValueToJson(again).dump() == written, "a setting writes as itself");
    }
  } catch (const nlohmann::json::exception&) {
  } catch (const CustomVeqException&) {
  }
  return 0;
}
