#include "platform/peer_policy.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace veq {

std::optional<gid_t> ServiceGroupId() {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(16384);
  if (getgrnam_r(kServiceGroupName, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return std::nullopt;
  }
  return found->gr_gid;
}

bool IsGroupMember(uid_t uid, gid_t gid, gid_t group) {
  if (gid == group) return true;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<size_t>(count));
  for (const gid_t g : groups) {
    if (g == group) return true;
  }
  return false;
}

TPeerPolicy DefaultPeerPolicy() {
  return [serviceUid = geteuid(), group = ServiceGroupId()](const TPeerCredentials& peer) {
    if (peer.Uid == 0 || peer.Uid == serviceUid) return true;
    return group.has_value() && IsGroupMember(peer.Uid, peer.Gid, *group);
  };
}

TPeerCredentials UserCredentials(uid_t uid) {
  TPeerCredentials credentials{.Uid = uid, .Gid = static_cast<gid_t>(-1)};
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    credentials.Gid = found->pw_gid;
  }
  return credentials;
}

}  // namespace veq
