#pragma once
// Whether this user may talk to the service at all. The pipe admits root and the processes that
// hold the group "tessaline" (its socket's group); anyone else cannot even connect, which would
// look like a service that is not running. A user added to the group holds it only from the
// next sign-in.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veq {

enum class TGroupStanding {
  Admitted,    // root, or the process holds the group
  NoGroup,     // the group does not exist: the service was never installed
  NotMember,   // the user is not in the group
  NextSignIn,  // the user is in the group, but this sign-in's processes do not hold it yet
};

// What decides it, as read from the process and the user and group databases.
struct TPipeAccessFacts {
  uid_t Uid = 0;               // effective
  std::vector<gid_t> Groups;   // effective and supplementary
  std::optional<gid_t> Group;  // the service group's id
  bool Listed = false;         // the group database has the user in the group
  std::string UserName;
};

TGroupStanding GroupStanding(const TPipeAccessFacts& facts);
// Outside the group, now or until the next sign-in: the pipe refuses this process.
bool OutsideServiceGroup(TGroupStanding standing);

using TPipeAccessFactsSource = std::function<TPipeAccessFacts()>;
// This process's facts, or those of the source a test installed.
TPipeAccessFacts PipeAccessFacts();
// Installs `source` and returns the previous one; an empty source reads the process again.
TPipeAccessFactsSource SetPipeAccessFactsSource(TPipeAccessFactsSource source);

// The command an administrator runs to add `user` to the group: through sudo where it is
// installed, else through su, which asks for root's password.
std::string JoinServiceGroupCommand(const std::string& user, bool sudoInstalled);
// Whether sudo is installed.
bool SudoInstalled();

}  // namespace veq
