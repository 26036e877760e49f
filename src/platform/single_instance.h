#pragma once
// One desktop program per user: it listens on the abstract Unix socket "TessalineGUIActive-<uid>"
// for its whole life. Abstract names belong to no one, so anyone else tests a name by
// connecting, never by binding (a probe can never make a starting program think it is the
// second copy), and a holder counts as the user's own copy only when its credentials say so.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace veq {

inline constexpr std::string_view kSingleInstanceName = "TessalineGUIActive";

// The name the desktop program of `uid` holds; without `uid`, the caller's.
std::string UserInstanceName(uid_t uid);
std::string UserInstanceName();

enum class TAcquireResult {
  Acquired,
  InUse,   // another socket has the name
  Failed,  // no socket could be made or bound for another reason
};

class TSingleInstance {
 public:
  TSingleInstance() = default;
  ~TSingleInstance() { Release(); }
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  TAcquireResult Acquire(std::string_view name);
  TAcquireResult Acquire() { return Acquire(UserInstanceName()); }
  void Release();
  bool Held() const { return FSocket >= 0; }
  // The listening socket while held, else -1; its owner accepts and closes the probes.
  int Handle() const { return FSocket; }

  // Whether some process listens on the name.
  static bool IsActive(std::string_view name);
  // The user of the process that listens on the name; nullopt when none answers.
  static std::optional<uid_t> HolderUid(std::string_view name);
  // Whether the desktop program of any user runs.
  static bool AnyUserActive();

 private:
  int FSocket = -1;
};

// Whether `table`, in the form of /proc/net/unix, lists a listener on a name of the form
// UserInstanceName gives.
bool ListsUserInstance(std::string_view table);

}  // namespace veq
