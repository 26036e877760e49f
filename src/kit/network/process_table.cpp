/*
 * Reads processes and their descriptors from /proc afresh on each call and keeps nothing in
 * between, so two calls may see different moments. A process that ends meanwhile shows up as an
 * empty result, not as an error. The listing of a process's descriptors and the question about a
 * single one share the same link parser, so both give the same values.
 */
#include "kit/network/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "kit/network/executable_path.h"

namespace veq::kit {
namespace {

// What a descriptor's link names: "socket:[<inode>]" or anything else.
std::uint64_t DescriptorAt(int folder, const char* name) {
  // The longest socket link, with a 20-digit inode, takes 29 bytes; a longer target is cut, and
  // readlinkat adds no terminator.
  std::array<char, 64> target;
  const ssize_t length = ::readlinkat(folder, name, target.data(), target.size());
  if (length <= 0) return kNoDescriptor;
  constexpr std::string_view kSocket = "socket:[";
  const std::string_view text(target.data(), static_cast<std::size_t>(length));
  if (text.size() <= kSocket.size() + 1 || !text.starts_with(kSocket) || !text.ends_with(']')) {
    return kNotASocket;
  }
  std::uint64_t inode = 0;
  const char* end = text.data() + text.size() - 1;
  // The parse must stop exactly at the closing bracket: "socket:[12345]" gives 12345. A number too
  // large leaves the inode at 0, which is refused because 0 already stands for kNoDescriptor.
  if (std::from_chars(text.data() + kSocket.size(), end, inode).ptr != end || inode == 0) {
    return kNotASocket;
  }
  return inode;
}

std::string ProcFolder(std::uint32_t processId) { return "/proc/" + std::to_string(processId); }

}  // namespace

std::vector<std::uint32_t> TProcTable::ProcessIds() {
  std::vector<std::uint32_t> ids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return ids;
  while (const dirent* entry = ::readdir(proc)) {
    std::uint32_t id = 0;
    const std::string_view name = entry->d_name;
    // Names that are not digits to the end, such as "self" or "..", are skipped.
    if (std::from_chars(name.data(), name.data() + name.size(), id).ptr ==
        name.data() + name.size()) {
      ids.push_back(id);
    }
  }
  ::closedir(proc);
  return ids;
}

std::uint32_t TProcTable::LastProcessId() {
  std::ifstream file("/proc/sys/kernel/ns_last_pid");
  std::uint32_t id = 0;
  // When the file is missing or unreadable the extraction fails and the id stays 0, the value for
  // unknown.
  file >> id;
  return id;
}

std::optional<TProcessStatus> TProcTable::Status(std::uint32_t id) {
  std::ifstream file(ProcFolder(id) + "/status");
  TProcessStatus status;
  bool group = false;
  bool user = false;
  for (std::string line; !(group && user) && std::getline(file, line);) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (name == "Tgid:") group = static_cast<bool>(fields >> status.threadGroup);
    if (name == "Uid:") {
      std::uint32_t real = 0, effective = 0, saved = 0;
      // The fourth number is the file-system user: "Uid: 1000 0 0 1000" gives 1000, not the
      // effective 0.
      user = static_cast<bool>(fields >> real >> effective >> saved >> status.userId);
    }
  }
  if (!group || !user || status.threadGroup == 0) return std::nullopt;
  return status;
}

std::optional<std::uint32_t> TProcTable::User(std::uint32_t processId) {
  return ProcessUser(processId);
}

std::optional<std::uint64_t> TProcTable::StartTime(std::uint32_t processId) {
  return ProcessStartTime(processId);
}

std::optional<std::vector<TDescriptor>> TProcTable::Descriptors(std::uint32_t processId,
                                                                std::size_t limit) {
  DIR* folder = ::opendir((ProcFolder(processId) + "/fd").c_str());
  if (folder == nullptr) return std::nullopt;
  std::vector<TDescriptor> descriptors;
  // The kernel lists a process's descriptors in the order of their numbers.
  while (descriptors.size() < limit) {
    // Skipped entries do not count towards the limit, as it is compared with the descriptors
    // collected.
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) break;
    int number = 0;
    const std::string_view name = entry->d_name;
    if (std::from_chars(name.data(), name.data() + name.size(), number).ptr !=
        name.data() + name.size()) {
      continue;
    }
    // Closed since it was listed: left out.
    const std::uint64_t held = DescriptorAt(::dirfd(folder), entry->d_name);
    if (held != kNoDescriptor) descriptors.emplace_back(number, held);
  }
  ::closedir(folder);
  return descriptors;
}

std::uint64_t TProcTable::Descriptor(std::uint32_t processId, int number) {
  const std::string link = ProcFolder(processId) + "/fd/" + std::to_string(number);
  // The path is absolute, so the folder argument plays no part.
  return DescriptorAt(AT_FDCWD, link.c_str());
}

}  // namespace veq::kit
