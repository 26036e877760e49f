#pragma once
// Who may command the root service over the pipe: the socket is 0660 with the group
// "tessaline", and each accepted peer's SO_PEERCRED passes a policy before any command is read.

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

}  // namespace veq
