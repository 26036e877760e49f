#pragma once
// A loopback HTTP origin whose answers the test writes: 127.0.0.1, a port of the system's
// choosing, one connection at a time on its own thread. Each request head is logged, then the
// test's script writes the response on the blocking socket; the connection is closed after it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace veq::test {

class ScriptedOrigin {
 public:
  // Writes the answer to the request head on the socket.
  using Script = std::function<void(int socket, const std::string& requestHead)>;

  explicit ScriptedOrigin(Script script);
  ~ScriptedOrigin();
  ScriptedOrigin(const ScriptedOrigin&) = delete;
  ScriptedOrigin& operator=(const ScriptedOrigin&) = delete;

  std::uint16_t Port() const;
  // The request heads that reached the origin.
  std::vector<std::string> Requests() const;
  // Writes all the bytes; false when the peer is gone.
  static bool Write(int socket, const std::string& bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veq::test
