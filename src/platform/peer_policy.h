#pragma once
// Who may command the root service: over the pipe, whose socket is 0660 with the group
// "tessaline" and whose peers' SO_PEERCRED pass a policy before any command is read, and through
// the page manager, which only pages of such a user's programs are given.

#include <sys/types.h>

#include <functional>
#include <optional>

namespace veq {

inline constexpr const char* kServiceGroupName = "tessaline";

struct TPeerCredentials {
  pid_t Pid = 0;
  uid_t Uid = 0;
  gid_t Gid = 0;
};

using TPeerPolicy = std::function<bool(const TPeerCredentials&)>;

// The group's id; nullopt where the group does not exist.
std::optional<gid_t> ServiceGroupId();

// Whether the user (primary group `gid`) belongs to `group`, primary or supplementary.
bool IsGroupMember(uid_t uid, gid_t gid, gid_t group);

// Root, the service's own user, or a member of the service group.
TPeerPolicy DefaultPeerPolicy();

// A user as its account names it: the uid and its primary group ((gid_t)-1 without an account).
// For peers known only by a uid, such as a connection's socket, never by a process that may have
// changed its ids since.
TPeerCredentials UserCredentials(uid_t uid);

}  // namespace veq
