#include "kit/divert/cgroup_root.h"

#include <gtest/gtest.h>

namespace veq::kit {
namespace {

TEST(CgroupRootTest, TheFirstCgroup2MountOfTheTable) {
  const struct {
    const char* what;
    const char* mountinfo;
    const char* mount;
  } cases[] = {
      {"unified", "35 24 0:30 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw\n",
       "/sys/fs/cgroup"},
      {"hybrid, after a v1 controller",
       "40 31 0:37 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
       "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n",
       "/sys/fs/cgroup/unified"},
      {"optional fields and an escaped space",
       "41 31 0:38 / /mnt/cg\\040two rw shared:1 master:2 - cgroup2 none rw\n", "/mnt/cg two"},
      {"a file system that only names cgroup2 as its source",
       "50 31 0:40 / /mnt/x rw - tmpfs cgroup2 rw\n", ""},
      {"none", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", ""},
      {"a cut line", "41 31 0:38 / /sys/fs/cgroup/unified rw -\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CgroupV2Mount(c.mountinfo), c.mount);
  }
}

}  // namespace
}  // namespace veq::kit
