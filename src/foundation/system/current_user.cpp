#include "foundation/system/current_user.h"

#include <arpa/inet.h>
#include <grp.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

#include "foundation/system/account.h"
#include "foundation/system/process_utils.h"
#include "foundation/system/spawn.h"

namespace veq {
namespace {

constexpr int kLoginctlTimeoutMs = 5000;

// Reads sessions through `loginctl`.
class LoginctlSessionSource : public ISessionSource {
 public:
  std::vector<TLoginSession> ListSessions() override {
    std::vector<TLoginSession> sessions;
    const TProcessResult list = TProcessUtils::ExecuteAndCapture(
        {"loginctl", "list-sessions", "--no-legend", "--no-pager"}, {}, kLoginctlTimeoutMs);
    if (!list.Success || list.ExitCode != 0) return sessions;
    std::istringstream lines(list.Output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string id;
      if (fields >> id) sessions.push_back(Show(id));
    }
    return sessions;
  }

 private:
  static TLoginSession Show(const std::string& id) {
    TLoginSession session;
    session.Id = id;
    const TProcessResult shown = TProcessUtils::ExecuteAndCapture(
        {"loginctl", "show-session", "--no-pager", "-p", "User", "-p", "Name", "-p", "State", "-p",
         "Remote", "-p", "RemoteHost", "-p", "Display", "--", id},
        {}, kLoginctlTimeoutMs);
    if (!shown.Success || shown.ExitCode != 0) return session;
    std::istringstream lines(shown.Output);
    for (std::string line; std::getline(lines, line);) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "User") {
        session.Uid = static_cast<uid_t>(std::strtoul(value.c_str(), nullptr, 10));
      } else if (key == "Name") {
        session.User = value;
      } else if (key == "State") {
        session.State = value;
      } else if (key == "Remote") {
        session.Remote = value == "yes";
      } else if (key == "RemoteHost") {
        session.RemoteHost = value;
      } else if (key == "Display") {
        session.Display = value;
      }
    }
    return session;
  }
};

std::mutex gSourceLock;
std::shared_ptr<ISessionSource> gSource;

std::vector<TLoginSession> Sessions() {
  std::shared_ptr<ISessionSource> source;
  {
    std::lock_guard lock(gSourceLock);
    if (!gSource) gSource = std::make_shared<LoginctlSessionSource>();
    source = gSource;
  }
  return source->ListSessions();
}

std::optional<TLoginSession> ActiveSession() {
  for (TLoginSession& session : Sessions()) {
    if (session.State == "active") return std::move(session);
  }
  return std::nullopt;
}

int ConnectState(const std::string& state) {
  if (state == "active") return 0;
  if (state == "online") return 1;
  return 4;
}

std::string ClientAddress(const TLoginSession& session) {
  in_addr address{};
  if (session.Remote && inet_pton(AF_INET, session.RemoteHost.c_str(), &address) == 1) {
    return session.RemoteHost;
  }
  return "Non-IP Address";
}

TSessionInfo SessionInfoOf(const TLoginSession& session) {
  TSessionInfo info;
  info.SessionId = session.Id;
  info.UserName = session.User;
  info.ClientName = session.Remote ? session.RemoteHost : std::string();
  info.ClientAddress = ClientAddress(session);
  info.ConnectState = ConnectState(session.State);
  info.UserId = std::to_string(session.Uid);
  if (const auto account = LookUpAccount(session.Uid)) info.WorkingDirectory = account->Home;
  return info;
}

}  // namespace

std::string TCurrentUser::GetCurrentUsername() { return GetCurrentSessionEnhancedInfo().UserName; }

std::string TCurrentUser::GetCurrentUserDomain() { return {}; }

std::string TCurrentUser::GetCurrentSessionWorkingDirectory() {
  return GetCurrentSessionEnhancedInfo().WorkingDirectory;
}

std::string TCurrentUser::GetCurrentSessionClientName() {
  return GetCurrentSessionEnhancedInfo().ClientName;
}

std::string TCurrentUser::GetCurrentSessionClientAddress() {
  return GetCurrentSessionEnhancedInfo().ClientAddress;
}

std::string TCurrentUser::GetCurrentUserSID() {
  const auto session = ActiveSession();
  return std::to_string(session ? session->Uid : getuid());
}

TSessionInfo TCurrentUser::GetEnhancedSessionInfo(const std::string& sessionId) {
  for (const TLoginSession& session : Sessions()) {
    if (session.Id == sessionId) return SessionInfoOf(session);
  }
  return {};
}

TSessionInfo TCurrentUser::GetCurrentSessionEnhancedInfo() {
  const auto session = ActiveSession();
  return session ? SessionInfoOf(*session) : TSessionInfo{};
}

std::vector<TSessionInfo> TCurrentUser::GetAllActiveSessionsInfo() {
  std::vector<TSessionInfo> result;
  for (const TLoginSession& session : Sessions()) {
    if (session.State == "active") result.push_back(SessionInfoOf(session));
  }
  return result;
}

void TCurrentUser::CreateProc(const std::string& exePath, const std::vector<std::string>& args) {
  const auto session = ActiveSession();
  if (!session) return;
  const auto account = LookUpAccount(session->Uid);
  if (!account) return;

  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  const std::vector<gid_t> groups = UserIdentity(account->Uid).Groups;

  const std::string runtimeDir = "/run/user/" + std::to_string(account->Uid);
  std::vector<std::string> environment{
      "HOME=" + account->Home,
      "USER=" + account->Name,
      "LOGNAME=" + account->Name,
      "SHELL=" + account->Shell,
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "XDG_RUNTIME_DIR=" + runtimeDir,
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtimeDir + "/bus",
  };
  if (!session->Display.empty()) environment.push_back("DISPLAY=" + session->Display);

  std::vector<std::string> argvText{exePath};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& var : environment) envp.push_back(var.data());
  envp.push_back(nullptr);
  const bool switchUser = account->Uid != geteuid();

  const pid_t pid = fork();
  if (pid != 0) {
    ReapInBackground(pid);
    return;
  }
  setsid();
  // None of the service's descriptors reach the user's program, or it does not start.
  if (close_range(3, ~0U, 0) != 0) _exit(127);
  if (switchUser && (setgroups(groups.size(), groups.data()) != 0 || setgid(account->Gid) != 0 ||
                     setuid(account->Uid) != 0)) {
    _exit(127);
  }
  if (chdir(account->Home.c_str()) != 0 && chdir("/") != 0) _exit(127);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

std::shared_ptr<ISessionSource> TCurrentUser::SetSessionSource(
    std::shared_ptr<ISessionSource> source) {
  std::lock_guard lock(gSourceLock);
  return std::exchange(gSource, std::move(source));
}

}  // namespace veq
