#pragma once
// One desktop program per user: it holds the Unix socket "TessalineGUIActive" in the user's own
// instance folder for its whole life. That folder is $XDG_RUNTIME_DIR when it is the user's and
// 0700, else ".cache/tessaline" in the user's home ($HOME, else the account's), made 0700 and
// checked the same way. No other user can make either first (a shared temporary folder would let
// them) nor enter it, so no other user can take or fake the name. A lock file beside the socket
// decides which copy holds it, so a socket left by a copy that died is replaced, never shared.
// Anyone else tests the name by connecting, never by binding (a probe can never make a starting
// program think it is the second copy).
//
// The root service finds every user's copy in the runtime folders under /run/user and in the
// homes' ".cache/tessaline" (the homes it passes for browser databases), and counts one only
// when every folder of the way is its user's own, the last one 0700, the listener runs as that
// user (SO_PEERCRED), and the listener's executable is the installed desktop program. The
// folders lie under $TESSALINE_SYSTEM_ROOT; the program is $TESSALINE_GUI_PROGRAM when set
// (tests), else the installation's.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace veq {

inline constexpr std::string_view kSingleInstanceName = "TessalineGUIActive";
// The fallback instance folder, relative to the user's home.
inline constexpr std::string_view kHomeInstanceFolder = ".cache/tessaline";

// The caller's instance folder without a trailing "/", made when it is the fallback; empty when
// no folder passes the checks.
std::string UserInstanceFolder();
// The socket's path in UserInstanceFolder(); empty when there is no folder.
std::string UserInstancePath();
// Whether `folder` is a folder (not a link) that `uid` owns and nobody else may enter.
bool IsPrivateFolder(const std::string& folder, uid_t uid);

enum class TAcquireResult {
  Acquired,
  InUse,   // another copy holds the name
  Failed,  // no safe folder, or no socket could be made or bound there
};

// Who listens on a name.
struct TInstanceHolder {
  pid_t Pid = 0;
  uid_t Uid = 0;
};

class TSingleInstance {
 public:
  TSingleInstance() = default;
  ~TSingleInstance() { Release(); }
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // `path`: the socket, in a folder of the caller's own.
  TAcquireResult Acquire(const std::string& path);
  TAcquireResult Acquire();
  // Closes the socket and removes it while it is still the one this copy made.
  void Release();
  bool Held() const { return FSocket >= 0; }
  // The listening socket while held, else -1; its owner accepts and closes the probes.
  int Handle() const { return FSocket; }

  // Whether some process listens on the socket.
  static bool IsActive(const std::string& path);
  // The process that listens on the socket; nullopt when none answers.
  static std::optional<TInstanceHolder> Holder(const std::string& path);
  // Whether the desktop program of any user runs.
  static bool AnyUserActive();
  // The same with the places and the program given: the parent of the runtime folders, the
  // parent of the homes and root's home.
  static bool AnyUserActive(const std::string& runtimeRoot, const std::string& usersDir,
                            const std::string& rootHome, const std::string& program);

 private:
  int FSocket = -1;
  int FLock = -1;
  std::string FPath;
  ino_t FInode = 0;  // the socket file's, to know it is still ours
};

}  // namespace veq
