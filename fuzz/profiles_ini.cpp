// A user's profiles.ini: any bytes parse without raising, and every profile has a path.

#include "platform/browsers/profiles_ini.h"

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const TProfileEntry& profile : ParseProfilesIni(text)) {
    fuzz::Require(!profile.Path.empty(), "a profile has a path");
    fuzz::Require(profile.Path.size() <= size, "a path comes from the text");
  }
  return 0;
}
