#pragma once
// Where the cgroup v2 hierarchy is mounted: /sys/fs/cgroup on a unified system,
// /sys/fs/cgroup/unified in a hybrid layout, elsewhere by choice; the mount table says.

#include <string>
#include <string_view>

namespace veq::kit {

// The mount point of the first cgroup2 file system in a /proc/<pid>/mountinfo text (its octal
// escapes undone); empty when there is none.
std::string CgroupV2Mount(std::string_view mountinfo);

// The same for this process's mount table.
std::string CgroupV2Mount();

}  // namespace veq::kit
