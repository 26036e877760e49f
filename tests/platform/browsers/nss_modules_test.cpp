#include "platform/browsers/nss_modules.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

TEST(NssModulesTest, OnlyAnEmptyLibraryLineIsNssOwnModule) {
  const struct {
    const char* name;
    const char* text;
    bool onlyNss;
  } cases[] = {
      {"as certutil writes it",
       "library=\nname=NSS Internal PKCS #11 Module\nparameters=configdir='sql:.'\n"
       "NSS=Flags=internal,critical trustOrder=75\n\n",
       true},
      {"no file text", "", true},
      {"CR LF and blanks", "  library= \r\nname=NSS Internal PKCS #11 Module\r\n", true},
      {"a user's library after NSS's own",
       "library=\nname=NSS Internal PKCS #11 Module\n\nlibrary=/home/u/token.so\nname=Token\n",
       false},
      {"indented", "\tlibrary=/usr/lib/opensc-pkcs11.so\n", false},
      {"without a line end", "library=p11-kit-proxy.so", false},
      {"a name that only mentions a library", "name=library=x\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NamesOnlyNssModule(c.text), c.onlyNss);
  }
}

}  // namespace
}  // namespace veq
