#pragma once
// A name server for the kit's tests: UDP on 127.0.0.1 at a port of the system's choosing, on its
// own thread. Names under "found.test" have the address 127.0.0.1 (and no IPv6 one), names under
// "slow.test" get no answer at all, and no other name exists. It counts the queries it got.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace veq::test {

class TestNameServer {
 public:
  TestNameServer();
  ~TestNameServer();
  TestNameServer(const TestNameServer&) = delete;
  TestNameServer& operator=(const TestNameServer&) = delete;

  // "127.0.0.1:<port>", as the kit's configuration names a server.
  std::string Address() const;
  // Waits until this many queries came; false after a generous guard time (a fault, not a
  // timing).
  bool WaitForQueries(std::size_t count) const;

 private:
  void Serve();
  std::string Answer(const char* query, std::size_t length);

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::size_t queries_ = 0;
  std::thread thread_;
};

}  // namespace veq::test
