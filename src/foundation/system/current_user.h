#pragma once
// The person at the computer, seen from the service: the active login session (logind), its
// user and client, and starting a program as that user.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace veq {

// One login session as logind reports it.
struct TLoginSession {
  std::string Id;
  uid_t Uid = 0;
  std::string User;
  std::string State;  // "active", "online" or "closing"
  bool Remote = false;
  std::string RemoteHost;
  std::string Display;
};

// Where the sessions come from: loginctl, or a fake in tests.
class ISessionSource {
 public:
  virtual ~ISessionSource() = default;
  // All sessions in logind's order.
  virtual std::vector<TLoginSession> ListSessions() = 0;
};

struct TSessionInfo {
  std::string SessionId;
  std::string UserName;
  std::string DomainName;  // always empty here
  std::string WorkingDirectory;
  std::string ClientName;
  std::string ClientAddress;
  int ConnectState = 0;  // 0 active, 1 connected (online), 4 disconnected (closing)
  std::string UserId;
};

class TCurrentUser {
 public:
  static std::string GetCurrentUsername();
  static std::string GetCurrentUserDomain();
  static std::string GetCurrentSessionWorkingDirectory();
  static std::string GetCurrentSessionClientName();
  // A remote IPv4 client's dotted address; "Non-IP Address" for any other client.
  static std::string GetCurrentSessionClientAddress();
  // The active session user's id as text; the own process's user when nobody is active.
  static std::string GetCurrentUserSID();
  static TSessionInfo GetEnhancedSessionInfo(const std::string& sessionId);
  static TSessionInfo GetCurrentSessionEnhancedInfo();
  static std::vector<TSessionInfo> GetAllActiveSessionsInfo();
  // Starts the program as the active session's user, in a new session with that user's groups,
  // home folder and environment. Does nothing when nobody is active.
  static void CreateProc(const std::string& exePath, const std::vector<std::string>& args);

  // Replaces the session source and returns the previous one; nullptr restores loginctl. For
  // tests.
  static std::shared_ptr<ISessionSource> SetSessionSource(std::shared_ptr<ISessionSource> source);
};

}  // namespace veq
