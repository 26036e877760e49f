#pragma once
// A network namespace for one test, entered by the calling thread: loopback up and a tun device
// "veq0" with default routes over it, as a real machine has, so that connections to addresses
// nothing routes still pass the output hook. The thread and whatever it starts from then on
// (threads, processes) live in it, where TEST-NET addresses and ports 80 and 443 touch nothing
// of the machine. The destructor takes the thread back; the namespace goes with the last user.
// Needs root with CAP_NET_ADMIN: the tun device stands in for a dummy one, which needs a kernel
// module that machines may lack.

#include <memory>
#include <string>
#include <vector>

namespace veq::test {

class NetworkNamespace {
 public:
  // Enters a new namespace with the addresses ("203.0.113.10/32", "2001:db8::10/128") on veq0;
  // null, with the reason in `whyNot`, where one cannot be made.
  static std::unique_ptr<NetworkNamespace> Enter(const std::vector<std::string>& addresses,
                                                 std::string& whyNot);
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  // Runs the command inside and waits for it: its exit code (-1: it did not start).
  static int Run(const std::vector<std::string>& argv);
  // The command's standard output and error (what `nft list tables` shows, say).
  static std::string Output(const std::vector<std::string>& argv);

 private:
  explicit NetworkNamespace(int original) : original_(original) {}
  int original_ = -1;  // the thread's namespace before
};

}  // namespace veq::test
