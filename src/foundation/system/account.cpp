#include "foundation/system/account.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <cstddef>

namespace veq {
namespace {

// What an entry's strings may take: enough for any real record; a larger one is read again with
// twice the room, up to a bound a corrupt database cannot pass.
constexpr std::size_t kFirstBufferBytes = 16 * 1024;
constexpr std::size_t kMaxBufferBytes = 1024 * 1024;

// Runs one of the reentrant lookups (getpwuid_r, getgrnam_r) with room enough for the entry's
// strings, which `buffer` holds afterwards. True when the entry was found.
template <typename Entry, typename Lookup>
bool ReadEntry(Entry& entry, std::vector<char>& buffer, const Lookup& lookup) {
  buffer.resize(kFirstBufferBytes);
  for (;;) {
    Entry* found = nullptr;
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kMaxBufferBytes) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return error == 0 && found != nullptr;
  }
}

std::string Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

std::optional<TAccount> LookUpAccount(uid_t uid) {
  passwd entry{};
  std::vector<char> buffer;
  const bool found = ReadEntry(entry, buffer, [uid](passwd* e, char* b, std::size_t n, passwd** f) {
    return getpwuid_r(uid, e, b, n, f);
  });
  if (!found) return std::nullopt;
  return TAccount{Text(entry.pw_name), Text(entry.pw_dir), Text(entry.pw_shell), entry.pw_uid,
                  entry.pw_gid};
}

std::vector<gid_t> AccountGroups(const TAccount& account) {
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  if (getgrouplist(account.Name.c_str(), account.Gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(account.Name.c_str(), account.Gid, groups.data(), &count) < 0) count = 0;
  }
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

std::optional<gid_t> LookUpGroupId(const std::string& name) {
  group entry{};
  std::vector<char> buffer;
  const bool found = ReadEntry(entry, buffer, [&name](group* e, char* b, std::size_t n, group** f) {
    return getgrnam_r(name.c_str(), e, b, n, f);
  });
  if (!found) return std::nullopt;
  return entry.gr_gid;
}

}  // namespace veq
