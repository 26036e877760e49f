#pragma once
// Single-instance folders for tests: a folder of a given owner and mode, what another user may
// plant where a user's name could be looked for, and a socket that a process of another user
// listens on for as long as the object lives (a stranger's program). All need root; the folders
// above the socket must let the other user pass (0711).

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace veq::test {

inline constexpr uid_t kNobody = 65534;

// Makes `folder` (and what is missing above it) and gives it `uid` and `mode`.
inline void MakeFolder(const std::string& folder, uid_t uid, mode_t mode) {
  std::filesystem::create_directories(folder);
  if (chown(folder.c_str(), uid, uid) != 0 || chmod(folder.c_str(), mode) != 0) {
    throw std::runtime_error("cannot set the owner and mode of " + folder);
  }
}

// What another user can leave at a path of a shared folder before the user comes.
enum class Squat { Folder, OpenFolder, File, Link };

// Leaves `kind` at `path`, owned by `uid`; a link leads to a folder of `uid` beside it.
inline void PlantSquat(const std::string& path, Squat kind, uid_t uid) {
  switch (kind) {
    case Squat::Folder:
      MakeFolder(path, uid, 0700);
      return;
    case Squat::OpenFolder:
      MakeFolder(path, uid, 0777);
      return;
    case Squat::File: {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 || fchown(fd, uid, uid) != 0) throw std::runtime_error("cannot plant " + path);
      close(fd);
      return;
    }
    case Squat::Link:
      MakeFolder(path + ".target", uid, 0777);
      std::filesystem::create_symlink(path + ".target", path);
      if (lchown(path.c_str(), uid, uid) != 0) throw std::runtime_error("cannot plant " + path);
      return;
  }
}

class ForeignListener {
 public:
  // Listens on `path` as `uid`; Listening() tells whether it got there.
  ForeignListener(const std::string& path, uid_t uid) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    pid_ = fork();
    if (pid_ == 0) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0 ||
          bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
          listen(fd, 64) != 0) {
        _exit(1);
      }
      (void)!write(ready[1], "x", 1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    listening_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~ForeignListener() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  bool Listening() const { return listening_; }

 private:
  pid_t pid_ = -1;
  bool listening_ = false;
};

}  // namespace veq::test
