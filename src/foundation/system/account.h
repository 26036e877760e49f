#pragma once
// The system's user and group databases (passwd and group, through NSS): the one place that
// looks up an account, the groups it is a member of and a group's id.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace veq {

// A user's account record.
struct TAccount {
  std::string Name;
  std::string Home;
  std::string Shell;
  uid_t Uid = 0;
  gid_t Gid = 0;  // the primary group
};

// The account of `uid`; nullopt when the user database has none or cannot be read.
std::optional<TAccount> LookUpAccount(uid_t uid);

// Every group the account is a member of as the group database lists it, its primary group
// among them.
std::vector<gid_t> AccountGroups(const TAccount& account);

// The id of the group named `name`; nullopt when there is none.
std::optional<gid_t> LookUpGroupId(const std::string& name);

}  // namespace veq
