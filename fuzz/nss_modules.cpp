// A user's pkcs11.txt: any bytes are read without raising, and a list naming a library of its own
// on a line of its own never passes for NSS's own.

#include "platform/browsers/nss_modules.h"

#include <string>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool onlyNss = NamesOnlyNssModule(text);
  fuzz::Require(!NamesOnlyNssModule(std::string(text) + "\nlibrary=x.so\n"), "a library counts");
  fuzz::Require(NamesOnlyNssModule(std::string(text) + "\nlibrary=\n") == onlyNss,
                "NSS's own module changes nothing");
  return 0;
}
