#include "platform/single_instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "foundation/files/paths.h"
#include "foundation/files/system_root.h"
#include "foundation/files/unique_fd.h"
#include "foundation/system/account.h"
#include "platform/browsers/home_files.h"

namespace veq {
namespace {

// False when the path does not fit an address.
bool SocketAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// A connected probe of the socket, or -1 with errno telling why not.
int Probe(const std::string& path) {
  sockaddr_un address;
  if (!SocketAddress(path, address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
  const int error = errno;
  close(fd);
  errno = error;
  return -1;
}

std::optional<uid_t> ParseUid(std::string_view text) {
  uid_t uid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return uid;
}

// The runtime folders directly in `root`, named by their user's id.
std::vector<std::pair<std::string, uid_t>> RuntimeFolders(const std::string& root) {
  std::vector<std::pair<std::string, uid_t>> found;
  DIR* dir = opendir(root.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = readdir(dir)) {
    if (const auto uid = ParseUid(entry->d_name)) {
      found.emplace_back(root + "/" + entry->d_name, *uid);
    }
  }
  closedir(dir);
  return found;
}

// Whether the process runs `program` (a canonical path).
bool RunsProgram(pid_t pid, const std::string& program) {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return !error && exe.string() == program;
}

bool IsPrivateStatus(const struct stat& status, uid_t uid) {
  return S_ISDIR(status.st_mode) && status.st_uid == uid &&
         (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Who listens on the name in the open folder `dir`, when the folder is `uid`'s own and the name a
// socket of `uid`'s. Each step is taken on what was opened, without following a link, and the
// probe connects to that very socket: the user may swap the folder's entries at any moment.
std::optional<TInstanceHolder> HolderInFolder(int dir, uid_t uid) {
  struct stat status {};
  if (fstat(dir, &status) != 0 || !IsPrivateStatus(status, uid)) return std::nullopt;
  const std::string name(kSingleInstanceName);
  const TUniqueFd socketFile(openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!socketFile.Valid() || fstat(socketFile.Get(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
      status.st_uid != uid) {
    return std::nullopt;
  }
  return TSingleInstance::Holder("/proc/self/fd/" + std::to_string(socketFile.Get()));
}

// The caller's home: $HOME when it is absolute, else the account's.
std::string OwnHome() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  const std::optional<TAccount> account = LookUpAccount(getuid());
  return account ? account->Home : std::string();
}

// "<home>/.cache/tessaline", made where missing and closed to others (the promotions' cache may
// have made it open), when every folder of the way is the caller's; empty otherwise.
std::string HomeInstanceFolder() {
  std::string home = OwnHome();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  const uid_t uid = getuid();
  TUniqueFd folder(home, O_RDONLY | O_DIRECTORY);
  std::string_view rest = kHomeInstanceFolder;
  while (folder.Valid() && !rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string part(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    mkdirat(folder.Get(), part.c_str(), 0700);
    folder = OpenOwnedFolder(folder.Get(), part, uid);
  }
  if (home.empty() || !folder.Valid() || fchmod(folder.Get(), 0700) != 0) return {};
  return home + "/" + std::string(kHomeInstanceFolder);
}

std::string DesktopProgram() {
  const char* chosen = std::getenv("TESSALINE_GUI_PROGRAM");
  return chosen != nullptr && *chosen != '\0' ? chosen : Paths().GuiExeFile;
}

}  // namespace

bool IsPrivateFolder(const std::string& folder, uid_t uid) {
  struct stat status {};
  return lstat(folder.c_str(), &status) == 0 && IsPrivateStatus(status, uid);
}

std::string UserInstanceFolder() {
  const uid_t uid = getuid();
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    // Without a trailing "/", which would have the check follow a link.
    std::string folder = runtime;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (IsPrivateFolder(folder, uid)) return folder;
  }
  const std::string fallback = HomeInstanceFolder();
  return !fallback.empty() && IsPrivateFolder(fallback, uid) ? fallback : std::string();
}

std::string UserInstancePath() {
  const std::string folder = UserInstanceFolder();
  return folder.empty() ? folder : folder + "/" + std::string(kSingleInstanceName);
}

TAcquireResult TSingleInstance::Acquire() {
  const std::string path = UserInstancePath();
  return path.empty() ? TAcquireResult::Failed : Acquire(path);
}

TAcquireResult TSingleInstance::Acquire(const std::string& path) {
  if (Held()) return TAcquireResult::Acquired;
  sockaddr_un address;
  if (!SocketAddress(path, address)) return TAcquireResult::Failed;
  const std::string lockPath = path + ".lock";
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) return TAcquireResult::Failed;
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const bool inUse = errno == EWOULDBLOCK;
    close(lock);
    return inUse ? TAcquireResult::InUse : TAcquireResult::Failed;
  }
  // Under the lock: a socket still there was left by a copy that has ended.
  unlink(path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct stat status {};
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(fd, 16) != 0 || lstat(path.c_str(), &status) != 0) {
    if (fd >= 0) close(fd);
    close(lock);
    return TAcquireResult::Failed;
  }
  FSocket = fd;
  FLock = lock;
  FPath = path;
  FInode = status.st_ino;
  return TAcquireResult::Acquired;
}

void TSingleInstance::Release() {
  if (FSocket < 0) return;
  struct stat status {};
  if (lstat(FPath.c_str(), &status) == 0 && status.st_ino == FInode) unlink(FPath.c_str());
  close(FSocket);
  close(FLock);  // last: the next copy replaces nothing of ours
  FSocket = FLock = -1;
  FPath.clear();
}

bool TSingleInstance::IsActive(const std::string& path) {
  const int fd = Probe(path);
  // A full backlog (probes nobody accepts) still means someone listens.
  const bool active = fd >= 0 || errno == EAGAIN;
  if (fd >= 0) close(fd);
  return active;
}

std::optional<TInstanceHolder> TSingleInstance::Holder(const std::string& path) {
  const int fd = Probe(path);
  if (fd < 0) return std::nullopt;
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  const bool known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0;
  close(fd);
  if (!known) return std::nullopt;
  return TInstanceHolder{credentials.pid, credentials.uid};
}

bool TSingleInstance::AnyUserActive() {
  return AnyUserActive(SystemPath("/run/user"), Paths().UsersDir, Paths().RootHomeDir,
                       DesktopProgram());
}

bool TSingleInstance::AnyUserActive(const std::string& runtimeRoot, const std::string& usersDir,
                                    const std::string& rootHome, const std::string& program) {
  std::error_code error;
  const std::string installed = std::filesystem::canonical(program, error).string();
  if (error) return false;
  const auto counted = [&](int folder, uid_t uid) {
    const auto holder = HolderInFolder(folder, uid);
    return holder && holder->Uid == uid && RunsProgram(holder->Pid, installed);
  };
  for (const auto& [path, uid] : RuntimeFolders(runtimeRoot)) {
    const TUniqueFd folder(path, O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (folder.Valid() && counted(folder.Get(), uid)) return true;
  }
  for (const THomeFolder& home : OpenHomes(usersDir, rootHome)) {
    if (!home.Personal) continue;
    const TUniqueFd folder = OpenOwnedFolder(home.Fd.Get(), kHomeInstanceFolder, home.Uid);
    if (folder.Valid() && counted(folder.Get(), home.Uid)) return true;
  }
  return false;
}

}  // namespace veq
