/*
 * Works out whether the current user may use the service's pipe, by group membership, and words
 * the command that joins the group. GroupStanding judges a plain record of facts, which
 * PipeAccessFacts takes from a replaceable source; ProcessFacts, reading the running process, is
 * the default.
 */
#include "gui/ipc/pipe_access.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "foundation/system/account.h"
#include "platform/peer_policy.h"

namespace veq {
namespace {

TPipeAccessFacts ProcessFacts() {
  TPipeAccessFacts facts;
  facts.Uid = geteuid();
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    facts.Groups.resize(static_cast<size_t>(count));
    // The second call may return fewer groups than counted, or -1, which is taken as none.
    facts.Groups.resize(static_cast<size_t>(std::max(0, getgroups(count, facts.Groups.data()))));
  }
  // getgroups need not include the effective group, so it is added.
  facts.Groups.push_back(getegid());
  facts.Group = ServiceGroupId();
  if (const std::optional<TAccount> account = LookUpAccount(facts.Uid)) {
    facts.UserName = account->Name;
    if (facts.Group) facts.Listed = IsGroupMember(facts.Uid, account->Gid, *facts.Group);
  }
  if (facts.UserName.empty()) facts.UserName = std::to_string(facts.Uid);
  return facts;
}

TPipeAccessFactsSource& InstalledFactsSource() {
  static TPipeAccessFactsSource source = ProcessFacts;
  return source;
}

}  // namespace

TGroupStanding GroupStanding(const TPipeAccessFacts& facts) {
  if (facts.Uid == 0) return TGroupStanding::Admitted;
  if (!facts.Group) return TGroupStanding::NoGroup;
  if (std::find(facts.Groups.begin(), facts.Groups.end(), *facts.Group) != facts.Groups.end()) {
    return TGroupStanding::Admitted;
  }
  // Groups are fixed at sign-in, while Listed comes from the account data: a user added during the
  // session is listed but not yet in Groups, which gives NextSignIn.
  return facts.Listed ? TGroupStanding::NextSignIn : TGroupStanding::NotMember;
}

bool OutsideServiceGroup(TGroupStanding standing) {
  return standing == TGroupStanding::NotMember || standing == TGroupStanding::NextSignIn;
}

TPipeAccessFacts PipeAccessFacts() { return InstalledFactsSource()(); }

TPipeAccessFactsSource SetPipeAccessFactsSource(TPipeAccessFactsSource source) {
  // An empty source restores ProcessFacts. The previous source is returned, so a caller can put it
  // back.
  if (!source) source = ProcessFacts;
  std::swap(InstalledFactsSource(), source);
  return source;
}

std::string JoinServiceGroupCommand(const std::string& user, bool sudoInstalled) {
  const std::string command = std::string("usermod -aG ") + kServiceGroupName + " " + user;
  // A login shell's path has usermod.
  return sudoInstalled ? "sudo " + command : "su - -c '" + command + "'";
}

bool SudoInstalled() { return ::access("/usr/bin/sudo", X_OK) == 0; }

}  // namespace veq
