#include "platform/peer_policy.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "foundation/system/account.h"

namespace veq {

std::optional<gid_t> ServiceGroupId() { return LookUpGroupId(kServiceGroupName); }

bool IsGroupMember(uid_t uid, gid_t gid, gid_t group) {
  if (gid == group) return true;
  const std::optional<TAccount> account = LookUpAccount(uid);
  if (!account) return false;
  const std::vector<gid_t> groups = AccountGroups(*account);
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

TPeerPolicy DefaultPeerPolicy() {
  return [serviceUid = geteuid(), group = ServiceGroupId()](const TPeerCredentials& peer) {
    if (peer.Uid == 0 || peer.Uid == serviceUid) return true;
    return group.has_value() && IsGroupMember(peer.Uid, peer.Gid, *group);
  };
}

TPeerCredentials UserCredentials(uid_t uid) {
  TPeerCredentials credentials{.Uid = uid, .Gid = static_cast<gid_t>(-1)};
  if (const std::optional<TAccount> account = LookUpAccount(uid)) credentials.Gid = account->Gid;
  return credentials;
}

}  // namespace veq
