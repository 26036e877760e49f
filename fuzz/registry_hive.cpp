// A registry hive file: any text opens (a corrupt file reads as empty), reads never raise, and
// a value written reads back after the hive is opened again.

#include <string>

#include "foundation/settings/registry_store.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  const std::string path = fuzz::WriteScratchFile(
      "hive.json", std::string_view(reinterpret_cast<const char*>(data), size));
  {
    const auto hive = MakeFileHive(path, true);
    for (const char* key : {"Software\\Tessaline", "software\\tessaline\\app", "", "\\"}) {
      hive->KeyExists(key);
      for (const char* name : {"", "UID", "Version", "LastCheck"}) hive->Read(key, name);
    }
    fuzz::Require(hive->Write("Software\\Tessaline", "Fuzz", std::uint32_t{7}),
                  "a writable hive takes a value");
  }
  const auto reopened = MakeFileHive(path, false);
  const auto value = reopened->Read("software\\TESSALINE", "fuzz");
  fuzz::Require(
      value && std::get_if<std::uint32_t>(&*value) && std::get<std::uint32_t>(*value) == 7,
      "a written value reads back");
  return 0;
}
