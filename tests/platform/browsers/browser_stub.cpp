// Stands in for a browser in the restart tests: appends its arguments as one line to
// "starts.log" beside itself, then waits to be stopped (a minute at most).
#include <fcntl.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  const std::string self = argv[0];
  const std::string log = self.substr(0, self.rfind('/') + 1) + "starts.log";
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  line += '\n';
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
  close(fd);
  alarm(60);
  for (;;) pause();
}
