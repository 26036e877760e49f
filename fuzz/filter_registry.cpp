// The filter registry, a subscription file and the details form: entries are read or left out,
// and details written read back to the same form.

#include <nlohmann/json.hpp>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/filters/filter_files.h"
#include "foundation/text/json_reader.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::WriteScratchFile("filters.json", text);
  IsDefaultFiltersOutdated(path);
  for (TFilterDetails details : ReadRegistryFile(path)) {
    // The details form does not read tags back.
    details.tags.clear();
    const std::string written = ToJson(details).dump();
    fuzz::Require(ToJson(FilterFromDetailsJson(nlohmann::json::parse(written))).dump() == written,
                  "written details read back to themselves");
  }
  DropSubscriptions(path, {"1", "2"});

  try {
    const auto json = ReadJson<nlohmann::json>(text);
    RegistryFiltersFromJson(json);
    if (json.is_object()) {
      FilterFromDetailsJson(json);
      SubscriptionFromJson(json);
    }
  } catch (const nlohmann::json::exception&) {
  } catch (const CustomVeqException&) {
  }
  return 0;
}
