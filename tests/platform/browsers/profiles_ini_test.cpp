#include "platform/browsers/profiles_ini.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

std::string Shown(const std::vector<TProfileEntry>& profiles) {
  std::string text;
  for (const TProfileEntry& profile : profiles) {
    text += (profile.Relative ? "rel:" : "abs:") + profile.Path + "\n";
  }
  return text;
}

TEST(ProfilesIniTest, ProfileSectionsWithAPathAndARelativeFlagCount) {
  const struct {
    const char* name;
    const char* text;
    const char* profiles;
  } cases[] = {
      {"relative and absolute, CRLF",
       "[General]\r\nStartWithLastProfile=1\r\n\r\n[Profile0]\r\nName=a\r\nIsRelative=1\r\n"
       "Path=a.default\r\n[Profile1]\r\nIsRelative=0\r\nPath=/home/u/work\r\n",
       "rel:a.default\nabs:/home/u/work\n"},
      {"flag after the path, last section without a line end", "[Profile3]\nPath=p\nIsRelative=1",
       "rel:p\n"},
      {"no flag, empty path, another section",
       "[Profile0]\nPath=p\n[Profile1]\nIsRelative=1\nPath=\n"
       "[Install4F96]\nIsRelative=1\nPath=i\n",
       ""},
      {"any flag but 1 is absolute", "[Profile0]\nIsRelative=yes\nPath=x\n", "abs:x\n"},
      {"the last of repeated keys", "[Profile0]\nPath=a\nPath=b\nIsRelative=1\n", "rel:b\n"},
      {"keys outside a section", "Path=a\nIsRelative=1\n", ""},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Shown(ParseProfilesIni(c.text)), c.profiles);
  }
}

}  // namespace
}  // namespace veq
